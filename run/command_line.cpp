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
    "Usage: kelpair [--check | --help | --version]\n"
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
    "  --check    says whether a run would find its files, and where; changes nothing\n"
    "             and exits with status 0 when it would, 1 when not\n"
    "  --help     shows this text\n"
    "  --version  shows the version\n"
    "\n"
    "The manual: man kelpair\n";

bool isOption(std::string_view argument) {
  return argument == "--help" || argument == "--version" || argument == "--check";
}

// Standard output that cannot take the text is an error of the command, as for any tool.
int writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("kelpair: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

int refuse(std::string_view argument, std::string_view first) {
  std::string line = "kelpair: ";
  if (!first.empty()) {
    line +=
        "one option at a time: '" + shownInLine(argument) + "' after '" + shownInLine(first) + "'";
  } else if (argument.size() > 1 && argument[0] == '-') {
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
  if (argc <= 1) return kelpairMain(environment, FaultSeam{});
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!isOption(argument)) return refuse(argument, {});
    if (i > 1) return refuse(argument, argv[1]);
  }
  std::string_view option = argv[1];
  if (option == "--help") return writeOut(kUsage);
  if (option == "--version") return writeOut("kelpair " KELPAIR_VERSION "\n");
  return runCheck(environment);
}
