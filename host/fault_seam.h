#pragma once

#include <cstdint>
#include <vector>

#include "host/host_error.h"

// The kinds of host operation the seam counts, so that a test can see which ones a run
// makes and which one it made fail.
enum class HostCall : std::uint8_t {
  Open,
  Close,
  Read,
  Write,
  Length,
  Truncate,
  SetOwner,
  SetPermissions,
  Look,  // what stands at a name
  List,
  Rename,
  Remove,
  CurrentDirectory,
  OpenDirectory,
  Lock,
  LockTest,  // whether another holds the lock, taking nothing
  DirectoryWritable,
  FreeBytes,
  StreamWrite,  // the screen's stream to a redirected standard output
};

// The kind's name in a trace: "open", "stream-write" and the like.
const char* hostCallName(HostCall call);

// Lets a test make one chosen host operation fail with a chosen errno, or meet a signal.
// Every host file operation of host_fs.h counts itself here first, and so does a write of
// the standard output's stream.
struct FaultSeam {
  std::uint64_t failAt = 0;  // 1-based number of the operation to fail; 0 fails none
  int error = 0;             // the errno that operation reports instead of running
  // Instead of failing it, the run sends itself this signal just before that operation,
  // which then runs: a kill or a stop at a moment a test chooses, without a race.
  int signal = 0;
  std::uint64_t calls = 0;   // host operations counted so far
  bool tracing = false;      // record the kind of every call in `trace`
  std::vector<HostCall> trace = {};
};

// Counts one host operation; returns the error to report in its place, or none to run it.
HostError injectedFault(FaultSeam& seam, HostCall call);
