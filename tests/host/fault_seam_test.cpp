/*
 * Checks the fault seam first on its own, through injectedFault, then through the host file
 * operations that consult it. Each test hands one FaultSeam to a run of calls; the seam counts
 * them from 1, and the call whose number equals failAt returns the seam's errno or, if a signal is
 * set, meets that signal and carries on. The parameterised suite runs each path-based operation
 * both as the chosen call and as one that is not. The last test covers operations on an open
 * descriptor, aiming the same seam afresh before each one it wants to fail.
 */
#include "host/fault_seam.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "host/host_fs.h"
#include "support/failure_values.h"
#include "support/temp_dir.h"

namespace {

TEST(FaultSeam, FailsOnlyTheChosenCall) {
  FaultSeam seam{.failAt = 3, .error = ENOSPC};
  std::vector<int> results;
  for (int i = 0; i < 5; ++i)
    results.push_back(injectedFault(seam, HostCall::Open).code);
  // The fourth and fifth calls succeed again: the fault strikes at one number, not from that
  // number on.
  EXPECT_EQ(results, (std::vector<int>{0, 0, ENOSPC, 0, 0}));
  EXPECT_EQ(seam.calls, 5u);
}

// A traced seam records the kind of every call in order, the one it fails included, and the
// kinds have the names a trace file gives them.
TEST(FaultSeam, TracesTheKindOfEveryCall) {
  TempDir dir;
  FaultSeam seam{.failAt = 3, .error = ENOSPC, .tracing = true};
  FileDescriptor fd;
  ASSERT_EQ(hostOpen(seam, dir / "A.TXT", HostAccess::Write, HostCreate::New, fd), 0);
  std::int64_t length = 0;
  EXPECT_EQ(hostLength(seam, fd.get(), length), 0);
  // Open was call 1 and length call 2, so this is call 3, the chosen one; the close after it is
  // call 4 and succeeds.
  EXPECT_EQ(hostTruncate(seam, fd.get(), 0), ENOSPC);
  EXPECT_EQ(hostClose(seam, fd), 0);
  EXPECT_EQ(seam.trace, (std::vector<HostCall>{HostCall::Open, HostCall::Length, HostCall::Truncate,
                                               HostCall::Close}));
  std::vector<std::string> names;
  for (HostCall call : seam.trace)
    names.push_back(hostCallName(call));
  EXPECT_EQ(names, (std::vector<std::string>{"open", "length", "truncate", "close"}));
  // No stream write is made above, so its name is checked directly.
  EXPECT_STREQ(hostCallName(HostCall::StreamWrite), "stream-write");
}

// Which call the test's handler saw the signal at.
volatile std::sig_atomic_t gCall = 0;
// Both are globals because a lambda used as a signal handler can capture nothing, and volatile
// sig_atomic_t because a handler writes one while ordinary code reads it.
volatile std::sig_atomic_t gSignalledAt = 0;

// With a signal, the chosen call meets it just before it runs, and runs: nothing fails.
TEST(FaultSeam, SendsTheSignalAtTheChosenCallAndRunsIt) {
  struct sigaction action {};
  struct sigaction saved {};
  action.sa_handler = [](int) { gSignalledAt = gCall; };
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
  // The errno is set as well, so the zeros expected below also show that a signal takes the place
  // of the failure.
  FaultSeam seam{.failAt = 2, .error = ENOSPC, .signal = SIGUSR1};
  std::vector<int> results;
  for (int call = 1; call <= 3; ++call) {
    // Set before the call: a handler run within call 2 copies 2, while one run late, during call
    // 3, would copy 3.
    gCall = call;
    results.push_back(injectedFault(seam, HostCall::Write).code);
  }
  ::sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(gSignalledAt, 2);
  EXPECT_EQ(seam.calls, 3u);
}

// Counting starts at 1, so the default failAt of zero matches no call.
TEST(FaultSeam, ZeroFailsNothingButStillCounts) {
  FaultSeam seam;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(injectedFault(seam, HostCall::Open), 0);
  EXPECT_EQ(seam.calls, 4u);
}

// Every host file operation counts itself and, when it is the chosen one, reports the
// errno and leaves the file system as it was.
enum class Operation { Open, Create, Rename, Remove, List, Kind, CurrentDirectory };

struct OperationCase {
  const char* name;
  Operation operation;
};

// GoogleTest builds a new fixture for each test, so a rename or removal in one case cannot disturb
// the next.
class FaultedOperation : public ::testing::TestWithParam<OperationCase> {
 protected:
  TempDir dir;
  void SetUp() override { writeFileBytes(dir / "A.TXT", "abc"); }

