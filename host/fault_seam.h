#pragma once

#include <cstdint>

#include "host/host_error.h"

// Lets a test make one chosen host file operation fail with a chosen errno.
// Every host file operation of host_fs.h counts itself here first.
struct FaultSeam {
  std::uint64_t failAt = 0;  // 1-based number of the operation to fail; 0 fails none
  int error = 0;             // the errno that operation reports instead of running
  std::uint64_t calls = 0;   // host file operations counted so far
};

// Counts one host file operation; returns the error to report in its place, or none to run it.
HostError injectedFault(FaultSeam& seam);
