#include "host/console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>

#include "host/escape_sequences.h"
#include "host/retry_after_signal.h"

namespace {

// The signal handlers' state: what they set and what they restore.
volatile std::sig_atomic_t gTerminationSignal = 0;
volatile std::sig_atomic_t gTerminationTaken = 0;
volatile std::sig_atomic_t gRedrawRequested = 0;
volatile std::sig_atomic_t gOutputShowsScreen = 0;
volatile std::sig_atomic_t gModesSaved = 0;
volatile std::sig_atomic_t gConsoleTaken = 0;  // modes changed, not yet restored
volatile std::sig_atomic_t gRawApplied = 0;    // raw mode last sent to the terminal
// The terminal whose foreground process group the run must be in to touch it; -1: none.
volatile std::sig_atomic_t gTerminalFd = -1;
termios gSavedModes{};
int gWakeRead = -1;
int gWakeWrite = -1;

// How often a key wait in the background that nothing stops looks at the terminal again.
constexpr int kBackgroundLookMs = 1000;

// Every signal whose default action ends the process, but the faults and the real-time
// signals: each is taken as a request to end the run. SIGINT comes from Ctrl-C only when
// keys do not arrive raw.
constexpr int kEndingSignals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGINT, SIGUSR1, SIGUSR2,  SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,  SIGPWR,  SIGSTKFLT};

// The steps from here to the handlers are async-signal-safe: handlers call them.

// A process outside the terminal's foreground group leaves the terminal to the group that
// has it: a change of modes would be that job's, and a write would draw over its screen.
bool inForeground() {
  if (gTerminalFd < 0) return true;
  const pid_t group = tcgetpgrp(gTerminalFd);
  // Not the controlling terminal, so not shared with any job.
  return group < 0 || group == getpgrp();
}

void restoreModes() {
  if (!inForeground()) return;
  if (gOutputShowsScreen != 0) {
    [[maybe_unused]] const ssize_t ignored = write(1, kConsoleReset.text, kConsoleReset.length);
  }
  if (gModesSaved != 0) retryAfterSignal([] { return tcsetattr(0, TCSANOW, &gSavedModes); });
  gRawApplied = 0;
}

void enterRawMode() {
  if (gModesSaved == 0 || !inForeground()) return;
  termios raw = gSavedModes;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  retryAfterSignal([&raw] { return tcsetattr(0, TCSANOW, &raw); });
  gRawApplied = 1;
}

void wake() {
  if (gWakeWrite >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(gWakeWrite, &byte, 1);
  }
}

void drainWake() {
  char bytes[64];
  while (read(gWakeRead, bytes, sizeof bytes) > 0) {
  }
}

void onTermination(int signal) {
  const int savedErrno = errno;
  restoreModes();
  gTerminationSignal = signal;
  wake();
  errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// A signal the caller left ignored (SIGHUP under nohup, SIGINT and SIGQUIT in a shell's
// background job) stays ignored: the run takes over a default disposition only.
void installUnlessIgnored(int signal, void (*handler)(int), int flags) {
  struct sigaction inherited {};
  if (sigaction(signal, nullptr, &inherited) == 0 && (inherited.sa_flags & SA_SIGINFO) == 0 &&
      inherited.sa_handler == SIG_IGN) {
    return;
  }
  installHandler(signal, handler, flags);
}

void onStop(int signal) {
  const int savedErrno = errno;
  restoreModes();
  // Stop as the default action would, then take the signal again once continued.
  installHandler(signal, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal);
  installHandler(signal, onStop, SA_RESTART);
  // An orphaned process group is not stopped at all, and SIGCONT never comes. Continued in
  // the background, the terminal stays as the foreground job has it.
  if (gConsoleTaken != 0) enterRawMode();
  gRedrawRequested = 1;
  wake();
  errno = savedErrno;
}

void onContinue(int) {
  const int savedErrno = errno;
  if (gConsoleTaken != 0) enterRawMode();
  gRedrawRequested = 1;
  wake();
  errno = savedErrno;
}

void onResize(int) {
  const int savedErrno = errno;
  gRedrawRequested = 1;
  wake();
  errno = savedErrno;
}

void onFault(int signal) {
  restoreModes();
  // The handler was reset on entry, so this ends the process as the fault would have.
  raise(signal);
}

}  // namespace