  // Makes exactly one host call per case. Closing the descriptor with hostClose here would count
  // as a second call and break the expected count of 1.
  int run(FaultSeam& seam) {
    FileDescriptor fd;
    std::vector<std::string> names;
    HostFacts facts;
    std::string path;
    switch (GetParam().operation) {
      case Operation::Open:
        return hostOpen(seam, dir / "A.TXT", HostAccess::Read, HostCreate::No, fd).code;
      case Operation::Create:
        return hostOpen(seam, dir / "NEW.TXT", HostAccess::Write, HostCreate::New, fd).code;
      case Operation::Rename:
        return hostRename(seam, dir / "A.TXT", dir / "B.TXT").code;
      case Operation::Remove:
        return hostRemove(seam, dir / "A.TXT").code;
      case Operation::List:
        return hostListDirectory(seam, dir.path, names).code;
      case Operation::Kind:
        return hostLook(seam, dir / "A.TXT", facts).code;
      case Operation::CurrentDirectory:
        return hostCurrentDirectory(seam, path).code;
    }
    // Neither 0 nor EIO, so an operation without a case fails both tests.
    return -1;
  }
};

TEST_P(FaultedOperation, ReportsTheErrnoAndDoesNothing) {
  FaultSeam seam{.failAt = 1, .error = EIO};
  EXPECT_EQ(run(seam), EIO);
  EXPECT_EQ(seam.calls, 1u);
  EXPECT_TRUE(fileExists(dir / "A.TXT"));
  EXPECT_FALSE(fileExists(dir / "B.TXT"));
  EXPECT_FALSE(fileExists(dir / "NEW.TXT"));
}

// The fault waits at call 2 but run makes only one, so the operation must succeed.
TEST_P(FaultedOperation, RunsWhenAnotherCallIsChosen) {
  FaultSeam seam{.failAt = 2, .error = EIO};
  EXPECT_EQ(run(seam), 0);
  EXPECT_EQ(seam.calls, 1u);
}

INSTANTIATE_TEST_SUITE_P(HostFs, FaultedOperation,
                         ::testing::Values(OperationCase{"Open", Operation::Open},
                                           OperationCase{"Create", Operation::Create},
                                           OperationCase{"Rename", Operation::Rename},
                                           OperationCase{"Remove", Operation::Remove},
                                           OperationCase{"List", Operation::List},
                                           OperationCase{"Kind", Operation::Kind},
                                           OperationCase{"CurrentDirectory",
                                                         Operation::CurrentDirectory}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaultSeam, FaultedDescriptorOperationsTouchNothing) {
  TempDir dir;
  writeFileBytes(dir / "A.TXT", "abcdef");
  FaultSeam seam;
  FileDescriptor fd;
  ASSERT_EQ(hostOpen(seam, dir / "A.TXT", HostAccess::ReadWrite, HostCreate::No, fd), 0);

  const std::uint8_t bytes[] = {'x', 'y'};
  // Starts at a wrong value, so the 0 expected later proves the failed call set it.
  std::size_t put = 99;
  // Assigning a whole seam resets the fields not named, so calls is carried over. After the open
  // it is 1, which puts the fault at call 2, the write.
  seam = {.failAt = seam.calls + 1, .error = ENOSPC, .calls = seam.calls};
  EXPECT_EQ(hostWriteAt(seam, fd.get(), 0, bytes, 2, put), ENOSPC);
  EXPECT_EQ(put, 0u);
  seam.failAt = seam.calls + 1;
  EXPECT_EQ(hostTruncate(seam, fd.get(), 0), ENOSPC);
  // Covers both failures above: the write would have left "xycdef" and the truncation an empty
  // file.
  EXPECT_EQ(readFileBytes(dir / "A.TXT"), "abcdef");

  std::uint8_t buffer[8];
  std::size_t got = 99;
  seam.failAt = seam.calls + 1;
  EXPECT_EQ(hostReadAt(seam, fd.get(), 0, buffer, sizeof buffer, got), ENOSPC);
  EXPECT_EQ(got, 0u);

  // Owner, permissions and lock stay as they were.
  struct stat before {};
  ASSERT_EQ(::fstat(fd.get(), &before), 0);
  seam.failAt = seam.calls + 1;
  EXPECT_EQ(hostSetOwner(seam, fd.get(), -1, 0), ENOSPC);
  seam.failAt = seam.calls + 1;
  EXPECT_EQ(hostSetPermissions(seam, fd.get(), 0600), ENOSPC);
  struct stat after {};
  ASSERT_EQ(::fstat(fd.get(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_gid, before.st_gid);
  seam.failAt = seam.calls + 1;
  EXPECT_EQ(hostLockExclusive(seam, fd.get()), ENOSPC);
  // Starts true, so the false expected below must come from the failed query.
  bool held = true;
  seam.failAt = seam.calls + 1;
  EXPECT_EQ(hostLockHeld(seam, fd.get(), held), ENOSPC);
  EXPECT_FALSE(held);
  FileDescriptor other;
  seam.failAt = 0;
  ASSERT_EQ(hostOpen(seam, dir / "A.TXT", HostAccess::Write, HostCreate::No, other), 0);
  // Locked while fd is still open, since closing fd first could release a wrongly taken lock and
  // hide it.
  EXPECT_EQ(hostLockExclusive(seam, other.get()), 0) << "the failed lock took nothing";
  EXPECT_EQ(hostClose(seam, fd), 0);
}

}  // namespace
