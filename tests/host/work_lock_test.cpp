#include "host/work_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/failure_values.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kLockName = "KELPAIR.LCK";

struct InDirectory {
  int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  explicit InDirectory(const std::string& path) { EXPECT_EQ(::chdir(path.c_str()), 0); }
  ~InDirectory() {
    EXPECT_EQ(::fchdir(saved), 0);
    ::close(saved);
  }
};

// The lock is held by the open of the lock file that took it: a second run is told another
// holds it, until the holder lets it go. The file is made once and stays.
TEST(WorkLock, HeldByItsOpenUntilItGoes) {
  TempDir dir;
  InDirectory here(dir.path);
  FaultSeam seam;
  WorkDirectory first;
  lockWorkDirectory(seam, kLockName, first);
  ASSERT_EQ(first.state, WorkLock::Taken);
  EXPECT_TRUE(first.directory);
  EXPECT_TRUE(first.lock);
  EXPECT_TRUE(fileExists(dir / kLockName));

  WorkDirectory second;
  lockWorkDirectory(seam, kLockName, second);
  EXPECT_EQ(second.state, WorkLock::HeldByAnother);
  EXPECT_FALSE(second.directory);
  EXPECT_FALSE(second.lock);
  HostError error;
  WorkDirectory looking;
  openWorkDirectory(seam, looking);
  EXPECT_EQ(lookAtWorkLock(seam, kLockName, looking, error), LockSeen::Held);

  first = WorkDirectory{};
  EXPECT_EQ(lookAtWorkLock(seam, kLockName, looking, error), LockSeen::Free);
  ::unlink((dir / kLockName).c_str());
  EXPECT_EQ(lookAtWorkLock(seam, kLockName, looking, error), LockSeen::Absent);
  lockWorkDirectory(seam, kLockName, second);
  EXPECT_EQ(second.state, WorkLock::Taken);
  EXPECT_TRUE(fileExists(dir / kLockName));
}

// A lock on the directory itself, which any reader of it can take, keeps no run out.
TEST(WorkLock, ALockOnTheDirectoryItselfBlocksNothing) {
  TempDir dir;
  InDirectory here(dir.path);
  const int reader = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
  FaultSeam seam;
  WorkDirectory work;
  lockWorkDirectory(seam, kLockName, work);
  EXPECT_EQ(work.state, WorkLock::Taken);
  ::close(reader);
}

// Only a plain file of one name is locked: anything else at the name stops the run rather
// than let two runs lock two files, and it is left as it is.
TEST(WorkLock, SomethingElseAtTheNameIsRefused) {
  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"link", ELOOP}, {"directory", EISDIR}, {"fifo", kNotARegularFile}, {"second name", EMLINK}};
  for (const Case& c : cases) {
    TempDir dir;
    InDirectory here(dir.path);
    const std::string lock = dir / kLockName;
    const std::string name = c.name;
    if (name == "link") {
      writeFileBytes(dir / "target", "");
      ASSERT_EQ(::symlink((dir / "target").c_str(), lock.c_str()), 0);
    } else if (name == "directory") {
      makeDirectories(lock);
    } else if (name == "fifo") {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    } else {
      writeFileBytes(dir / "first", "");
      ASSERT_EQ(::link((dir / "first").c_str(), lock.c_str()), 0);
    }
    FaultSeam seam;
    WorkDirectory work;
    lockWorkDirectory(seam, kLockName, work);
    EXPECT_EQ(work.state, WorkLock::Refused) << c.name;
    EXPECT_EQ(work.error, c.error) << c.name;
    EXPECT_TRUE(work.directory) << c.name;
    EXPECT_FALSE(work.lock) << c.name;
    HostError error;
    EXPECT_EQ(lookAtWorkLock(seam, kLockName, work, error), LockSeen::Refused) << c.name;
  }
}

// A new lock file may be opened for writing by whoever may write the directory, and by
// nobody else.
TEST(WorkLock, ANewLockFileIsSharedAsTheDirectoryIs) {
  struct Case {
    mode_t directory;
    unsigned lock;
  } cases[] = {{0755, 0600}, {0775, 0660}, {01777, 0666}, {0757, 0606}, {0700, 0600}};
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), c.directory), 0);
    InDirectory here(dir.path);
    FaultSeam seam;
    WorkDirectory work;
    lockWorkDirectory(seam, kLockName, work);
    ASSERT_EQ(work.state, WorkLock::Taken);
    struct stat info {};
    ASSERT_EQ(::stat((dir / kLockName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.lock) << std::oct << c.directory;
  }
}

// A directory that cannot be opened says why; a lock the file system refuses, or a lock file
// this user may not have, leaves the directory held all the same, for the run to go on
// without the lock.
TEST(WorkLock, FailedOpenAndFailedLock) {
  TempDir dir;
  InDirectory here(dir.path);
  WorkDirectory work;
  FaultSeam seam{.failAt = 1, .error = EACCES};
  lockWorkDirectory(seam, kLockName, work);
  EXPECT_EQ(work.state, WorkLock::NotOpened);
  EXPECT_EQ(work.error, EACCES);
  EXPECT_FALSE(work.directory);

  // The directory opened and looked at, the lock file looked for, made, then locked.
  for (std::uint64_t call = 3; call <= 5; ++call) {
    seam = {.failAt = call, .error = call == 5 ? ENOLCK : EACCES};
    work = WorkDirectory{};
    lockWorkDirectory(seam, kLockName, work);
    EXPECT_EQ(work.state, WorkLock::Unlockable) << call;
    EXPECT_TRUE(work.directory) << call;
    EXPECT_FALSE(work.lock) << call;
    ::unlink((dir / kLockName).c_str());
  }
}

}  // namespace
