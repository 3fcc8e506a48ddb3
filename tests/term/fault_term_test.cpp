// Faults met by a run on a terminal: termination signals and a hang-up in the middle of
// the work, a full disk that leads through the prompt to the failure report, and keys at
// random at the prompt. Every way out leaves the terminal as it found it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dos/failures.h"
#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "support/file_text.h"
#include "support/process.h"
#include "term/pty_vterm.h"

namespace {

constexpr const char* kConfiguration = "C:\\BBS\r\n";
constexpr int kLargeUserFile = 200000;

class FaultsOnTerminal : public testing::Test {
 protected:
  void start() { ASSERT_TRUE(ptyStart(session_, tree_.terminalSpec(KELPAIR_BINARY))); }
  void expectTerminalRestored() {
    EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
    EXPECT_TRUE(session_.screen.cursorVisible) << vtDump(session_.screen);
  }

  BbsTree tree_;
  PtySession session_;
};

class SignalOnTerminal : public FaultsOnTerminal, public testing::WithParamInterface<int> {};

TEST_P(SignalOnTerminal, DuringTheScanRestoresTheTerminalAndKeepsWholeLines) {
  tree_.configure(kConfiguration);
  tree_.writeUsers(groupedPhones(kLargeUserFile, kLargeUserFile));
  start();
  ASSERT_TRUE(ptyWaitForFileSize(session_, tree_.workFile("NUMLIST.LST"), 64 * 1024))
      << vtDump(session_.screen);
  ASSERT_FALSE(session_.ended) << "the scan ended before the signal";

  ::kill(session_.pid, GetParam());

  ASSERT_TRUE(ptyWaitForExit(session_, kHangSeconds * 1000)) << "still running after the signal";
  EXPECT_EQ(session_.signal, GetParam());
  expectTerminalRestored();
  const std::string list = readFileBytes(tree_.workFile("NUMLIST.LST"));
  EXPECT_TRUE(list.ends_with("\r\n"));
  EXPECT_EQ(readFileBytes(tree_.workFile("PAIRSCAN.LST")), list);
}

TEST_P(SignalOnTerminal, DuringTheSearchRestoresTheTerminalAndKeepsWholeBlocks) {
  tree_.configure(kConfiguration);
  tree_.writeUsers(groupedPhones(2000, 20));
  start();
  ASSERT_TRUE(ptyWaitForFileSize(session_, tree_.workFile("TWINREP.LST"), 100 * 1024))
      << vtDump(session_.screen);
  ASSERT_FALSE(session_.ended) << "the search ended before the signal";

  ::kill(session_.pid, GetParam());

  ASSERT_TRUE(ptyWaitForExit(session_, kHangSeconds * 1000)) << "still running after the signal";
  EXPECT_EQ(session_.signal, GetParam());
  expectTerminalRestored();
  EXPECT_EQ(wholeBlocksProblem(readFileBytes(tree_.workFile("TWINREP.LST"))), "");
}

// One number shared by 20,000 records: the signal comes while a later entry's blocks are
// written (from the index; the first entry's pass reads the check copy, whose reads take a
// signal too), and ends the run at the next block, not after the entry. The run is stopped
// to send it, so that its place is known.
TEST_P(SignalOnTerminal, InsideOneBigGroupEndsTheRunAtTheNextBlock) {
  tree_.configure(kConfiguration);
  const std::vector<std::string> fields = groupedPhones(20000, 1);
  tree_.writeUsers(fields);
  const auto firstEntry =
      static_cast<long long>(entryBlocks(listedPhone(fields[0]), 1, 20000).size());
  start();
  ASSERT_TRUE(ptyWaitForFileSize(session_, tree_.workFile("TWINREP.LST"), firstEntry + 100 * 1024))
      << vtDump(session_.screen);
  ASSERT_FALSE(session_.ended) << "the search ended before the signal";

  std::size_t written = 0;
  stopWhile(session_.pid, [&] {
    written = pairBlocks(readFileBytes(tree_.workFile("TWINREP.LST"))).size();
    ::kill(session_.pid, GetParam());
  });

  ASSERT_TRUE(ptyWaitForExit(session_, kHangSeconds * 1000)) << "still running after the signal";
  EXPECT_EQ(session_.signal, GetParam());
  expectTerminalRestored();
  const std::string report = readFileBytes(tree_.workFile("TWINREP.LST"));
  EXPECT_EQ(wholeBlocksProblem(report), "");
  EXPECT_LE(pairBlocks(report).size(), written + 1) << "blocks when the signal came: " << written;
}

// A FIFO as KELVANE.CFG is refused at once: the prompt appears, and a signal there ends
// the run with the terminal as it was.
TEST_P(SignalOnTerminal, AtThePromptAfterAFifoConfiguration) {
  tree_.writeUsers(groupedPhones(10, 10));
  ASSERT_EQ(::mkfifo(tree_.workFile("KELVANE.CFG").c_str(), 0600), 0);
  start();
  ASSERT_TRUE(ptyWaitForText(session_, "Please indicate the drive and path", 10000))
      << vtDump(session_.screen);

  ::kill(session_.pid, GetParam());

  ASSERT_TRUE(ptyWaitForExit(session_, kHangSeconds * 1000)) << "still running after the signal";
  EXPECT_EQ(session_.signal, GetParam());
  expectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalOnTerminal, testing::Values(SIGTERM, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGQUIT");
                         });

// Every other signal whose default would end the process leaves the terminal as it found it.
INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, SignalOnTerminal,
                         testing::Values(SIGHUP, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                         SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN,
                                         SIGRTMAX),
                         [](const testing::TestParamInfo<int>& info) {
                           return signalName(info.param);
                         });

