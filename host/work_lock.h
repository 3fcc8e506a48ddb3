#pragma once

#include <string>

#include "host/fault_seam.h"
#include "host/file_descriptor.h"
#include "host/host_error.h"

// One run per work directory: the run holds an exclusive lock on the directory itself (no
// file of its own appears there), through the descriptor that opened it, until that goes.
enum class WorkLock {
  Taken,          // the directory is open and locked
  HeldByAnother,  // another run holds it; nothing is held
  Unlockable,     // open, but its file system takes no lock: the run goes on without one
  NotOpened,      // the directory itself cannot be opened: `error` says why
};

// Opens the working directory and locks it without waiting, both through the host file
// layer. `directory` holds the descriptor and with it the lock.
WorkLock lockWorkDirectory(FaultSeam& seam, FileDescriptor& directory, HostError& error);

// The working directory as the host names it, for telling the user which one is in use.
std::string workDirectoryName();
