/*
 * Turns the argument list into one action: a run, the usage text, the version line or the check.
 * The loop reads the arguments from left to right and leaves through refuse at the first one that
 * does not fit, so no action starts before the whole line is accepted. At most one option comes
 * out of the loop, and the switch behind it picks the call whose result is the exit status.
 */
#include "run/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "host/fault_seam.h"
#include "run/check.h"
#include "run/entry.h"
#include "textio/caller_notes.h"

#ifndef KELPAIR_VERSION
#error "KELPAIR_VERSION is set by the build from the project version"
#endif

namespace {

constexpr int kUsageStatus = 2;

constexpr std::string_view kUsage =
    "Usage: kelpair [--check | -h | --help | -V | --version] [--]\n"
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
    "  -h, --help     shows this text\n"
    "  -V, --version  shows the version\n"
    "  --             ends the options\n"
    "\n"
    "Exit status of a run: 0 after a normal end; after the failure report, the number\n"
    "of the failure it names; 130 after *Break* at the prompt; 1 when another run\n"
    "holds the directory; 2 for a usage error. Failures are named on standard error.\n"
    "\n"
    "The manual: man kelpair\n";

constexpr std::string_view kEndOfOptions = "--";

// The options, each with its short form when it has one.
enum class Option { None, Check, Help, Version };

// Matches whole words only: `--check=1` or `--hel` comes back as None, and the caller refuses it.
Option optionOf(std::string_view argument) {
  if (argument == "--check") return Option::Check;
  if (argument == "--help" || argument == "-h") return Option::Help;
  if (argument == "--version" || argument == "-V") return Option::Version;
  return Option::None;
}

// Standard output that cannot take the text is an error of the command, as for any tool.
int writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // fwrite may only have filled the buffer, so a full disk can first show at the flush; ferror
  // covers a write that failed before it.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("kelpair: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

// `first`: the option given before `argument`; `optionsEnded`: `--` came before it.
int refuse(std::string_view argument, std::string_view first, bool optionsEnded) {
  std::string line = "kelpair: ";
  // `first` is filled only when `argument` is itself a valid option: `--check -h` is told as '-h'
  // after '--check', while `--check -x` comes with `first` empty and is an unknown option.
  if (!first.empty()) {
    line +=
        "one option at a time: '" + shownInLine(argument) + "' after '" + shownInLine(first) + "'";
  } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
    // A lone `-` is too short for this branch, and `-x` behind `--` is no longer an option; both
    // are unexpected arguments.
    line += "unknown option '" + shownInLine(argument) + "'";
  } else {
    line += "unexpected argument '" + shownInLine(argument) +
            "': the BBS directory is read from KELVANE.CFG";
  }
  line += "\nTry 'kelpair --help'.\n";
  std::fputs(line.c_str(), stderr);
  return kUsageStatus;
}

}  // namespace

int kelpairCommandLine(int argc, char** argv, char** environment) {
  std::string_view given;
  Option option = Option::None;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // Just the first `--` is taken here; a second one goes on to be refused.
    if (!optionsEnded && argument == kEndOfOptions) {
      optionsEnded = true;
      continue;
    }
    const Option named = optionsEnded ? Option::None : optionOf(argument);
    if (named == Option::None) return refuse(argument, {}, optionsEnded);
    // The same option given twice is refused as well.
    if (option != Option::None) return refuse(argument, given, optionsEnded);
    option = named;
    given = argument;
  }
  switch (option) {
    case Option::None:
      return kelpairMain(environment, FaultSeam{});
    case Option::Help:
      return writeOut(kUsage);
    case Option::Version:
      // The pieces are joined at compile time, so KELPAIR_VERSION must expand to a string literal.
      return writeOut("kelpair " KELPAIR_VERSION "\n");
    case Option::Check:
      break;
  }
  return runCheck(environment);
}
