#include "platform/std_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace {

constexpr std::size_t kFlushThreshold = 64 * 1024;
constexpr int kOutputFd = 1;

// Waits until standard output takes bytes again; false when it cannot be waited on.
bool waitUntilWritable() {
  pollfd watch{kOutputFd, POLLOUT, 0};
  for (;;) {
    int ready = ::poll(&watch, 1, -1);
    if (ready > 0) return (watch.revents & (POLLERR | POLLNVAL)) == 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Writes every byte, or stops at the first error that is not a retry; returns that errno.
int writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = bytes.size() - done;
    if (chunk > SSIZE_MAX) chunk = SSIZE_MAX;
    ssize_t n = ::write(kOutputFd, bytes.data() + done, chunk);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitUntilWritable()) continue;
      return EIO;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

// A standard stream that is not open at all would lend its number to the first file or
// pipe the run opens, and keys would be read from that or screen output written into it.
// On the null device instead, a closed input reads as exhausted and a closed output
// takes everything.
void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

StdStreams detectStdStreams() {
  openClosedStandardStreams();
  StdStreams streams;
  streams.inputIsConsole = ::isatty(0) == 1;
  streams.outputIsConsole = ::isatty(kOutputFd) == 1;
  return streams;
}

void streamWrite(StdStreams& streams, std::string_view bytes) {
  if (streams.outputBroken) return;
  streams.pending.append(bytes);
  if (streams.pending.size() > kFlushThreshold) streamFlush(streams);
}

void streamFlush(StdStreams& streams) {
  if (streams.outputBroken) {
    streams.pending.clear();
    return;
  }
  if (streams.pending.empty()) return;
  // A closed pipe must not end the run, whether or not SIGPIPE is ignored already: the
  // signal is held back during the write and a SIGPIPE this write raised is taken off.
  sigset_t pipeOnly;
  sigset_t saved;
  sigset_t waiting;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeOnly, &saved);
  sigpending(&waiting);
  bool pipeWasPending = sigismember(&waiting, SIGPIPE) == 1;

  int error = writeAll(streams.pending);
  streams.pending.clear();
  if (error != 0) {
    streams.outputBroken = true;
    if (error == EPIPE && !pipeWasPending) {
      timespec noWait{0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
      }
    }
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}
