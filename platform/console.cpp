#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

namespace {

// A sequence cut short is taken as it stands when nothing more comes within this time.
constexpr int kRestOfSequenceMs = 50;
// How long an output that takes nothing is waited for once the run is being ended.
constexpr int kEndingOutputWaitMs = 50;

// The signal handlers' state: what they set and what they restore.
volatile std::sig_atomic_t gTerminationSignal = 0;
volatile std::sig_atomic_t gTerminationTaken = 0;
volatile std::sig_atomic_t gRedrawRequested = 0;
volatile std::sig_atomic_t gOutputShowsScreen = 0;
volatile std::sig_atomic_t gModesSaved = 0;
volatile std::sig_atomic_t gConsoleTaken = 0;  // modes changed, not yet restored
termios gSavedModes{};
int gWakeRead = -1;
int gWakeWrite = -1;
bool gExitHookInstalled = false;

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h";

// Every step here is async-signal-safe: handlers call it.
void restoreModes() {
  if (gOutputShowsScreen != 0) {
    [[maybe_unused]] const ssize_t ignored = write(1, kResetSequence, sizeof kResetSequence - 1);
  }
  if (gModesSaved != 0) tcsetattr(0, TCSANOW, &gSavedModes);
}

void enterRawMode() {
  if (gModesSaved == 0) return;
  termios raw = gSavedModes;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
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
  // An orphaned process group is not stopped at all, and SIGCONT never comes.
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

void restoreAtExit() {
  consoleRestore();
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

// Standard input that is not a terminal: every byte is a key.
KeyWait waitForByte(PcKey& key) {
  for (;;) {
    if (gTerminationSignal != 0) return KeyWait::Signal;
    if (takeRedrawRequest()) return KeyWait::Redraw;
    bool inputReady = false;
    if (!waitForInput(-1, inputReady)) return KeyWait::End;
    if (!inputReady) continue;
    std::uint8_t byte = 0;
    const ssize_t got = read(0, &byte, 1);
    if (got == 1) {
      key = PcKey{byte, 0};
      return KeyWait::Key;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return KeyWait::End;
  }
}

}  // namespace

void consoleStart(bool inputIsConsole, bool outputShowsScreen) {
  gOutputShowsScreen = outputShowsScreen ? 1 : 0;
  if (inputIsConsole && gModesSaved == 0 && tcgetattr(0, &gSavedModes) == 0) gModesSaved = 1;
  gConsoleTaken = 1;
  enterRawMode();

  if (gWakeRead < 0) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      gWakeRead = ends[0];
      gWakeWrite = ends[1];
    }
  }
  // SIGINT comes from Ctrl-C only when keys do not arrive raw; either way it ends the run.
  // Not restarted: a blocked write or wait comes back, and the run sees the signal.
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    installHandler(signal, onTermination, 0);
  }
  installHandler(SIGTSTP, onStop, SA_RESTART);
  installHandler(SIGCONT, onContinue, SA_RESTART);
  installHandler(SIGWINCH, onResize, SA_RESTART);
  installHandler(SIGPIPE, SIG_IGN, 0);
  if (inputIsConsole || outputShowsScreen) {
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      installHandler(signal, onFault, SA_RESETHAND | SA_NODEFER);
    }
  }
  if (!gExitHookInstalled) {
    std::atexit(restoreAtExit);
    gExitHookInstalled = true;
  }
}

void consoleRestore() {
  if (gConsoleTaken == 0) return;
  restoreModes();
  gConsoleTaken = 0;
}

void consoleResume() {
  gConsoleTaken = 1;
  enterRawMode();
}

int pendingTerminationSignal() {
  return gTerminationTaken != 0 ? 0 : gTerminationSignal;
}

int takeTerminationSignal() {
  const int signal = pendingTerminationSignal();
  if (signal != 0) gTerminationTaken = 1;
  return signal;
}

int writeOutput(int fd, std::string_view bytes, std::size_t& done) {
  done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = bytes.size() - done;
    const bool ending = gTerminationSignal != 0;
    if (ending) {
      // Room for PIPE_BUF bytes is what poll promises; a write of no more cannot block.
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, kEndingOutputWaitMs) <= 0 || (room.revents & POLLOUT) == 0) return EAGAIN;
      chunk = std::min<std::size_t>(chunk, PIPE_BUF);
    } else {
      chunk = std::min<std::size_t>(chunk, SSIZE_MAX);
    }
    const ssize_t written = write(fd, bytes.data() + done, chunk);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      const int ready = poll(&room, 1, -1);
      if (ready > 0 && (room.revents & (POLLERR | POLLNVAL)) == 0) continue;
      if (ready < 0 && errno == EINTR) continue;
      return EIO;
    }
    return written < 0 ? errno : EIO;
  }
  return 0;
}

bool takeRedrawRequest() {
  if (gRedrawRequested == 0) return false;
  gRedrawRequested = 0;
  return true;
}

void endBySignal(int signal) {
  consoleRestore();
  installHandler(signal, SIG_DFL, 0);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signal);
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  raise(signal);
  _exit(128 + signal);
}

KeyWait waitForKey(Keyboard& keyboard, bool inputIsConsole, PcKey& key) {
  if (!inputIsConsole) return waitForByte(key);
  std::int64_t restDeadline = -1;  // when a cut sequence is decoded as it stands
  bool inputEnded = false;
  for (;;) {
    if (gTerminationSignal != 0) return KeyWait::Signal;
    if (takeRedrawRequest()) return KeyWait::Redraw;
    if (!keyboard.pending.empty()) {
      const bool final = inputEnded || (restDeadline >= 0 && monotonicMs() >= restDeadline);
      const KeyDecode decoded = decodeKey(keyboard.pending, final);
      if (decoded.status != KeyDecode::NeedMore) {
        const std::size_t consumed = std::min(decoded.consumed, keyboard.pending.size());
        keyboard.pending.erase(keyboard.pending.begin(),
                               keyboard.pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        restDeadline = -1;
        if (decoded.status == KeyDecode::Key) {
          key = decoded.key;
          return KeyWait::Key;
        }
        continue;
      }
      if (restDeadline < 0) restDeadline = monotonicMs() + kRestOfSequenceMs;
    }
    if (inputEnded) return KeyWait::End;

    const int timeout =
        restDeadline < 0
            ? -1
            : static_cast<int>(std::max<std::int64_t>(0, restDeadline - monotonicMs()));
    bool inputReady = false;
    if (!waitForInput(timeout, inputReady)) {
      inputEnded = true;
      continue;
    }
    if (!inputReady) continue;
    std::uint8_t bytes[256];
    const ssize_t got = read(0, bytes, sizeof bytes);
    if (got > 0) {
      keyboard.pending.insert(keyboard.pending.end(), bytes, bytes + got);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // A hung-up terminal reads as the end of the file or fails with EIO.
      inputEnded = true;
    }
  }
}

void discardTypeAhead(Keyboard& keyboard, bool inputIsConsole) {
  if (inputIsConsole) tcflush(0, TCIFLUSH);
  keyboard.pending.clear();
}

void pauseMs(int milliseconds) {
  timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}
