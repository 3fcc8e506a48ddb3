// A terminating signal at the very moment the console takes the terminal: whatever instant
// it comes, the handlers are already there to put the terminal back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "host/console.h"
#include "term/pty_vterm.h"

namespace {

// Set by the tcsetattr below in a child: raw mode was asked for while SIGTERM still had
// its default action, so a SIGTERM at that instant would have left the terminal raw.
volatile std::sig_atomic_t gRawBeforeHandler = 0;

bool sigtermHandled() {
  struct sigaction action {};
  sigaction(SIGTERM, nullptr, &action);
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

}  // namespace

// Every change of the terminal's modes in this test program passes through here: the
// instant between two steps of the console's start cannot be hit by a real signal reliably.
extern "C" int tcsetattr(int fd, int when, const termios* modes) {
  using Real = int (*)(int, int, const termios*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
  if ((modes->c_lflag & ECHO) == 0 && !sigtermHandled()) gRawBeforeHandler = 1;
  return real(fd, when, modes);
}

namespace {

TEST(SignalAtStart, RawModeComesOnlyAfterTheHandlers) {
  PtySession session;
  const pid_t pid = ptyFork(session);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    consoleStart(true, true);
    const std::string line = gRawBeforeHandler != 0 ? "RAW-FIRST\r\n" : "HANDLERS-FIRST\r\n";
    consoleRestore();
    [[maybe_unused]] const ssize_t ignored = write(1, line.data(), line.size());
    _exit(0);
  }
  ASSERT_TRUE(ptyWaitForExit(session));
  EXPECT_TRUE(vtContains(session.screen, "HANDLERS-FIRST")) << vtDump(session.screen);
  EXPECT_TRUE(sameModes(ptyModes(session), session.startModes));
}

}  // namespace
