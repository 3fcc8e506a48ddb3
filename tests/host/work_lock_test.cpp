#include "host/work_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/failure_values.h"
#include "support/temp_dir.h"

namespace {

struct InDirectory {
  int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  explicit InDirectory(const std::string& path) { EXPECT_EQ(::chdir(path.c_str()), 0); }
  ~InDirectory() {
    EXPECT_EQ(::fchdir(saved), 0);
    ::close(saved);
  }
};

// The lock is held by the descriptor that took it: a second open of the directory is told
// another holds it, until the holder lets it go.
TEST(WorkLock, HeldByItsDescriptorUntilItGoes) {
  TempDir dir;
  InDirectory here(dir.path);
  FaultSeam seam;
  FileDescriptor first;
  HostError error;
  ASSERT_EQ(lockWorkDirectory(seam, first, error), WorkLock::Taken);
  EXPECT_TRUE(first);
  EXPECT_EQ(seam.calls, 2u) << "the open and the lock both count on the seam";

  FileDescriptor second;
  EXPECT_EQ(lockWorkDirectory(seam, second, error), WorkLock::HeldByAnother);
  EXPECT_FALSE(second);
  first.reset();
  EXPECT_EQ(lockWorkDirectory(seam, second, error), WorkLock::Taken);
}

// A directory that cannot be opened says why; a lock the file system refuses leaves the
// directory held all the same, for the run to go on without the lock.
TEST(WorkLock, FailedOpenAndFailedLock) {
  TempDir dir;
  InDirectory here(dir.path);
  FileDescriptor held;
  HostError error;
  FaultSeam seam{.failAt = 1, .error = EACCES};
  EXPECT_EQ(lockWorkDirectory(seam, held, error), WorkLock::NotOpened);
  EXPECT_EQ(error, EACCES);
  EXPECT_FALSE(held);

  seam = {.failAt = 2, .error = ENOLCK};
  EXPECT_EQ(lockWorkDirectory(seam, held, error), WorkLock::Unlockable);
  EXPECT_TRUE(held);
}

}  // namespace
