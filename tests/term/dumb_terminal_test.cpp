// A terminal that cannot be steered (TERM=dumb, as in an editor's shell buffer): the screen
// arrives as the plain text a redirected output gets, while keys are still read raw and
// decoded.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <string_view>

#include "support/bbs_tree.h"
#include "support/run_output.h"
#include "term/pty_vterm.h"

namespace {

const std::string kLeft = "\x1b[D", kInsert = "\x1b[2~";

class DumbTerminal : public testing::Test {
 protected:
  void SetUp() override {
    // Bytes pass the terminal as written, so CR LF is the program's own and not LF made
    // into CR LF on the way.
    termios modes{};
    tcgetattr(session_.slave, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(session_.slave, TCSANOW, &modes);
    tcgetattr(session_.slave, &session_.startModes);
  }

  void start() { ASSERT_TRUE(ptyStart(session_, tree_.terminalSpec(KELPAIR_BINARY, "dumb"))); }

  void expectEndsByAKey(const std::string& output, int status = 0) {
    EXPECT_FALSE(session_.ended);
    // A cursor key is one key; one typed during the failure report's pause is dropped.
    ASSERT_TRUE(ptyPressKeyUntilExit(session_, "\x1b[B"));
    EXPECT_EQ(session_.exitCode, status);
    EXPECT_EQ(session_.output, output);
    EXPECT_EQ(session_.output.find('\x1b'), std::string::npos);
    EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
  }

  BbsTree tree_;
  PtySession session_;
};

TEST_F(DumbTerminal, GetsTheRunAsPlainTextAndTheClosingKeyEndsIt) {
  tree_.configure("C:\\BBS\r\n");
  tree_.writeUsers({"555-0100", "555-0199", "555-0100"});
  start();
  const std::string output = runOutput(3, {{1, 3}});
  ASSERT_TRUE(ptyWaitForOutputEnd(session_, " Press <ANY KEY> to Exit... \r\n"))
      << testing::PrintToString(session_.output);
  EXPECT_EQ(session_.output, output);
  expectEndsByAKey(output);
  EXPECT_FALSE(fileExists(tree_.workFile("NUMLIST.LST")));
  EXPECT_TRUE(fileExists(tree_.workFile("TWINREP.LST")));
}

// Terminal sequences edit the line: Left onto the S, insert mode, then the missing B.
TEST_F(DumbTerminal, DecodesKeysAtThePromptAndShowsTheLineOnceItEnds) {
  tree_.writeUsers({"555-0100"});
  start();
  ASSERT_TRUE(ptyWaitForOutputEnd(session_, kPromptOutput))
      << testing::PrintToString(session_.output);
  ptySend(session_, "C:\\BS" + kLeft + kInsert + "B\r");
  const std::string output = kBannerOutput + kPromptOutput + "C:\\BBS\r\n" + stagesOutput(1);
  ASSERT_TRUE(ptyWaitForOutputEnd(session_, " Press <ANY KEY> to Exit... \r\n"))
      << testing::PrintToString(session_.output);
  // The run recovered from the missing configuration and ended normally: standard error,
  // the same terminal, gets nothing after the screen's stream.
  expectEndsByAKey(output);
  EXPECT_EQ(readFileBytes(tree_.workFile("KELVANE.CFG")), "C:\\BBS\r\n");
}

// The terminal is still the keyboard, so the failure report waits for its key.
TEST_F(DumbTerminal, FailureReportAsksForAKey) {
  tree_.configure("C:\\NOPE\r\n");
  start();
  ASSERT_TRUE(ptyWaitForOutputEnd(session_, kPromptOutput))
      << testing::PrintToString(session_.output);
  ptySend(session_, "\r");
  const std::string report = kBannerOutput + kPromptOutput + "\r\n" +
                             failureReportOutput("Path not found", "0003:0001") +
                             "\r\nHit any key to return to system";
  ASSERT_TRUE(ptyWaitForOutputEnd(session_, report)) << testing::PrintToString(session_.output);
  expectEndsByAKey(
      report + "\r\n" +
          "kelpair: Path not found (76) at 0003:0001: opening C:\\NOPE\\MWORK\\USERS.DAT (" +
          tree_.root.path + "/NOPE/MWORK/USERS.DAT): no such directory\n" +
          "kelpair: Path not found (76) at 0003:0001: opening C:\\MWORK\\USERS.DAT (" +
          tree_.root.path + "/MWORK/USERS.DAT): no such directory\n",
      76);
}

}  // namespace
