#include "host/work_lock.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

bool isRefusal(HostError error) {
  return error.code == ELOOP || error.code == EMLINK || error.code == EISDIR;
}

// A new lock file belongs where the directory does, so that its owner and every user who may
// write the directory may open it for writing, and nobody else. A failure leaves it its
// maker's alone: other runs then go on without the lock, and nothing is lost.
void shareLockFile(FaultSeam& seam, int fd, const HostFacts& lock, const HostFacts& directory) {
  const int owner = hostEffectiveUser() == 0 && lock.owner != directory.owner
                        ? static_cast<int>(directory.owner)
                        : -1;
  const int group = lock.group != directory.group ? static_cast<int>(directory.group) : -1;
  bool grouped = lock.group == directory.group;
  if (owner != -1 || group != -1) {
    const bool given = !hostSetOwner(seam, fd, owner, group);
    grouped = grouped || (given && group != -1);
  }
  unsigned permissions = 0600;
  if (grouped && (directory.permissions & 0020) != 0) permissions |= 0060;
  if ((directory.permissions & 0002) != 0) permissions |= 0006;
  if (permissions != lock.permissions) hostSetPermissions(seam, fd, permissions);
}

// The lock file open for writing, made when missing; the state when it cannot be had.
WorkLock openLockFile(FaultSeam& seam, std::string_view lockName, WorkDirectory& work) {
  const HostName name(work.directory.get(), std::string(lockName));
  // Two runs may make it at once: the one that finds it made opens it instead.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HostFacts found;
    if ((work.error = hostLook(seam, name, found, HostLinks::Refuse))) return WorkLock::Unlockable;
    if ((work.error = notAPlainFile(found))) return WorkLock::Refused;
    HostFacts opened;
    const HostCreate create = found.kind == HostEntry::Missing ? HostCreate::New : HostCreate::No;
    work.error = hostOpen(seam, name, HostAccess::Write, create, work.lock, HostLinks::Refuse, 0600,
                          &opened);
    if (work.error.code == EEXIST) continue;
    if (isRefusal(work.error)) return WorkLock::Refused;
    if (work.error) return WorkLock::Unlockable;
    if (create == HostCreate::New) shareLockFile(seam, work.lock.get(), opened, work.facts);
    return WorkLock::Taken;
  }
  return WorkLock::Unlockable;
}

}  // namespace

void openWorkDirectory(FaultSeam& seam, WorkDirectory& work) {
  work.lock.reset();
  work.state = WorkLock::NotOpened;
  if ((work.error = hostOpenDirectory(seam, ".", work.directory))) return;
  if ((work.error = hostLook(seam, HostName(work.directory.get(), "."), work.facts))) {
    work.directory.reset();
    return;
  }
  work.state = WorkLock::Unlockable;
}

void lockWorkDirectory(FaultSeam& seam, std::string_view lockName, WorkDirectory& work) {
  openWorkDirectory(seam, work);
  if (work.state == WorkLock::NotOpened) return;
  work.state = openLockFile(seam, lockName, work);
  if (work.state != WorkLock::Taken) {
    work.lock.reset();
    return;
  }
  const HostError locked = hostLockExclusive(seam, work.lock.get());
  if (!locked) return;
  work.error = locked;
  work.lock.reset();
  if (locked.code == EWOULDBLOCK) {
    work.directory.reset();
    work.state = WorkLock::HeldByAnother;
    return;
  }
  // A file system without locks (ENOLCK and the like) must not keep a run from its work.
  work.state = WorkLock::Unlockable;
}

LockSeen lookAtWorkLock(FaultSeam& seam, std::string_view lockName, const WorkDirectory& work,
                        HostError& error) {
  const HostName name(work.directory.get(), std::string(lockName));
  HostFacts found;
  if ((error = hostLook(seam, name, found, HostLinks::Refuse))) return LockSeen::Unknown;
  if ((error = notAPlainFile(found))) return LockSeen::Refused;
  if (found.kind == HostEntry::Missing) return LockSeen::Absent;
  // Read only: whoever may read it can ask, and the look takes nothing.
  FileDescriptor fd;
  if ((error = hostOpen(seam, name, HostAccess::Read, HostCreate::No, fd, HostLinks::Refuse))) {
    return isRefusal(error) ? LockSeen::Refused : LockSeen::Unknown;
  }
  bool held = false;
  error = hostLockHeld(seam, fd.get(), held);
  hostClose(seam, fd);
  if (error) return LockSeen::Unknown;
  return held ? LockSeen::Held : LockSeen::Free;
}

std::string workDirectoryName() {
  char name[PATH_MAX];
  return ::getcwd(name, sizeof name) != nullptr ? std::string(name) : std::string(".");
}
