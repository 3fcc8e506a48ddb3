/*
 * Turns the argument list into one action: the run itself, a text on standard output, the check,
 * or the view of shared numbers. kelpairCommandLine goes through the arguments twice, first to
 * learn whether the view is asked for, then to sort each argument into a view option, a main
 * option, the user file or a refusal. What the view needs gathers in one ViewArguments, which
 * takeViewOption fills during the second pass and takeExcludedKeys completes after it. The action
 * starts only once the whole line has been accepted, so a usage error at the end still stops
 * everything before it.
 */
#include "run/command_line.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fault_seam.h"
#include "run/check.h"
#include "run/entry.h"
#include "run/groups.h"
#include "textio/caller_notes.h"

#ifndef KELPAIR_VERSION
#error "KELPAIR_VERSION is set by the build from the project version"
#endif

namespace {

// Returned by refuseUsage for each refusal; writeOut's failure is 1, so a script can tell the two
// apart.
constexpr int kUsageStatus = 2;

// The literals join into one string that writeOut prints as it stands, so the columns are kept by
// the spaces inside the quotes. An option added to optionOf or takeViewOption has to be added here
// by hand.
constexpr std::string_view kUsage =
    "Usage: kelpair [--check | -h | --help | -V | --version] [--]\n"
    "       kelpair --groups [--json | --csv] [--digits] [--blanks] [--exclude TEXT]...\n"
    "                        [--min N] [--] [USERFILE]\n"
    "\n"
    "Finds the users of a TriBBS 5.0 bulletin board who share a telephone number:\n"
    "reads the board's user file MWORK\\USERS.DAT, lists every pair of records with\n"
    "the same telephone text in TWINREP.LST and shows its progress on an 80 x 25\n"
    "text screen. Without an option it runs.\n"
    "\n"
    "Files, all in the current directory but the user file:\n"
    "  KELVANE.CFG                the board's main directory, one line; asked for\n"
    "                             (and written) when missing or unusable\n"
    "  TWINREP.LST                this run's report; the last one becomes TWINREP.BAK\n"
    "  NUMLIST.LST, PAIRSCAN.LST  the phone lists, deleted after the final key\n"
    "\n"
    "Environment:\n"
    "  KELPAIR_DRIVE_<letter>=<directory>\n"
    "                             the host directory of a DOS drive; C: is / unless\n"
    "                             set, and a drive not set does not exist\n"
    "\n"
    "Options:\n"
    "  --check        says whether a run would find its files, and where, and what a\n"
    "                 run would do; changes nothing and exits with status 0 when it\n"
    "                 would find them, 1 when not\n"
    "  --groups       lists the records that share a number, one set per number, from\n"
    "                 USERFILE (a Linux path) or the user file a run would read;\n"
    "                 read only, it changes nothing and never prompts\n"
    "    --json, --csv    the sets as JSON or as CSV instead of text\n"
    "    --digits         match the digits of the telephone field alone; fewer than\n"
    "                     7 digits are no number\n"
    "    --blanks         the records without a number form a set too\n"
    "    --exclude TEXT   leave out the records whose number is TEXT's (repeatable)\n"
    "    --min N          only sets of at least N records (2 or more; 2 unless given)\n"
    "  -h, --help     shows this text\n"
    "  -V, --version  shows the version\n"
    "  --             ends the options\n"
    "\n"
    "Exit status of a run: 0 after a normal end; after the failure report, the number\n"
    "of the failure it names; 130 after *Break* at the prompt; 1 when another run\n"
    "holds the directory; 2 for a usage error. Failures are named on standard error.\n"
    "--groups exits with 0 when the sets were written, 1 when they could not be, and\n"
    "the failure's number when the user file could not be read.\n"
    "\n"
    "The manual: man kelpair\n";

constexpr std::string_view kEndOfOptions = "--";

// The options, each with its short form when it has one.
enum class Option { None, Check, Groups, Help, Version };

// Matches whole arguments only: `--check=x` and `--vers` both give None. None also covers file
// names and unknown options, which the caller tells apart.
Option optionOf(std::string_view argument) {
  if (argument == "--check") return Option::Check;
  if (argument == "--groups") return Option::Groups;
  if (argument == "--help" || argument == "-h") return Option::Help;
  if (argument == "--version" || argument == "-V") return Option::Version;
  return Option::None;
}

// Standard output that cannot take the text is an error of the command, as for any tool.
int writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Output is buffered, so a full disk may show only at the flush. The result of fwrite is not
  // looked at because ferror still reports a write that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    tellCallerNow("cannot write to standard output");
    return 1;
  }
  return 0;
}