// A closed terminal window: the run ends by the hang-up, the report holding whole blocks.
TEST_F(FaultsOnTerminal, HangUpDuringTheSearchKeepsWholeBlocks) {
  tree_.configure(kConfiguration);
  tree_.writeUsers(groupedPhones(2000, 20));
  start();
  ASSERT_TRUE(ptyWaitForFileSize(session_, tree_.workFile("TWINREP.LST"), 100 * 1024))
      << vtDump(session_.screen);
  ASSERT_FALSE(session_.ended) << "the search ended before the hang-up";

  ptyHangUp(session_);

  ASSERT_TRUE(ptyWaitForExit(session_, kHangSeconds * 1000)) << "still running after the hang-up";
  EXPECT_EQ(session_.signal, SIGHUP);
  EXPECT_EQ(wholeBlocksProblem(readFileBytes(tree_.workFile("TWINREP.LST"))), "");
}

TEST_F(FaultsOnTerminal, DiskFullGoesThroughThePromptToTheReportAndItsKey) {
  if (std::string why = privateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(::mount("tmpfs", tree_.work.c_str(), "tmpfs", 0, "size=16k,mode=0755"), 0);
  tree_.configure(kConfiguration);
  tree_.writeUsers(groupedPhones(2000, 2000));
  start();

  EXPECT_TRUE(ptyWaitForText(session_, " to the main TriBBS subdirectory:"))
      << vtDump(session_.screen);
  ptySend(session_, "C:\\BBS\r");
  EXPECT_TRUE(ptyWaitForText(session_, "Hit any key to return to system"))
      << vtDump(session_.screen);
  EXPECT_TRUE(vtContains(session_.screen, "File already open in line No line number in module"))
      << vtDump(session_.screen);
  EXPECT_TRUE(ptyPressKeyUntilExit(session_));
  EXPECT_EQ(session_.exitCode, 55);
  expectTerminalRestored();
  ::umount2(tree_.work.c_str(), MNT_DETACH);
}

// Drives a run on the terminal to its end as a sysop would: the directory typed at the
// prompt, a key pressed on the closing screen or after the failure report.
bool driveToTheEnd(PtySession& session) {
  bool typed = false;
  for (int round = 0; round < 100 && !session.ended; ++round) {
    if (!typed && vtContains(session.screen, " to the main TriBBS subdirectory:")) {
      ptySend(session, "C:\\BBS\r");
      typed = true;
    } else if (vtContains(session.screen, "Press <ANY KEY> to Exit") ||
               vtContains(session.screen, "Hit any key to return to system")) {
      return ptyPressKeyUntilExit(session);
    }
    ptyPump(session, 100);
  }
  return ptyWaitForExit(session, 1000);
}

// Every host file operation of a run on the terminal made to fail in turn: whichever way
// the run then ends, the terminal is given back as it was.
TEST(FaultSweepOnTerminal, EveryFailedOperationLeavesTheTerminalRestored) {
  auto run = [](const std::vector<std::string>& faultEnvironment, PtySession& session) {
    BbsTree tree;
    tree.configure(kConfiguration);
    tree.writeUsers(groupedPhones(12, 8));
    ProcessSpec spec = tree.terminalSpec(KELPAIR_FAULTY_BINARY);
    spec.environment.insert(spec.environment.end(), faultEnvironment.begin(),
                            faultEnvironment.end());
    EXPECT_TRUE(ptyStart(session, spec));
    return driveToTheEnd(session);
  };
  TempDir counts;
  std::uint64_t operations = 0;
  {
    PtySession session;
    ASSERT_TRUE(run({"KELPAIR_FAULT_COUNT_FILE=" + (counts / "count")}, session));
    operations = std::stoull(readFileBytes(counts / "count"));
  }
  ASSERT_GT(operations, 0u);
  for (std::uint64_t at = 1; at <= operations; ++at) {
    SCOPED_TRACE("operation " + std::to_string(at) + " failing with EIO");
    PtySession session;
    ASSERT_TRUE(run({"KELPAIR_FAULT_AT=" + std::to_string(at), "KELPAIR_FAULT_ERRNO=EIO"}, session))
        << vtDump(session.screen);
    // A run that ended with the failure report exits with its number.
    if (session.exitCode != 0) {
      EXPECT_TRUE(vtContains(session.screen,
                             std::string(failureMessage(static_cast<Failure>(session.exitCode))) +
                                 " in line No line number in module"))
          << session.exitCode << "\n"
          << vtDump(session.screen);
    }
    EXPECT_TRUE(sameModes(ptyModes(session), session.startModes));
    EXPECT_TRUE(session.screen.cursorVisible) << vtDump(session.screen);
  }
  std::printf("[ sweep    ] on a terminal: %llu faults injected\n",
              static_cast<unsigned long long>(operations));
}

// Keys at random, escape sequences and all: the line stays within 255 characters, and
// the run goes on to its end with the terminal restored.
TEST_F(FaultsOnTerminal, RandomKeysAtThePromptKeepTheLineWithin255) {
  makeDirectories(tree_.bbs + "/MWORK");
  tree_.writeUsers(groupedPhones(3, 3));
  start();
  ASSERT_TRUE(ptyWaitForText(session_, " to the main TriBBS subdirectory:"))
      << vtDump(session_.screen);
  std::mt19937 random(5);
  for (int chunk = 0; chunk < 40; ++chunk) {
    std::string keys(64, '\0');
    for (char& key : keys) {
      key = static_cast<char>(random() & 0xFF);
      if (key == '\r' || key == '\x03') key = '\x1b';
    }
    ptySend(session_, keys);
    ptyPump(session_, 20);
  }
  // A lone Esc ends whatever sequence was left open, the next one empties the line; it
  // is then typed afresh.
  for (int esc = 0; esc < 2; ++esc) {
    ptyPump(session_, 200);
    ptySend(session_, "\x1b");
  }
  ptyPump(session_, 200);
  ptySend(session_, std::string(300, 'z') + "\r");

  ASSERT_TRUE(ptyWaitForText(session_, "Hit any key to return to system"))
      << vtDump(session_.screen);
  ASSERT_TRUE(ptyPressKeyUntilExit(session_));
  EXPECT_EQ(session_.exitCode, 76);
  expectTerminalRestored();
  EXPECT_EQ(readFileBytes(tree_.workFile("KELVANE.CFG")), std::string(255, 'z') + "\r\n");
}

}  // namespace
