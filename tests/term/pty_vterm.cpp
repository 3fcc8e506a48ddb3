/*
 * Runs a child on a pseudo-terminal and feeds what it writes into an emulated screen, so a test
 * can type keys and wait for what shows. The session's constructor opens the terminal and records
 * its starting modes; ptyFork then puts the child on it and opens a descriptor that tells of its
 * end. The waits loop over ptyPump, except ptyWaitForFileSize, which polls for itself. The master
 * is non-blocking and in packet mode, so its data must be read through drain, which strips the
 * status byte. Nothing reads in the background: output reaches the screen only while the test
 * calls in here.
 */
#include "term/pty_vterm.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/file_watch.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Monotonic, so a change of the wall clock cannot move a deadline.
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
  // Neither descriptor outlives an exec; a program started on the terminal keeps only the copies
  // made as its standard streams.
  setCloseOnExec(session.master);
  setCloseOnExec(session.slave);
  // drain reads until a read fails; on a blocking master it would hang once the queue is empty.
  fcntl(session.master, F_SETFL, fcntl(session.master, F_GETFL) | O_NONBLOCK);
  // A terminal as a login shell leaves it: line editing, echo, signals from keys.
  termios modes{};
  tcgetattr(session.slave, &modes);
  modes.c_iflag |= ICRNL | IXON;
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  tcsetattr(session.slave, TCSANOW, &modes);
  // Read back instead of copied, so later comparisons are with what the terminal really holds.
  tcgetattr(session.slave, &session.startModes);
  // In packet mode the terminal also tells of every flush of its input queue, which is how
  // a program's discard of the keys typed ahead is seen.
  int packet = 1;
  ioctl(session.master, TIOCPKT, &packet);
  return true;
}

// In the child: the terminal becomes its controlling terminal and standard streams.
void becomeTerminalProcess(const PtySession& session) {
  // Must come first: only a session leader without a controlling terminal can take one with
  // TIOCSCTTY.
  setsid();
  ioctl(session.slave, TIOCSCTTY, 0);
  dup2(session.slave, 0);
  dup2(session.slave, 1);
  dup2(session.slave, 2);
  // A child that kept the master open would keep the terminal from hanging up when the test closes
  // its own.
  close(session.master);
  close(session.slave);
  // Blocked and ignored signals are inherited through fork and exec, so the test runner's settings
  // would otherwise reach the program.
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
  // Does not block, and without WUNTRACED a child that is merely stopped does not count as ended.
  // Success reaps the child, so its id must not be used afterwards.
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
    // Each packet starts with a status byte. Zero means data follows; otherwise the byte is a set
    // of event flags and there is no output to keep.
    if (bytes[0] != TIOCPKT_DATA) {
      if ((bytes[0] & TIOCPKT_FLUSHREAD) != 0) ++session.inputFlushes;
      continue;
    }
    const std::string_view data(bytes + 1, static_cast<std::size_t>(got) - 1);
    session.output.append(data);
    vtFeed(session.screen, data);
    any = true;
  }
}

// Pumps until the program writes or ends or the deadline passes; without a descriptor of its
// end, the end is looked for every 20 ms.
void pumpUntil(PtySession& session, std::int64_t deadline) {
  // Clamped at 0 because poll takes a negative timeout as no limit.
  std::int64_t wait = std::max<std::int64_t>(0, deadline - nowMs());
  if (session.endWatch < 0) wait = std::min<std::int64_t>(wait, 20);
  ptyPump(session, static_cast<int>(wait));
}

}  // namespace

PtySession::PtySession(int rows, int columns) : screen(rows, columns) {
  openTerminal(*this);
}

