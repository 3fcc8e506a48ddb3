#include "host/work_lock.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "host/host_fs.h"

WorkLock lockWorkDirectory(FaultSeam& seam, FileDescriptor& directory, HostError& error) {
  error = hostOpenDirectory(seam, ".", directory);
  if (error) return WorkLock::NotOpened;
  const HostError locked = hostLockExclusive(seam, directory.get());
  if (!locked) return WorkLock::Taken;
  if (locked.code == EWOULDBLOCK) {
    directory.reset();
    return WorkLock::HeldByAnother;
  }
  // A file system without locks (ENOLCK and the like) must not keep a run from its work.
  return WorkLock::Unlockable;
}

std::string workDirectoryName() {
  char name[PATH_MAX];
  return ::getcwd(name, sizeof name) != nullptr ? std::string(name) : std::string(".");
}
