// Standard streams that are not open when the run starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/std_streams.h"

namespace {

// In a child, with the given streams closed: after detectStdStreams each is open, and the
// first file opened takes none of their numbers. The child's exit code says what failed.
int closedStreamsChild(bool input, bool output) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (input) ::close(0);
    if (output) ::close(1);
    StdStreams streams = detectStdStreams();
    if (::fcntl(0, F_GETFD) == -1 || ::fcntl(1, F_GETFD) == -1) _exit(10);
    char byte;
    if (input && ::read(0, &byte, 1) != 0) _exit(11);  // exhausted
    if (output && ::write(1, "x", 1) != 1) _exit(12);  // takes what it is given
    int file = ::open("/dev/zero", O_RDONLY);
    if (file <= 2) _exit(13);
    (void)streams;
    _exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ClosedStandardStreams, AreOpenedOnTheNullDevice) {
  EXPECT_EQ(closedStreamsChild(true, false), 0);
  EXPECT_EQ(closedStreamsChild(false, true), 0);
  EXPECT_EQ(closedStreamsChild(true, true), 0);
}

}  // namespace
