#include "host/std_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "host/console.h"
#include "host/file_descriptor.h"
#include "host/retry_after_signal.h"

namespace {

constexpr std::size_t kFlushThreshold = 64 * 1024;
constexpr int kOutputFd = 1;
// How long an output that takes nothing is waited for once the run is being ended.
constexpr int kEndingOutputWaitMs = 50;

// A standard stream that is not open at all would lend its number to the first file or
// pipe the run opens, and keys would be read from that or screen output written into it.
// On the null device instead, a closed input reads as exhausted and a closed output
// takes everything.
void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    FileDescriptor opened(
        retryAfterSignal([fd] { return ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); }));
    // The lowest free number is the stream's own: the null device is the stream now.
    if (opened.get() == fd) {
      opened.release();
      continue;
    }
    if (opened) retryAfterSignal([&] { return ::dup2(opened.get(), fd); });
  }
}

}  // namespace

HostError writeOutput(int fd, std::string_view bytes, std::size_t& done) {
  done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = bytes.size() - done;
    const bool ending = terminationArrived();
    if (ending) {
      // Room for PIPE_BUF bytes is what poll promises; a write of no more cannot block.
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, kEndingOutputWaitMs) <= 0 || (room.revents & POLLOUT) == 0) {
        return HostError{EAGAIN};
      }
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
      return HostError{EIO};
    }
    return HostError{written < 0 ? errno : EIO};
  }
  return {};
}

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

  std::size_t done = 0;
  HostError error = streams.faults != nullptr
                        ? injectedFault(*streams.faults, HostCall::StreamWrite)
                        : HostError{};
  if (!error) error = writeOutput(kOutputFd, streams.pending, done);
  streams.pending.clear();
  if (error) {
    streams.outputBroken = true;
    if (error.code == EPIPE && !pipeWasPending) {
      timespec noWait{0, 0};
      retryAfterSignal([&] { return sigtimedwait(&pipeOnly, nullptr, &noWait); });
    }
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}
