// The console on a pseudo-terminal: raw mode, keys, type-ahead, signals and the restore
// of the terminal's modes, seen from the terminal's side.
#include "host/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/pc_keyboard.h"
#include "term/pty_vterm.h"

namespace {

// Child side: reports on the terminal what it got.
void say(const std::string& text) {
  const std::string line = text + "\r\n";
  [[maybe_unused]] const ssize_t ignored = write(1, line.data(), line.size());
}

std::string describe(KeyWait wait, const PcKey& key) {
  switch (wait) {
    case KeyWait::Key:
      return "KEY " + std::to_string(key.character) + " " + std::to_string(key.scan);
    case KeyWait::End:
      return "END";
    case KeyWait::Signal:
      return "SIGNAL " + std::to_string(pendingTerminationSignal());
    case KeyWait::Redraw:
      return "REDRAW";
  }
  return "?";
}

// Child side: waits until keys are typed, and reads none of them.
void awaitTypedKeys() {
  pollfd typed{0, POLLIN, 0};
  while (poll(&typed, 1, -1) < 0 && errno == EINTR) {
  }
}

// Child side: reports every key until `count` keys came or the input ends.
KeyWait reportKeys(Keyboard& keyboard, bool inputIsConsole, int count) {
  PcKey key;
  for (int taken = 0; taken < count;) {
    const KeyWait wait = waitForKey(keyboard, inputIsConsole, key);
    say(describe(wait, key));
    if (wait == KeyWait::Key) ++taken;
    if (wait == KeyWait::End || wait == KeyWait::Signal) return wait;
  }
  return KeyWait::Key;
}

class ConsoleOnTerminal : public testing::Test {
 protected:
  // Waits for the child's report, with the screen in the message when it does not come.
  void expectShown(std::string_view text) {
    EXPECT_TRUE(ptyWaitForText(session_, text)) << "no " << text << " in\n"
                                                << vtDump(session_.screen);
  }

  // Starts a child that takes the console, says READY, reports `keys` keys (once they are
  // all typed, with `typedAhead`), restores the terminal and exits 0; returns when READY
  // shows.
  void startKeyReporter(int keys, bool typedAhead = false) {
    child_ = ptyFork(session_);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      consoleStart(true, true);
      say("READY");
      if (typedAhead) awaitTypedKeys();
      Keyboard keyboard;
      reportKeys(keyboard, true, keys);
      consoleRestore();
      _exit(0);
    }
    expectShown("READY");
  }

  PtySession session_;
  pid_t child_ = -1;
};

TEST_F(ConsoleOnTerminal, RawModeDeliversKeysUnechoedAndRestoresAtExit) {
  const pid_t pid = ptyFork(session_);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    consoleStart(true, true);
    say("READY");
    Keyboard keyboard;
    reportKeys(keyboard, true, 4);
    consoleRestore();  // as the run's finish does: there is no exit hook behind it
    std::exit(0);
  }
  expectShown("READY");
  EXPECT_TRUE(isRaw(ptyModes(session_)));
  ptySend(session_, "a");
  expectShown("KEY 97 0");
  ptySend(session_, "\x03");  // Ctrl-C is a key, not a signal
  expectShown("KEY 3 0");
  ptySend(session_, "\r");
  expectShown("KEY 13 0");
  ptySend(session_, "\x1b[1;5D");
  expectShown("KEY 0 115");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.exitCode, 0);
  EXPECT_EQ(vtRowText(session_.screen, 2), "KEY 97 0");  // no echo of the a before it
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

TEST_F(ConsoleOnTerminal, LoneEscIsTheEscKeyAfterAPause) {
  startKeyReporter(2);
  ptySend(session_, "\x1b");
  expectShown("KEY 27 0");
  ptySend(session_, "\x1b[A");
  expectShown("KEY 0 72");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

// Typed while the program is busy elsewhere (one write, so all at once), the keys wait in
// the terminal and come in their order.
TEST_F(ConsoleOnTerminal, KeysTypedWhileBusyWaitInOrder) {
  startKeyReporter(3, true);
  ptySend(session_, "x\x1b[Hy");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(vtRowText(session_.screen, 2), "KEY 120 0");
  EXPECT_EQ(vtRowText(session_.screen, 3), "KEY 0 71");
  EXPECT_EQ(vtRowText(session_.screen, 4), "KEY 121 0");
}

TEST_F(ConsoleOnTerminal, DiscardTypeAheadDropsKeysAlreadyTyped) {
  const pid_t pid = ptyFork(session_);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    consoleStart(true, true);
    Keyboard keyboard;
    say("READY");
    awaitTypedKeys();
    discardTypeAhead(keyboard, true);
    say("DISCARDED");
    reportKeys(keyboard, true, 1);
    consoleRestore();
    _exit(0);
  }
  expectShown("READY");
  ptySend(session_, "ab");
  expectShown("DISCARDED");
  ptySend(session_, "c");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_FALSE(vtContains(session_.screen, "KEY 97"));
  EXPECT_TRUE(vtContains(session_.screen, "KEY 99 0"));
}

