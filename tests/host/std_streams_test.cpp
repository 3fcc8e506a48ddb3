#include "host/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Puts a pipe in place of standard output for one test and puts the real one back.
class PipedOutput : public ::testing::Test {
 protected:
  int savedOutput = -1;
  int readEnd = -1;

  void SetUp() override {
    std::fflush(stdout);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Room for more than one flush, so that nothing blocks before the test reads.
    ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 256 * 1024), 256 * 1024);
    savedOutput = ::dup(1);
    ASSERT_GE(savedOutput, 0);
    ASSERT_EQ(::dup2(ends[1], 1), 1);
    ::close(ends[1]);
    readEnd = ends[0];
  }
  void TearDown() override {
    ::dup2(savedOutput, 1);
    ::close(savedOutput);
    if (readEnd >= 0) ::close(readEnd);
  }
  std::string drain(std::size_t count) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < count) {
      ssize_t n = ::read(readEnd, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
};

TEST_F(PipedOutput, BytesArriveInOrderWhenFlushed) {
  StdStreams streams;
  streamWrite(streams, "one\r\n");
  streamWrite(streams, std::string("\x00\xff", 2));
  streamFlush(streams);
  EXPECT_TRUE(streams.pending.empty());
  EXPECT_FALSE(streams.outputBroken);
  EXPECT_EQ(drain(7), std::string("one\r\n\x00\xff", 7));
}

TEST_F(PipedOutput, LargeOutputIsWrittenBeforeTheFlush) {
  StdStreams streams;
  std::string chunk(40 * 1024, 'x');
  streamWrite(streams, chunk);
  EXPECT_EQ(streams.pending.size(), chunk.size());
  streamWrite(streams, chunk.substr(0, 25 * 1024));
  EXPECT_TRUE(streams.pending.empty());
  EXPECT_EQ(drain(65 * 1024).size(), 65u * 1024);
}

// Each write of the stream counts on the fault seam, and one made to fail breaks the output
// as a closed pipe would, while nothing of it reaches the pipe.
TEST_F(PipedOutput, EveryWriteCountsOnTheSeamAndAFailedOneBreaksTheOutput) {
  FaultSeam seam{.failAt = 2, .error = EIO, .tracing = true};
  StdStreams streams;
  streams.faults = &seam;
  streamWrite(streams, "first");
  streamFlush(streams);
  streamWrite(streams, "second");
  streamFlush(streams);
  EXPECT_TRUE(streams.outputBroken);
  streamWrite(streams, "third");
  streamFlush(streams);
  EXPECT_EQ(seam.trace, (std::vector<HostCall>{HostCall::StreamWrite, HostCall::StreamWrite}));
  EXPECT_EQ(drain(5), "first");
}

TEST_F(PipedOutput, ClosedPipeBreaksTheOutputButNotTheProcess) {
  // The default action of SIGPIPE would end the test binary here.
  struct sigaction saved;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &fallback, &saved), 0);
  ::close(readEnd);
  readEnd = -1;

  StdStreams streams;
  streamWrite(streams, "lost");
  streamFlush(streams);
  EXPECT_TRUE(streams.outputBroken);
  EXPECT_TRUE(streams.pending.empty());
  streamWrite(streams, "more");
  EXPECT_TRUE(streams.pending.empty());
  streamFlush(streams);

  sigset_t waiting;
  sigpending(&waiting);
  EXPECT_EQ(sigismember(&waiting, SIGPIPE), 0);
  ::sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