// A usage error, and where to read how the command is used.
int refuseUsage(const std::string& why) {
  tellCallerNow(why + "\nTry 'kelpair --help'.");
  return kUsageStatus;
}

// `first`: the option given before `argument`; `optionsEnded`: `--` came before it.
int refuse(std::string_view argument, std::string_view first, bool optionsEnded) {
  // Comes before the other cases, so `--check --help` is told that '--help' came after '--check',
  // not that it is unknown.
  if (!first.empty()) {
    return refuseUsage("one option at a time: '" + shownInLine(argument) + "' after '" +
                       shownInLine(first) + "'");
  }
  // A lone `-` is too short to be an option, and after `--` a leading dash means nothing; both
  // fall through to the unexpected argument.
  if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
    return refuseUsage("unknown option '" + shownInLine(argument) + "'");
  }
  return refuseUsage("unexpected argument '" + shownInLine(argument) +
                     "': the BBS directory is read from KELVANE.CFG");
}

// The options of --groups, and its user file, wherever they stand among the arguments.
struct ViewArguments {
  GroupsRequest request;
  // This view and the ones below point into argv, which outlives the parsing, so no text is
  // copied.
  std::string_view firstOption;  // the first of the view's options given, if any
  std::string_view format;       // --json or --csv, when given
  // Kept as typed until all arguments are read, since the key of a text depends on the match
  // chosen.
  std::vector<std::string_view> excluded;
  std::string refused;  // a usage error, when there is one
};

// Takes the view's option at argv[i] (and its value) when it is one; false when it is not.
bool takeViewOption(ViewArguments& view, int argc, char** argv, int& i) {
  // True means the argument was consumed, even when it was wrong: the caller has to look at
  // view.refused before going on.
  const std::string_view argument = argv[i];
  std::string_view name = argument;
  std::optional<std::string_view> value;
  // Splits at the first equals sign only, so `--exclude=a=b` has the value `a=b`.
  if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
    name = argument.substr(0, equals);
    value = argument.substr(equals + 1);
  }
  const bool takesValue = name == "--exclude" || name == "--min";
  // A value given to an option that takes none, as in `--json=x`, makes it no view option at all;
  // the caller then refuses it as unknown.
  if (!takesValue && (value || (name != "--json" && name != "--csv" && name != "--digits" &&
                                name != "--blanks"))) {
    return false;
  }
  if (view.firstOption.empty()) view.firstOption = name;
  if (takesValue && !value) {
    if (i + 1 >= argc) {
      view.refused = std::string(name) + " needs a value";
      return true;
    }
    // Moves the caller's index too, so the loop does not read the value again as an argument. The
    // next argument is taken whatever it looks like: `--min --digits` tries `--digits` as the
    // number and is refused.
    value = argv[++i];
  }
  if (name == "--json" || name == "--csv") {
    // The same format given twice is accepted; only two different ones clash.
    if (!view.format.empty() && view.format != name) {
      view.refused = "--json and --csv cannot go together";
    }
    view.format = name;
    view.request.format = name == "--json" ? GroupsFormat::Json : GroupsFormat::Csv;
  } else if (name == "--digits") {
    view.request.rules.match = GroupKey::FieldDigits;
  } else if (name == "--blanks") {
    view.request.rules.blanks = true;
  } else if (name == "--exclude") {
    view.excluded.push_back(*value);
  } else {
    std::int64_t least = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), least);
    // All of the text must be used up: `3x` stops at the x and is refused, as are an empty value,
    // a number too large for 64 bits, and 1, since a set needs two records to share anything.
    if (error != std::errc() || end != value->data() + value->size() || least < 2) {
      view.refused = "--min takes a whole number of 2 or more, not '" + shownInLine(*value) + "'";
    }
    // When --min is repeated, the last one counts.
    view.request.rules.fewest = least;
  }
  return true;
}

