// The lines for the caller on a terminal: where standard error is the screen's own terminal
// they wait until it is restored at the end, so nothing is drawn over the screen, and a
// run that waits for keys while its screen goes elsewhere says so there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "term/pty_vterm.h"

namespace {

constexpr const char* kConfiguration = "C:\\BBS\r\n";
const std::string kRestore = "\x1b[0m\x1b[?25h";

class CallerOnTerminal : public testing::Test {
 protected:
  void start() { ASSERT_TRUE(ptyStart(session_, tree_.terminalSpec(KELPAIR_BINARY))); }

  // The run with standard output sent to the file `output`, the terminal its keyboard and
  // its standard error.
  void startWithOutputTo(const std::string& output) {
    ProcessSpec spec = tree_.terminalSpec(KELPAIR_BINARY);
    spec.outputFile = output;
    ASSERT_TRUE(ptyStart(session_, spec));
  }

  // Where the terminal was last given back: the cursor shown and the colours reset.
  std::size_t lastRestore() const { return session_.output.rfind(kRestore); }

  BbsTree tree_;
  PtySession session_;
};

TEST_F(CallerOnTerminal, FailureLinesComeAfterTheTerminalIsRestoredAndDrawOverNothing) {
  tree_.configure("C:\\NOPE\r\n");
  start();
  ASSERT_TRUE(ptyWaitForText(session_, " to the main TriBBS subdirectory:"))
      << vtDump(session_.screen);
  ptySend(session_, "C:\\OTHER\r");
  ASSERT_TRUE(ptyWaitForText(session_, "Hit any key to return to system"))
      << vtDump(session_.screen);
  // The failure the trap took is known by now, and held back.
  EXPECT_EQ(session_.output.find("kelpair:"), std::string::npos);
  EXPECT_FALSE(vtContains(session_.screen, "kelpair:")) << vtDump(session_.screen);
  ASSERT_TRUE(ptyPressKeyUntilExit(session_));

  EXPECT_EQ(session_.exitCode, 76);
  const std::string first =
      "kelpair: Path not found (76) at 0003:0001: opening "
      "C:\\NOPE\\MWORK\\USERS.DAT (" +
      tree_.root.path + "/NOPE/MWORK/USERS.DAT): no such directory\r\n";
  const std::string second =
      "kelpair: Path not found (76) at 0003:0001: opening "
      "C:\\OTHER\\MWORK\\USERS.DAT (" +
      tree_.root.path + "/OTHER/MWORK/USERS.DAT): no such directory\r\n";
  const std::size_t restored = lastRestore();
  ASSERT_NE(restored, std::string::npos);
  // The two lines, in order, come right after the restore; keys pressed after the end are
  // only the terminal's echo.
  const std::string after = session_.output.substr(restored + kRestore.size());
  EXPECT_TRUE(after.starts_with(first + second)) << testing::PrintToString(after);
  EXPECT_EQ(after.find_first_not_of('k', (first + second).size()), std::string::npos);
  // The screen above them is as the run left it.
  EXPECT_TRUE(vtContains(session_.screen, "Path not found in line No line number in module"))
      << vtDump(session_.screen);
  EXPECT_TRUE(vtContains(session_.screen, " to the main TriBBS subdirectory: C:\\OTHER"))
      << vtDump(session_.screen);
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

// A run ended by a signal still says what it had, once the terminal is back.
TEST_F(CallerOnTerminal, ASignalAtThePromptStillNamesTheFailureThatBroughtIt) {
  start();
  ASSERT_TRUE(ptyWaitForText(session_, " to the main TriBBS subdirectory:"))
      << vtDump(session_.screen);
  ::kill(session_.pid, SIGTERM);
  ASSERT_TRUE(ptyWaitForExit(session_));

  EXPECT_EQ(session_.signal, SIGTERM);
  const std::string line =
      "kelpair: File not found (53) at 0002:0001: opening "
      "C:\\WORK\\KELVANE.CFG (" +
      tree_.workFile("KELVANE.CFG") + "): no such file\r\n";
  const std::size_t restored = lastRestore();
  ASSERT_NE(restored, std::string::npos);
  EXPECT_EQ(session_.output.substr(restored + kRestore.size()), line);
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

TEST_F(CallerOnTerminal, AWaitForAKeyWithTheScreenInAFileIsSaidAtOnce) {
  tree_.configure(kConfiguration);
  tree_.writeUsers({"555-0100", "555-0100"});
  const std::string output = tree_.root / "kelpair.log";
  startWithOutputTo(output);

  const std::string line = "kelpair: waiting for a key; the screen goes to the file " + output;
  ASSERT_TRUE(ptyWaitForOutputEnd(session_, line + "\r\n")) << vtDump(session_.screen);
  EXPECT_FALSE(session_.ended);
  EXPECT_EQ(session_.output, line + "\r\n");
  ptySend(session_, "k");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.exitCode, 0);
  EXPECT_EQ(session_.output, line + "\r\n");
  EXPECT_TRUE(readFileBytes(output).ends_with(" Press <ANY KEY> to Exit... \r\n"));
}

TEST_F(CallerOnTerminal, AWaitAtThePromptWithTheScreenInAFileIsSaidAtOnce) {
  tree_.writeUsers({"555-0100"});
  const std::string output = tree_.root / "kelpair.log";
  startWithOutputTo(output);

  const std::string missing =
      "kelpair: File not found (53) at 0002:0001: opening "
      "C:\\WORK\\KELVANE.CFG (" +
      tree_.workFile("KELVANE.CFG") + "): no such file\r\n";
  const std::string prompt =
      "kelpair: waiting for the BBS directory and Enter; the screen goes to the file " + output +
      "\r\n";
  EXPECT_TRUE(ptyWaitForOutputEnd(session_, prompt));
  EXPECT_EQ(session_.output, missing + prompt);
  ptySend(session_, "C:\\BBS\r");
  const std::string closing = "kelpair: waiting for a key; the screen goes to the file " + output;
  ASSERT_TRUE(ptyWaitForText(session_, closing.substr(0, 40))) << vtDump(session_.screen);
  ptySend(session_, "k");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.exitCode, 0);
  EXPECT_EQ(readFileBytes(tree_.workFile("KELVANE.CFG")), kConfiguration);
}

}  // namespace