void consoleStart(bool inputIsConsole, bool outputShowsScreen) {
  gOutputShowsScreen = outputShowsScreen ? 1 : 0;
  gTerminalFd = inputIsConsole ? 0 : outputShowsScreen ? 1 : -1;
  if (gWakeRead < 0) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      gWakeRead = ends[0];
      gWakeWrite = ends[1];
    }
  }
  // Not restarted: a blocked write or wait comes back, and the run sees the signal.
  for (const int signal : kEndingSignals) {
    installUnlessIgnored(signal, onTermination, 0);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    installUnlessIgnored(signal, onTermination, 0);
  }
  // A file-size limit is a full disk: the write that meets it fails with EFBIG.
  installHandler(SIGXFSZ, SIG_IGN, 0);
  installUnlessIgnored(SIGTSTP, onStop, SA_RESTART);
  installUnlessIgnored(SIGCONT, onContinue, SA_RESTART);
  installUnlessIgnored(SIGWINCH, onResize, SA_RESTART);
  installHandler(SIGPIPE, SIG_IGN, 0);
  if (inputIsConsole || outputShowsScreen) {
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
      installUnlessIgnored(signal, onFault, SA_RESETHAND | SA_NODEFER);
    }
  }
  // Raw mode only once every handler is in place: a signal in between would end the
  // process by its default action and leave the terminal raw.
  if (inputIsConsole && gModesSaved == 0 && tcgetattr(0, &gSavedModes) == 0) gModesSaved = 1;
  gConsoleTaken = 1;
  enterRawMode();
}

void consoleRestore() {
  if (gConsoleTaken == 0) return;
  restoreModes();
  gConsoleTaken = 0;
}

bool consoleInForeground() {
  if (!inForeground()) return false;
  // Given the terminal back without a stop and a SIGCONT: raw mode again.
  if (gConsoleTaken != 0 && gRawApplied == 0) enterRawMode();
  return true;
}

void waitInBackground() {
  // The stop a read of the terminal would bring, so that the shell says the job waits for
  // input; the terminal is the foreground job's meanwhile, as it has been all along.
  raise(SIGTTIN);
  // Where nothing stops the process (an orphaned group), it looks again now and then.
  pollfd woken{gWakeRead, POLLIN, 0};
  if (poll(&woken, gWakeRead >= 0 ? 1 : 0, kBackgroundLookMs) > 0) drainWake();
}

int pendingTerminationSignal() {
  return gTerminationTaken != 0 ? 0 : gTerminationSignal;
}

int takeTerminationSignal() {
  const int signal = pendingTerminationSignal();
  if (signal != 0) gTerminationTaken = 1;
  return signal;
}

bool takeRedrawRequest() {
  if (gRedrawRequested == 0) return false;
  gRedrawRequested = 0;
  return true;
}

void endBySignal(int signal) {
  installHandler(signal, SIG_DFL, 0);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signal);
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  raise(signal);
  _exit(128 + signal);
}

InputRead readInput(std::uint8_t* bytes, std::size_t size, std::size_t& got) {
  got = 0;
  const ssize_t count = read(0, bytes, size);
  if (count > 0) {
    got = static_cast<std::size_t>(count);
    return InputRead::Bytes;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return InputRead::Retry;
  return InputRead::End;
}

void discardInputQueue() {
  // In the background the queue holds the foreground job's keys.
  if (inForeground()) tcflush(0, TCIFLUSH);
}

bool terminationArrived() {
  return gTerminationSignal != 0;
}

std::int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Waits until standard input or the wake pipe is readable, or `timeoutMs` passes (-1:
// no limit). False when standard input cannot be waited on at all.
bool waitForInput(int timeoutMs, bool& inputReady) {
  inputReady = false;
  pollfd ready[2] = {{0, POLLIN, 0}, {gWakeRead, POLLIN, 0}};
  const int count = poll(ready, gWakeRead >= 0 ? 2 : 1, timeoutMs);
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  if (gWakeRead >= 0 && ready[1].revents != 0) drainWake();
  if ((ready[0].revents & POLLNVAL) != 0) return false;
  inputReady = ready[0].revents != 0;
  return true;
}

void pauseMs(int milliseconds) {
  timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  // The rest of the pause, after a signal: nanosleep leaves it in `rest`.
  retryAfterSignal([&rest] { return nanosleep(&rest, &rest); });
}
