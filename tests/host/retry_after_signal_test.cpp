#include "host/retry_after_signal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// One answer of a host call: what it returns, and the errno it sets when that is -1.
struct Answer {
  long result;
  int error;
};

struct RetryCase {
  const char* name;
  std::vector<Answer> answers;  // in the order the call gives them
  long result;                  // what the retry hands back
  int error;                    // errno then, when the result is -1
  std::size_t calls;            // how many times the call was made
};

void PrintTo(const RetryCase& c, std::ostream* out) {
  *out << c.name;
}

class RetryAfterSignal : public testing::TestWithParam<RetryCase> {};

TEST_P(RetryAfterSignal, RetriesOnlyWhatASignalInterrupted) {
  const RetryCase& c = GetParam();
  std::size_t calls = 0;
  const long result = retryAfterSignal([&] {
    const Answer& answer = c.answers.at(calls++);
    errno = answer.error;
    return answer.result;
  });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(calls, c.calls);
  if (c.result == -1) {
    EXPECT_EQ(errno, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Host, RetryAfterSignal,
    testing::Values(RetryCase{"AtOnce", {{7, 0}}, 7, 0, 1},
                    // A call that succeeds leaves errno as it was: only -1 says it failed.
                    RetryCase{"SuccessWithAStaleEintr", {{0, EINTR}}, 0, 0, 1},
                    RetryCase{"AfterSignals", {{-1, EINTR}, {-1, EINTR}, {12, 0}}, 12, 0, 3},
                    RetryCase{"OtherErrorAtOnce", {{-1, EAGAIN}}, -1, EAGAIN, 1},
                    RetryCase{"OtherErrorAfterASignal", {{-1, EINTR}, {-1, EIO}}, -1, EIO, 2}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

}  // namespace
