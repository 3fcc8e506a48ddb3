#pragma once

#include <string>
#include <string_view>

#include "host/fault_seam.h"
#include "host/file_descriptor.h"
#include "host/host_error.h"
#include "host/host_fs.h"

// One run per work directory: the run holds a write lock on a lock file of the directory,
// through a descriptor open for writing, until that goes. Only a user who may open the file
// for writing can take it, so a user who may only read the directory blocks no run. The
// file is never deleted: two runs that found two files would each lock their own.
enum class WorkLock {
  Taken,          // the directory is open and its lock file locked
  HeldByAnother,  // another run holds the lock; nothing is held
  Unlockable,     // open, but no lock to be had (a file system without locks, a lock file this
                  // user may not make or open): the run goes on without one
  Refused,        // open, but a link, a directory, a FIFO or a second name stands at the lock
                  // file's name: `error` says which
  NotOpened,      // the directory itself cannot be opened: `error` says why
};

struct WorkDirectory {
  FileDescriptor directory;  // the working directory itself, held open
  FileDescriptor lock;       // its lock file, open for writing, holding the lock
  HostFacts facts;           // the directory's, as it was opened
  WorkLock state = WorkLock::NotOpened;
  HostError error;  // why the lock is not Taken
};

// Opens the working directory and locks it without waiting, through the host file layer:
// the lock file `lockName` in it is made when missing, owned and shared so that every user
// who may write the directory can open it for writing.
void lockWorkDirectory(FaultSeam& seam, std::string_view lockName, WorkDirectory& work);

// For a look that changes nothing: opens the directory alone, takes no lock, makes no file.
void openWorkDirectory(FaultSeam& seam, WorkDirectory& work);
// Whether a run could take the lock of an open work directory now.
enum class LockSeen { Absent, Free, Held, Unknown, Refused };
LockSeen lookAtWorkLock(FaultSeam& seam, std::string_view lockName, const WorkDirectory& work,
                        HostError& error);

// The working directory as the host names it, for telling the user which one is in use.
std::string workDirectoryName();
