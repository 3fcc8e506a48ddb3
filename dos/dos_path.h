#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/failures.h"
#include "host/fault_seam.h"
#include "host/host_fs.h"

// DOS paths over the host file system: drive letters mapped to host directories,
// 8.3 upper-case names, and the path form every open goes through.

// Host directory of each drive letter A..Z; an empty entry is a drive that does not exist.
struct DriveMap {
  std::array<std::string, 26> roots;
};

// C: is "/" unless KELPAIR_DRIVE_C says otherwise; KELPAIR_DRIVE_<letter>=<dir> maps any drive.
DriveMap driveMapFromEnvironment(char** environment);

// The current drive and directory, taken from the host working directory.
struct DosCurrent {
  char drive = 'C';
  std::string directory;  // DOS form below the drive root, without leading or trailing backslash
  std::string hostDirectory;  // the host working directory itself
  // The working directory as the run holds it open: paths in it are looked up below this
  // descriptor, never by the directory's name again. -1: looked up by `hostDirectory`.
  int heldDirectory = -1;
  // A part of the working directory's host name that holds a byte no DOS path can (a
  // backslash would split it in two): a relative path cannot start from there. Empty when
  // every part can be named.
  std::string unnameable = {};
};

// Finds the mapped drive whose root is the longest prefix of the working directory.
// When none covers it (or it cannot be had), it is the root of the last drive letter
// that is not mapped, so C:\ and the other drives keep their roots.
HostError currentDosLocation(FaultSeam& seam, const DriveMap& drives, DosCurrent& current);

// A host name put into DOS form: its code page 437 characters, upper case, the 8.3 cut. A
// name with a character code page 437 lacks keeps its bytes (ASCII letters upper-cased).
std::string dosFormOfName(std::string_view name);

struct CompletedPath {
  Failure failure = Failure::None;  // or 64 / 68 as the path form gives them
  std::string why;                  // after a failure: which rule of the path form it breaks
  std::string path;  // "C:\DIR\NAME.EXT": drive, colon, absolute directory, upper case
  // Per part of `path`: the name as typed where the 8.3 cut shortened it or it holds bytes
  // beyond ASCII, else empty. Long host names that share their DOS form are told apart by
  // it, and a host name without a DOS form is found by it.
  std::vector<std::string> typedNames;
};

// The path form every open applies: upper case, drive, current directory, "." and "..",
// the 8.3 truncation, the bad bytes and the 129-byte limit.
CompletedPath completeDosPath(std::string_view path, const DriveMap& drives,
                              const DosCurrent& current);

// What the last part of a path names. A file is found by its own whole name only, letter
// case aside, never by an 8.3 form that only looks alike (TWINREP.LST is not TWINREP.LST.1);
// a directory may also be found by its DOS form, as every directory on the way may.
enum class PathTarget { File, Directory };

struct ResolvedPath {
  // None, 76 for a missing directory, 68 for a missing drive, or the failure of a host
  // error met on the way (failureForHostError).
  Failure failure = Failure::None;
  // The matched host entry, or the DOS name to create in its directory. After a failure,
  // the host path as far as it was found and the rest as named.
  std::string hostPath;
  HostName name;        // the same for the host calls: below the held working directory, if in it
  bool exists = false;  // a host entry matched the last part
  // What it is: for a file, the entry at that name itself (a Link is not followed), whose
  // it is and how many names it has.
  HostFacts entry;
  // A directory not found because two or more entries of its parent share its DOS form and
  // none is its whole name: their host paths, in sorted order.
  std::vector<std::string> alike;
  // After a failure: what the host reported (ENOENT for a missing directory, ENOTDIR for a
  // part that is not one); none for a drive that is not mapped.
  HostError error;
};

// Walks the parts of a completed path through the host directories, from the drive root or
// from the working directory when the path goes through the current directory's parts.
// Each part is its whole name (the name as typed, in `typedNames`, when the cut shortened
// it or it holds bytes beyond ASCII; else the part itself), byte for byte first, then in
// any letter case; a directory may also be the one entry of its DOS form. A missing last
// part is named by its DOS form, in UTF-8.
ResolvedPath resolveDosPath(FaultSeam& seam, const std::string& completed, const DriveMap& drives,
                            const DosCurrent& current, PathTarget target,
                            const std::vector<std::string>& typedNames = {});

// What an open needs of its path, from one call: the completed DOS path, which names the
// file, and the host entry it resolves to.
struct OpenPath {
  Failure failure = Failure::None;  // or the failure of completing or resolving the path
  std::string dosPath;              // as completeDosPath gives it; empty when that fails
  // As resolveDosPath gives it, also when it fails. When the path cannot be completed, the
  // host path a name in the working directory stands for, and `why`.
  std::string hostPath;
  std::string why;
  HostName hostName;  // where the host calls find it
  bool exists = false;
  HostFacts entry;  // as resolveDosPath gives them
  HostError error;  // as resolveDosPath gives it
};

// Whether a host entry's name is a file's DOS name, letter case aside, as the look-up of a
// file matches it: the entries of a directory that one file name finds.
bool isNameOfFile(const std::string& hostName, std::string_view dosName);

OpenPath resolveOpenPath(FaultSeam& seam, std::string_view path, const DriveMap& drives,
                         const DosCurrent& current);