TEST_F(ConsoleOnTerminal, TerminationSignalRestoresAndEndsByTheSignal) {
  const pid_t pid = ptyFork(session_);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    consoleStart(true, true);
    say("\x1b[?25lREADY");
    Keyboard keyboard;
    if (reportKeys(keyboard, true, 1) == KeyWait::Signal) endBySignal(pendingTerminationSignal());
    _exit(3);
  }
  expectShown("READY");
  EXPECT_FALSE(session_.screen.cursorVisible);
  kill(pid, SIGTERM);
  expectShown("SIGNAL 15");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.signal, SIGTERM);
  EXPECT_TRUE(session_.screen.cursorVisible);
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

TEST_F(ConsoleOnTerminal, ResizeAndContinueAskForARedraw) {
  startKeyReporter(1);
  ptyResize(session_, 30, 100);
  expectShown("REDRAW");
  kill(child_, SIGSTOP);
  kill(child_, SIGCONT);
  ASSERT_TRUE(ptyWaitForTextAt(session_, 3, 1, "REDRAW"));
  EXPECT_TRUE(isRaw(ptyModes(session_)));
  ptySend(session_, "q");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_TRUE(vtContains(session_.screen, "KEY 113 0"));
}

// A process group without a shell to continue it is not stopped by SIGTSTP; the run
// must not be left on a terminal in line mode.
TEST_F(ConsoleOnTerminal, StopRequestThatCannotStopLeavesRawModeInPlace) {
  startKeyReporter(1);
  kill(child_, SIGTSTP);
  expectShown("REDRAW");
  EXPECT_TRUE(isRaw(ptyModes(session_)));
  ptySend(session_, "q");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.exitCode, 0);
}

TEST_F(ConsoleOnTerminal, HangUpEndsTheWait) {
  const pid_t pid = ptyFork(session_);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    consoleStart(true, true);
    say("READY");
    Keyboard keyboard;
    PcKey key;
    KeyWait wait = KeyWait::Redraw;
    while (wait == KeyWait::Redraw)
      wait = waitForKey(keyboard, true, key);
    _exit(wait == KeyWait::Signal ? 20 : wait == KeyWait::End ? 21 : 22);
  }
  expectShown("READY");
  ptyHangUp(session_);
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_TRUE(session_.exitCode == 20 || session_.exitCode == 21) << session_.exitCode;
}

TEST_F(ConsoleOnTerminal, FatalSignalRestoresTheModes) {
  const pid_t pid = ptyFork(session_);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    consoleStart(true, true);
    say("READY");
    awaitTypedKeys();
    std::abort();
  }
  expectShown("READY");
  EXPECT_TRUE(isRaw(ptyModes(session_)));
  ptySend(session_, "k");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.signal, SIGABRT);
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

TEST_F(ConsoleOnTerminal, RedirectedInputGivesOneKeyPerByte) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t pid = ptyFork(session_);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(ends[0], 0);
    close(ends[0]);
    close(ends[1]);
    consoleStart(false, true);
    Keyboard keyboard;
    reportKeys(keyboard, false, 10);
    consoleRestore();
    _exit(0);
  }
  close(ends[0]);
  const std::string input("a\0\x1b[A", 5);
  ASSERT_EQ(write(ends[1], input.data(), input.size()), 5);
  close(ends[1]);
  ASSERT_TRUE(ptyWaitForExit(session_));
  const char* expected[] = {"KEY 97 0", "KEY 0 0", "KEY 27 0", "KEY 91 0", "KEY 65 0", "END"};
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(vtRowText(session_.screen, row + 1), expected[row]);
  }
  // Input that is not the terminal leaves the terminal's modes alone.
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

TEST(PtySupport, RunsAProgramAndCountsItsOutput) {
  PtySession session;
  ProcessSpec shell;
  shell.program = "/bin/sh";
  shell.arguments = {"-c", "printf 'hello\\033[31mred'"};
  ASSERT_TRUE(ptyStart(session, shell));
  ASSERT_TRUE(ptyWaitForExit(session));
  EXPECT_EQ(session.exitCode, 0);
  EXPECT_EQ(vtRowText(session.screen, 1), "hellored");
  EXPECT_EQ(vtCell(session.screen, 1, 6).foreground, 1);
  EXPECT_EQ(session.output.size(), 13u);
}

}  // namespace
