#include "host/work_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

WorkLock lockWorkDirectory(int& fd) {
  fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return WorkLock::NotAvailable;
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return WorkLock::Taken;
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  fd = -1;
  return held ? WorkLock::HeldByAnother : WorkLock::NotAvailable;
}

std::string workDirectoryName() {
  char name[PATH_MAX];
  return ::getcwd(name, sizeof name) != nullptr ? std::string(name) : std::string(".");
}
