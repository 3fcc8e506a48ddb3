// The output is finished on every way out of the run: whatever leaves the guard's scope,
// the stream's buffered bytes and the lines held for standard error are written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "textio/caller_notes.h"
#include "textio/output.h"
#include "textio/text_io.h"

namespace {

enum class WayOut { End, Signalled, Exception };

struct GuardCase {
  const char* name;
  WayOut way;
};

void PrintTo(const GuardCase& c, std::ostream* out) {
  *out << c.name;
}

std::string readAll(int fd) {
  std::string bytes;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(got));
  return bytes;
}

// In a child whose standard output and error are pipes: text for the stream and a line
// held for the end, then the scope is left as `way` says.
void leaveTheGuard(WayOut way) {
  auto io = std::make_unique<TextIo>();
  io->machine.streams = detectStdStreams();
  try {
    const OutputGuard output(*io);
    streamWrite(io->machine.streams, "the screen's stream");
    io->notes.holdToEnd = true;
    tellCaller(*io, "a line held to the end");
    if (way == WayOut::Signalled) throw RunSignalled{15};
    if (way == WayOut::Exception) throw std::length_error("not a run's own way out");
  } catch (const RunSignalled&) {
  } catch (const std::length_error&) {
  }
}

class OutputFinished : public testing::TestWithParam<GuardCase> {};

TEST_P(OutputFinished, OnEveryWayOutOfItsScope) {
  int output[2];
  int error[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(error), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(output[1], 1);
    ::dup2(error[1], 2);
    for (int fd : {output[0], output[1], error[0], error[1]})
      ::close(fd);
    leaveTheGuard(GetParam().way);
    _exit(0);
  }
  ::close(output[1]);
  ::close(error[1]);
  const std::string stream = readAll(output[0]);
  const std::string lines = readAll(error[0]);
  ::close(output[0]);
  ::close(error[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(stream, "the screen's stream");
  EXPECT_EQ(lines, "kelpair: a line held to the end\n");
}

INSTANTIATE_TEST_SUITE_P(Output, OutputFinished,
                         testing::Values(GuardCase{"End", WayOut::End},
                                         GuardCase{"Signalled", WayOut::Signalled},
                                         GuardCase{"Exception", WayOut::Exception}),
                         [](const testing::TestParamInfo<GuardCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
