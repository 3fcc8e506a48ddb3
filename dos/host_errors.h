#pragma once

#include "dos/failures.h"
#include "host/host_error.h"

// The one table that turns a host errno into a failure number, by what was being done.
enum class HostStep {
  OpenForReading,  // a text file opened for reading
  OpenForWriting,  // a text file opened for writing (created or emptied)
  OpenForAppend,   // a text file opened for appending
  OpenBinary,      // the user file
  Create,          // a missing file being created
  Read,
  Write,
  Close,
  Resolve,       // looking up the directories of a path
  Housekeeping,  // a move or deletion of the housekeeping that did not take effect
};

// A HostError that is none gives Failure::None.
Failure failureForHostError(HostStep step, HostError error);