// The keys of --exclude, by the match chosen, which may be given after them.
bool takeExcludedKeys(ViewArguments& view) {
  for (const std::string_view typed : view.excluded) {
    PhoneKey key;
    // The same match is used for these keys as for the request, so `--exclude TEXT --digits` and
    // `--digits --exclude TEXT` give the same key.
    if (!typedPhoneKey(typed, view.request.rules.match, key)) {
      view.refused = "--exclude '" + shownInLine(typed) + "': a character code page 437 lacks";
      return false;
    }
    // An empty key stands for the records without a number, which --blanks alone governs.
    if (key.text().empty()) {
      view.refused = "--exclude '" + shownInLine(typed) +
                     "' is no number: records without one are listed only with --blanks";
      return false;
    }
    view.request.rules.excluded.push_back(key);
  }
  return true;
}

}  // namespace

int kelpairCommandLine(int argc, char** argv, char** environment) {
  // The view takes a user file, and may be named after it.
  bool groups = false;
  // Needed because in `kelpair USERS.DAT --groups` the file comes first, and the second pass must
  // already know it is allowed. The scan stops at `--`, after which `--groups` would be a file
  // name.
  for (int i = 1; i < argc && std::string_view(argv[i]) != kEndOfOptions; ++i)
    groups = groups || std::string_view(argv[i]) == "--groups";
  std::string_view given;
  Option option = Option::None;
  bool optionsEnded = false;
  ViewArguments view;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!optionsEnded && argument == kEndOfOptions) {
      optionsEnded = true;
      continue;
    }
    // Tried before the main options and without asking for --groups, which may still follow; the
    // test after the loop catches its absence.
    if (!optionsEnded && takeViewOption(view, argc, argv, i)) {
      if (!view.refused.empty()) return refuseUsage(view.refused);
      continue;
    }
    const Option named = optionsEnded ? Option::None : optionOf(argument);
    // With --groups, a lone `-` is a file name, and after `--` so is a dashed one: `--groups --
    // -old.dat` reads `-old.dat`.
    if (named == Option::None && groups &&
        (optionsEnded || !argument.starts_with("-") || argument == "-")) {
      if (view.request.userFile) {
        return refuseUsage("one user file at a time: '" + shownInLine(argument) + "' after '" +
                           shownInLine(*view.request.userFile) + "'");
      }
      view.request.userFile = std::string(argument);
      continue;
    }
    if (named == Option::None) return refuse(argument, {}, optionsEnded);
    // Repeating an option is refused as well, so `--check --check` is an error.
    if (option != Option::None) return refuse(argument, given, optionsEnded);
    option = named;
    given = argument;
  }
  // Has to wait for the end of the loop: `--json --groups` is fine, while `--json` alone or with
  // --check is not.
  if (!view.firstOption.empty() && option != Option::Groups) {
    return refuseUsage("'" + std::string(view.firstOption) + "' goes with --groups");
  }
  switch (option) {
    case Option::None:
      return kelpairMain(environment, FaultSeam{});
    case Option::Help:
      return writeOut(kUsage);
    case Option::Version:
      return writeOut("kelpair " KELPAIR_VERSION "\n");
    case Option::Groups:
      // Runs here because the match is final only after the last argument.
      if (!takeExcludedKeys(view)) return refuseUsage(view.refused);
      return runGroups(view.request, environment);
    case Option::Check:
      // Leaves the switch for the return below, so the function ends in a return on every path.
      break;
  }
  return runCheck(environment);
}
