#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/fault_seam.h"
#include "host/file_descriptor.h"
#include "host/host_error.h"

// The host file operations the DOS layer stands on. Each returns a HostError (none on success),
// never throws, and counts itself on the fault seam first.

// A host file or directory as the calls below name it: `path` relative to the open directory
// `at` (openat and its kin), so that a directory held open is never looked up again by its
// name; a plain host path is relative to the process's working directory, or absolute.
struct HostName {
  int at = AT_FDCWD;
  std::string path;
  HostName() = default;
  HostName(std::string hostPath) : path(std::move(hostPath)) {}  // NOLINT: a plain path is one
  HostName(const char* hostPath) : path(hostPath) {}             // NOLINT
  HostName(int directory, std::string below) : at(directory), path(std::move(below)) {}
};

enum class HostAccess { Read, Write, ReadWrite };

// Whether an open may make the file: never, or only as a new file, where nothing stands at
// the name yet (O_CREAT | O_EXCL), so that nothing found there is ever taken for it.
enum class HostCreate { No, New };

// Whether a call may go through a symbolic link in the last part of its name. An open that
// refuses links is for a file the run writes: it refuses a second hard link as well.
enum class HostLinks { Follow, Refuse };

enum class HostEntry { Missing, File, Directory, Link, Other };

// What the host knows of a file or directory: what it is, whose, and which one.
struct HostFacts {
  HostEntry kind = HostEntry::Missing;
  unsigned permissions = 0;  // the mode's permission bits (07777)
  std::uint64_t links = 0;   // how many names it has
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  unsigned owner = 0;
  unsigned group = 0;
};

// Whether two sets of facts are of one file: the same device and inode.
bool sameFile(const HostFacts& one, const HostFacts& other);
// The error that refuses what stands at a name where only a plain file of one name will do:
// ELOOP for a symbolic link, EISDIR for a directory, kNotARegularFile for a FIFO, a socket or
// a device, EMLINK for a file with a second name; none for such a file or for nothing there.
HostError notAPlainFile(const HostFacts& found);

// Opens an existing file, or with HostCreate::New makes a new one with `createMode` less
// the umask (EEXIST when anything stands at the name). Only a regular file opens: anything
// else (a FIFO, a socket, a device) is refused with EACCES without blocking, a directory
// with EISDIR; with HostLinks::Refuse a symbolic link with ELOOP, and a file with another
// name besides this one (a hard link) with EMLINK, before anything can be written to it.
// `facts`, when given, gets the facts of the file opened.
HostError hostOpen(FaultSeam& seam, const HostName& name, HostAccess access, HostCreate create,
                   FileDescriptor& fd, HostLinks links = HostLinks::Follow,
                   unsigned createMode = 0666, HostFacts* facts = nullptr);
// Closes what `fd` holds; it holds nothing afterwards, even when the close reports an error.
HostError hostClose(FaultSeam& seam, FileDescriptor& fd);
// Reads up to `want` bytes at `offset`; `got` is short only at the end of the file.
HostError hostReadAt(FaultSeam& seam, int fd, std::int64_t offset, std::uint8_t* buffer,
                     std::size_t want, std::size_t& got);
// Writes all `count` bytes at `offset`; `put` says how many reached the file before an error.
HostError hostWriteAt(FaultSeam& seam, int fd, std::int64_t offset, const std::uint8_t* bytes,
                      std::size_t count, std::size_t& put);
HostError hostLength(FaultSeam& seam, int fd, std::int64_t& length);
HostError hostTruncate(FaultSeam& seam, int fd, std::int64_t length);
// Gives an open file another owner and group; -1 keeps either as it is.
HostError hostSetOwner(FaultSeam& seam, int fd, int owner, int group);
// Sets an open file's permission bits, the umask aside.
HostError hostSetPermissions(FaultSeam& seam, int fd, unsigned permissions);

// What stands at a name: with HostLinks::Refuse a symbolic link is a Link, never followed.
// Nothing there (or a part on the way that is no directory) is a Missing entry, no error.
HostError hostLook(FaultSeam& seam, const HostName& name, HostFacts& facts,
                   HostLinks links = HostLinks::Follow);
// The names in a directory, "." and ".." left out.
HostError hostListDirectory(FaultSeam& seam, const HostName& directory,
                            std::vector<std::string>& names);
// Renames, replacing an existing target as rename(2) does.
HostError hostRename(FaultSeam& seam, const HostName& from, const HostName& to);
HostError hostRemove(FaultSeam& seam, const HostName& name);
HostError hostCurrentDirectory(FaultSeam& seam, std::string& path);

// Opens a directory itself, for reading its entries and for locking it.
HostError hostOpenDirectory(FaultSeam& seam, const HostName& name, FileDescriptor& fd);
// A write lock on the whole of a file open for writing, without waiting: EWOULDBLOCK when
// another open of it holds a lock. It belongs to the open, not to the process, and lasts
// until the last descriptor of that open is closed.
HostError hostLockExclusive(FaultSeam& seam, int fd);
// Whether another open of the file holds a lock that would keep hostLockExclusive from it;
// the file may be open for reading only, and nothing is taken.
HostError hostLockHeld(FaultSeam& seam, int fd, bool& held);

// Whether this process may create files in a directory, as the kernel would decide now.
HostError hostDirectoryWritable(FaultSeam& seam, const HostName& directory);
// The bytes an unprivileged process can still write on the file system holding a directory;
// `files`, when given, gets how many more files it can still make there, kNoFileLimit when
// the file system counts none.
constexpr std::uint64_t kNoFileLimit = ~std::uint64_t{0};
HostError hostFreeBytes(FaultSeam& seam, const HostName& directory, std::uint64_t& bytes,
                        std::uint64_t* files = nullptr);

// The user and group the process acts as, and the permission bits it keeps from new files
// (its umask).
unsigned hostEffectiveUser();
unsigned hostEffectiveGroup();
unsigned hostCreationMask();
