#include "platform/std_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/console.h"

namespace {

constexpr std::size_t kFlushThreshold = 64 * 1024;
constexpr int kOutputFd = 1;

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

  std::size_t done = 0;
  int error = writeOutput(kOutputFd, streams.pending, done);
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
