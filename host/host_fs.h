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

// Whether a call may go through a symbolic link in the last part of its name. An open that
// refuses links is for a file the run writes: it refuses a second hard link as well.
enum class HostLinks { Follow, Refuse };

// Opens an existing file, or creates it when `create` is set, with `createMode` less the
// umask. Only a regular file opens: anything else (a FIFO, a socket, a device) is refused
// with EACCES without blocking, a directory with EISDIR; with HostLinks::Refuse a symbolic
// link with ELOOP, and a file with another name besides this one (a hard link) with EMLINK,
// before anything can be written to it. `permissions`, when given, gets the file's
// permission bits.
HostError hostOpen(FaultSeam& seam, const HostName& name, HostAccess access, bool create,
                   FileDescriptor& fd, HostLinks links = HostLinks::Follow,
                   unsigned createMode = 0666, unsigned* permissions = nullptr);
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

enum class HostEntry { Missing, File, Directory, Link, Other };
// What stands at a name: with HostLinks::Refuse a symbolic link is a Link, never followed.
// `linkCount`, when given, gets how many names the entry has.
HostError hostEntryKind(FaultSeam& seam, const HostName& name, HostEntry& kind,
                        HostLinks links = HostLinks::Follow, std::uint64_t* linkCount = nullptr);
// The names in a directory, "." and ".." left out.
HostError hostListDirectory(FaultSeam& seam, const HostName& directory,
                            std::vector<std::string>& names);
// Renames, replacing an existing target as rename(2) does.
HostError hostRename(FaultSeam& seam, const HostName& from, const HostName& to);
HostError hostRemove(FaultSeam& seam, const HostName& name);
HostError hostCurrentDirectory(FaultSeam& seam, std::string& path);

// Opens a directory itself, for reading its entries and for locking it.
HostError hostOpenDirectory(FaultSeam& seam, const HostName& name, FileDescriptor& fd);
// An exclusive lock on an open file or directory, without waiting: EWOULDBLOCK when another
// open of it holds one. It lasts until the last descriptor of that open is closed.
HostError hostLockExclusive(FaultSeam& seam, int fd);
// Lets go of that lock; the descriptor stays open.
HostError hostUnlock(FaultSeam& seam, int fd);

// Whether this process may create files in a directory, as the kernel would decide now.
HostError hostDirectoryWritable(FaultSeam& seam, const HostName& directory);
// The bytes an unprivileged process can still write on the file system holding a directory;
// `files`, when given, gets how many more files it can still make there, kNoFileLimit when
// the file system counts none.
constexpr std::uint64_t kNoFileLimit = ~std::uint64_t{0};
HostError hostFreeBytes(FaultSeam& seam, const HostName& directory, std::uint64_t& bytes,
                        std::uint64_t* files = nullptr);
