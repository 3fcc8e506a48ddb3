#include "term/pty_vterm.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/process.h"

namespace {

std::int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void setCloseOnExec(int fd) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

bool openTerminal(PtySession& session) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(session.screen.rows);
  size.ws_col = static_cast<unsigned short>(session.screen.columns);
  if (openpty(&session.master, &session.slave, nullptr, nullptr, &size) != 0) return false;
  setCloseOnExec(session.master);
  setCloseOnExec(session.slave);
  fcntl(session.master, F_SETFL, fcntl(session.master, F_GETFL) | O_NONBLOCK);
  // A terminal as a login shell leaves it: line editing, echo, signals from keys.
  termios modes{};
  tcgetattr(session.slave, &modes);
  modes.c_iflag |= ICRNL | IXON;
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  tcsetattr(session.slave, TCSANOW, &modes);
  tcgetattr(session.slave, &session.startModes);
  return true;
}

// In the child: the terminal becomes its controlling terminal and standard streams.
void becomeTerminalProcess(const PtySession& session) {
  setsid();
  ioctl(session.slave, TIOCSCTTY, 0);
  dup2(session.slave, 0);
  dup2(session.slave, 1);
  dup2(session.slave, 2);
  close(session.master);
  close(session.slave);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGCONT}) {
    std::signal(signal, SIG_DFL);
  }
}

void noteEnd(PtySession& session) {
  if (session.ended || session.pid <= 0) return;
  int status = 0;
  if (waitpid(session.pid, &status, WNOHANG) != session.pid) return;
  session.ended = true;
  if (WIFEXITED(status)) session.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) session.signal = WTERMSIG(status);
}

// Reads everything the program has written so far into the screen.
bool drain(PtySession& session) {
  bool any = false;
  char bytes[4096];
  for (;;) {
    const ssize_t got = read(session.master, bytes, sizeof bytes);
    if (got <= 0) return any;
    session.output.append(bytes, static_cast<std::size_t>(got));
    vtFeed(session.screen, std::string_view(bytes, static_cast<std::size_t>(got)));
    any = true;
  }
}

}  // namespace

PtySession::PtySession(int rows, int columns) : screen(rows, columns) {
  openTerminal(*this);
}

PtySession::~PtySession() {
  if (pid > 0 && !ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

bool ptyStart(PtySession& session, const ProcessSpec& spec) {
  const ChildPlan plan(spec);
  const pid_t pid = ptyFork(session);
  if (pid == 0) execChild(spec, plan);
  return pid > 0;
}

pid_t ptyFork(PtySession& session) {
  if (session.master < 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    becomeTerminalProcess(session);
    startSignalsAsAShellDoes({});
    return 0;
  }
  session.pid = pid;
  return pid;
}

void ptySend(PtySession& session, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(session.master, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    } else {
      ptyPump(session, 10);  // the program reads its input as it writes
    }
  }
}

void ptyPump(PtySession& session, int timeoutMs) {
  if (session.master >= 0) {
    pollfd ready{session.master, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) > 0) drain(session);
  } else {
    poll(nullptr, 0, timeoutMs);
  }
  noteEnd(session);
  if (session.ended && session.master >= 0) drain(session);
}

bool ptyWaitForText(PtySession& session, std::string_view text, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    if (vtContains(session.screen, text)) return true;
    if (session.ended || nowMs() >= deadline) return false;
    ptyPump(session, 20);
  }
}

bool ptyWaitForTextAt(PtySession& session, int row, int column, std::string_view text,
                      int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    const std::string line = vtRowText(session.screen, row);
    std::size_t at = 0;
    for (int c = 1; c < column && at < line.size(); ++c) {
      at += vtCell(session.screen, row, c).text.size();
    }
    if (at <= line.size() && line.compare(at, text.size(), text) == 0) return true;
    if (session.ended || nowMs() >= deadline) return false;
    ptyPump(session, 20);
  }
}

bool ptyWaitForExit(PtySession& session, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  while (!session.ended && nowMs() < deadline)
    ptyPump(session, 20);
  if (session.ended) drain(session);
  return session.ended;
}

termios ptyModes(const PtySession& session) {
  termios modes{};
  tcgetattr(session.slave, &modes);
  return modes;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool isRaw(const termios& modes) {
  return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (modes.c_iflag & (ICRNL | IXON)) == 0;
}

void ptyResize(PtySession& session, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(session.master, TIOCSWINSZ, &size);
  vtResize(session.screen, rows, columns);
}

void ptyHangUp(PtySession& session) {
  drain(session);
  close(session.master);
  session.master = -1;
}