PtySession::~PtySession() {
  // Once the child has been reaped its id may belong to another process, so only one not yet noted
  // as ended is killed. SIGKILL also ends a stopped child, so the wait returns.
  if (pid > 0 && !ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
  if (endWatch >= 0) close(endWatch);
}

bool ptyStart(PtySession& session, const ProcessSpec& spec) {
  const ChildPlan plan(spec);
  const pid_t pid = ptyFork(session);
  // execChild must not return, or the child would go on as a second copy of the test.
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
  // When this fails, endWatch is -1 and pumpUntil falls back to short waits.
  session.endWatch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return pid;
}

void ptySend(PtySession& session, std::string_view bytes) {
  std::size_t done = 0;
  // A write may take only part of the bytes, and a full input queue gives EAGAIN; done keeps the
  // place for the next try.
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
  pollfd ready[2];
  nfds_t count = 0;
  if (session.master >= 0) ready[count++] = {session.master, POLLIN, 0};
  // The descriptor stays readable after the end, so polling it further would make every later pump
  // return at once.
  if (session.endWatch >= 0 && !session.ended) ready[count++] = {session.endWatch, POLLIN, 0};
  if (poll(ready, count, timeoutMs) > 0 && session.master >= 0) drain(session);
  noteEnd(session);
  // The child may have written between the first drain and its end; this second one collects that
  // rest.
  if (session.ended && session.master >= 0) drain(session);
}

bool ptyWaitForText(PtySession& session, std::string_view text, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    if (vtContains(session.screen, text)) return true;
    if (session.ended || nowMs() >= deadline) return false;
    pumpUntil(session, deadline);
  }
}

bool ptyWaitForTextAt(PtySession& session, int row, int column, std::string_view text,
                      int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    const std::string line = vtRowText(session.screen, row);
    std::size_t at = 0;
    // Turns the column into a byte offset, as a cell's text can be several bytes of UTF-8. For
    // column 3 of "bülletin" it adds 1 and 2, giving offset 3, the first l.
    for (int c = 1; c < column && at < line.size(); ++c) {
      at += vtCell(session.screen, row, c).text.size();
    }
    if (at <= line.size() && line.compare(at, text.size(), text) == 0) return true;
    if (session.ended || nowMs() >= deadline) return false;
    pumpUntil(session, deadline);
  }
}

bool ptyWaitForOutputEnd(PtySession& session, std::string_view text, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    // Looks at the raw bytes, escape sequences included, not at the screen.
    if (session.output.ends_with(text)) return true;
    if (session.ended || nowMs() >= deadline) return false;
    pumpUntil(session, deadline);
  }
}

bool ptyWaitForExit(PtySession& session, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  while (!session.ended && nowMs() < deadline)
    pumpUntil(session, deadline);
  if (session.ended) drain(session);
  return session.ended;
}

bool ptyPressKeyUntilExit(PtySession& session, std::string_view key, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  while (!session.ended) {
    // Taken before the key is sent, because ptySend may itself pump and see the flush.
    const int flushes = session.inputFlushes;
    ptySend(session, key);
    while (!session.ended && session.inputFlushes == flushes) {
      if (nowMs() >= deadline) return false;
      pumpUntil(session, deadline);
    }
  }
  return ptyWaitForExit(session, static_cast<int>(std::max<std::int64_t>(0, deadline - nowMs())));
}

bool ptyWaitForFileSize(PtySession& session, const std::string& path, long long bytes,
                        int timeoutMs) {
  // Watching starts before the first size check, so growth between that check and the poll still
  // wakes it. The directory is watched, not the file itself.
  FileWatch watch(directoryOf(path), kFileChanges);
  const std::int64_t deadline = nowMs() + timeoutMs;
  while (fileSize(path) < bytes && !session.ended && nowMs() < deadline) {
    pollfd ready[3] = {
        {watch.fd, POLLIN, 0}, {session.master, POLLIN, 0}, {session.endWatch, POLLIN, 0}};
    if (poll(ready, 3, static_cast<int>(deadline - nowMs())) <= 0) continue;
    takeEvents(watch);
    // Output must be taken here too, or a child that fills the terminal's queue would block and
    // the file would stop growing.
    if (session.master >= 0) drain(session);
    noteEnd(session);
  }
  return fileSize(path) >= bytes;
}

termios ptyModes(const PtySession& session) {
  termios modes{};
  tcgetattr(session.slave, &modes);
  return modes;
}

bool sameModes(const termios& a, const termios& b) {
  // Compared field by field; the line discipline and speeds are left out.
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
  // Sends SIGWINCH to the foreground group. The screen is resized before anything more is read, so
  // the redraw meets the new size.
  ioctl(session.master, TIOCSWINSZ, &size);
  vtResize(session.screen, rows, columns);
}

void ptyHangUp(PtySession& session) {
  // Output still queued would be lost with the close. The -1 set afterwards keeps ptyPump and the
  // destructor off the closed descriptor.
  drain(session);
  close(session.master);
  session.master = -1;
}
