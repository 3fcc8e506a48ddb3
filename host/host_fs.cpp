#include "host/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "host/retry_after_signal.h"

namespace {

// A zero errno after a failed call would read as success; report a plain I/O error instead.
HostError lastError() {
  // errno must still be the failed call's own, so callers take this value before a cleanup or a
  // second look can overwrite it.
  return HostError{errno != 0 ? errno : EIO};
}

HostEntry entryOf(mode_t mode) {
  if (S_ISREG(mode)) return HostEntry::File;
  if (S_ISDIR(mode)) return HostEntry::Directory;
  if (S_ISLNK(mode)) return HostEntry::Link;
  return HostEntry::Other;
}

// A directory itself, opened for reading its entries and for naming files below it.
FileDescriptor openDirectoryAt(const HostName& name) {
  return FileDescriptor(retryAfterSignal(
      [&] { return ::openat(name.at, name.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

HostFacts factsOf(const struct stat& info) {
  HostFacts facts;
  facts.kind = entryOf(info.st_mode);
  facts.permissions = static_cast<unsigned>(info.st_mode & 07777);
  facts.links = static_cast<std::uint64_t>(info.st_nlink);
  facts.device = static_cast<std::uint64_t>(info.st_dev);
  facts.inode = static_cast<std::uint64_t>(info.st_ino);
  facts.owner = static_cast<unsigned>(info.st_uid);
  facts.group = static_cast<unsigned>(info.st_gid);
  return facts;
}

}  // namespace

bool sameFile(const HostFacts& one, const HostFacts& other) {
  return one.device == other.device && one.inode == other.inode;
}

HostError notAPlainFile(const HostFacts& found) {
  switch (found.kind) {
    case HostEntry::Link:
      return HostError{ELOOP};
    case HostEntry::Directory:
      return HostError{EISDIR};
    case HostEntry::Other:
      return HostError{kNotARegularFile};
    case HostEntry::File:
      return found.links > 1 ? HostError{EMLINK} : HostError{};
    case HostEntry::Missing:
      break;
  }
  return {};
}

HostError hostOpen(FaultSeam& seam, const HostName& name, HostAccess access, HostCreate create,
                   FileDescriptor& fd, HostLinks links, unsigned createMode, HostFacts* facts) {
  fd.reset();
  if (HostError fault = injectedFault(seam, HostCall::Open)) return fault;
  // Non-blocking, so that a FIFO without a writer or a device cannot hold the open; a regular
  // file reads and writes the same either way.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (access) {
    case HostAccess::Read:
      flags |= O_RDONLY;
      break;
    case HostAccess::Write:
      flags |= O_WRONLY;
      break;
    case HostAccess::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  if (create == HostCreate::New) flags |= O_CREAT | O_EXCL;
  if (links == HostLinks::Refuse) flags |= O_NOFOLLOW;
  FileDescriptor opened(retryAfterSignal([&] {
    return ::openat(name.at, name.path.c_str(), flags, static_cast<mode_t>(createMode));
  }));
  struct stat info;
  if (!opened) {
    HostError error = lastError();
    // A FIFO without a reader, or a socket, refuses a non-blocking open for writing.
    if (error.code == ENXIO && ::fstatat(name.at, name.path.c_str(), &info, 0) == 0 &&
        !S_ISREG(info.st_mode)) {
      return HostError{EACCES};
    }
    return error;
  }
  // Linux lets a directory be opened for reading (only), where a DOS file open never takes one.
  // A second name of the file could be another user's: writing it would write theirs.
  const HostError error = ::fstat(opened.get(), &info) != 0                 ? lastError()
                          : S_ISDIR(info.st_mode)                           ? HostError{EISDIR}
                          : !S_ISREG(info.st_mode)                          ? HostError{EACCES}
                          : links == HostLinks::Refuse && info.st_nlink > 1 ? HostError{EMLINK}
                                                                            : HostError{};
  if (error) return error;
  if (facts != nullptr) *facts = factsOf(info);
  fd = std::move(opened);
  return {};
}

HostError hostClose(FaultSeam& seam, FileDescriptor& fd) {
  // A close that is made to fail still lets the descriptor go, as a real one does on Linux.
  const HostError fault = injectedFault(seam, HostCall::Close);
  const int raw = fd.release();
  // An fd that held nothing closes without error unless a fault is injected. With a fault, the
  // real close's own result is dropped.
  if (raw < 0 || fault) {
    if (raw >= 0) ::close(raw);
    return fault;
  }
  // On Linux the descriptor is gone even when close reports EINTR; retrying could close another.
  if (::close(raw) != 0 && errno != EINTR) return lastError();
  return {};
}

HostError hostReadAt(FaultSeam& seam, int fd, std::int64_t offset, std::uint8_t* buffer,
                     std::size_t want, std::size_t& got) {
  got = 0;
  if (HostError fault = injectedFault(seam, HostCall::Read)) return fault;
  while (got < want) {
    std::size_t chunk = want - got;
    if (chunk > SSIZE_MAX) chunk = SSIZE_MAX;
    const ssize_t n = retryAfterSignal(
        [&] { return ::pread(fd, buffer + got, chunk, static_cast<off_t>(offset + got)); });
    if (n < 0) return lastError();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

HostError hostWriteAt(FaultSeam& seam, int fd, std::int64_t offset, const std::uint8_t* bytes,
                      std::size_t count, std::size_t& put) {
  put = 0;
  if (HostError fault = injectedFault(seam, HostCall::Write)) return fault;
  while (put < count) {
    std::size_t chunk = count - put;
    if (chunk > SSIZE_MAX) chunk = SSIZE_MAX;
    const ssize_t n = retryAfterSignal(
        [&] { return ::pwrite(fd, bytes + put, chunk, static_cast<off_t>(offset + put)); });
    if (n < 0) return lastError();
    // The file took nothing and said nothing: as good as full.
    if (n == 0) return HostError{ENOSPC};
    put += static_cast<std::size_t>(n);
  }
  return {};
}

HostError hostLength(FaultSeam& seam, int fd, std::int64_t& length) {
  length = 0;
  if (HostError fault = injectedFault(seam, HostCall::Length)) return fault;
  struct stat info;
  if (::fstat(fd, &info) != 0) return lastError();
  length = static_cast<std::int64_t>(info.st_size);
  return {};
}

HostError hostTruncate(FaultSeam& seam, int fd, std::int64_t length) {
  if (HostError fault = injectedFault(seam, HostCall::Truncate)) return fault;
  return retryAfterSignal([&] { return ::ftruncate(fd, static_cast<off_t>(length)); }) == 0
             ? HostError{}
             : lastError();
}

HostError hostLook(FaultSeam& seam, const HostName& name, HostFacts& facts, HostLinks links) {
  facts = HostFacts{};
  if (HostError fault = injectedFault(seam, HostCall::Look)) return fault;
  struct stat info;
  const int flags = links == HostLinks::Refuse ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(name.at, name.path.c_str(), &info, flags) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return lastError();
  }
  facts = factsOf(info);
  return {};
}

HostError hostListDirectory(FaultSeam& seam, const HostName& name,
                            std::vector<std::string>& names) {
  names.clear();
  if (HostError fault = injectedFault(seam, HostCall::List)) return fault;
  // Opened through `at`, so that a held directory ("." below it) is read without its name.
  FileDescriptor opened = openDirectoryAt(name);
  if (!opened) return lastError();
  DIR* directory = ::fdopendir(opened.get());
  if (directory == nullptr) return lastError();
  // The stream owns the descriptor now: closedir closes it.
  opened.release();
  HostError error;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      error = HostError{errno};
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  ::closedir(directory);
  if (error) names.clear();
  return error;
}

HostError hostRename(FaultSeam& seam, const HostName& from, const HostName& to) {
  if (HostError fault = injectedFault(seam, HostCall::Rename)) return fault;
  // A move between file systems fails with EXDEV; nothing is copied instead.
  return ::renameat(from.at, from.path.c_str(), to.at, to.path.c_str()) == 0 ? HostError{}
                                                                             : lastError();
}

HostError hostRemove(FaultSeam& seam, const HostName& name) {
  if (HostError fault = injectedFault(seam, HostCall::Remove)) return fault;
  // With flags of 0 a directory is refused, and a symbolic link is removed itself, not its target.
  return ::unlinkat(name.at, name.path.c_str(), 0) == 0 ? HostError{} : lastError();
}

HostError hostCurrentDirectory(FaultSeam& seam, std::string& path) {
  path.clear();
  if (HostError fault = injectedFault(seam, HostCall::CurrentDirectory)) return fault;
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      path = std::move(buffer);
      return {};
    }
    if (errno != ERANGE) return lastError();
    // A path of 300 characters needs 301 bytes: 256 fails with ERANGE, 512 succeeds, and the
    // resize above cuts the string back to 300.
    buffer.assign(buffer.size() * 2, '\0');
  }
}

HostError hostDirectoryWritable(FaultSeam& seam, const HostName& directory) {
  if (HostError fault = injectedFault(seam, HostCall::DirectoryWritable)) return fault;
  // A new file needs the directory both written and searched.
  return ::faccessat(directory.at, directory.path.c_str(), W_OK | X_OK, 0) == 0 ? HostError{}
                                                                                : lastError();
}

HostError hostFreeBytes(FaultSeam& seam, const HostName& directory, std::uint64_t& bytes,
                        std::uint64_t* files) {
  bytes = 0;
  if (HostError fault = injectedFault(seam, HostCall::FreeBytes)) return fault;
  const FileDescriptor opened = openDirectoryAt(directory);
  if (!opened) return lastError();
  struct statvfs info;
  if (retryAfterSignal([&] { return ::fstatvfs(opened.get(), &info); }) != 0) return lastError();
  bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  if (files != nullptr) *files = info.f_files == 0 ? kNoFileLimit : info.f_favail;
  return {};
}

HostError hostOpenDirectory(FaultSeam& seam, const HostName& name, FileDescriptor& fd) {
  fd.reset();
  if (HostError fault = injectedFault(seam, HostCall::OpenDirectory)) return fault;
  fd = openDirectoryAt(name);
  return fd ? HostError{} : lastError();
}

HostError hostSetOwner(FaultSeam& seam, int fd, int owner, int group) {
  if (HostError fault = injectedFault(seam, HostCall::SetOwner)) return fault;
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? HostError{}
                                                                                 : lastError();
}

HostError hostSetPermissions(FaultSeam& seam, int fd, unsigned permissions) {
  if (HostError fault = injectedFault(seam, HostCall::SetPermissions)) return fault;
  return ::fchmod(fd, static_cast<mode_t>(permissions)) == 0 ? HostError{} : lastError();
}

namespace {

// The whole file, from its first byte to whatever end it comes to have.
struct flock wholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

}  // namespace

HostError hostLockExclusive(FaultSeam& seam, int fd) {
  if (HostError fault = injectedFault(seam, HostCall::Lock)) return fault;
  // An open file description's lock, not the process's: a lock of this process's own
  // elsewhere, or of a child, never merges with it, and only a writer can take it.
  struct flock range = wholeFile(F_WRLCK);
  if (retryAfterSignal([&] { return ::fcntl(fd, F_OFD_SETLK, &range); }) == 0) return {};
  // Held by another: said as EAGAIN by some file systems, EACCES by others.
  if (errno == EAGAIN || errno == EACCES) return HostError{EWOULDBLOCK};
  return lastError();
}

HostError hostLockHeld(FaultSeam& seam, int fd, bool& held) {
  held = false;
  if (HostError fault = injectedFault(seam, HostCall::LockTest)) return fault;
  struct flock range = wholeFile(F_WRLCK);
  if (retryAfterSignal([&] { return ::fcntl(fd, F_OFD_GETLK, &range); }) != 0) return lastError();
  held = range.l_type != F_UNLCK;
  return {};
}

unsigned hostEffectiveUser() {
  return static_cast<unsigned>(::geteuid());
}

unsigned hostEffectiveGroup() {
  return static_cast<unsigned>(::getegid());
}

unsigned hostCreationMask() {
  // The one way to read the umask is to set it; the run is single-threaded.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}
