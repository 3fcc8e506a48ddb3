#pragma once

#include "dos/dos_path.h"
#include "dos/pc_keyboard.h"
#include "dos/terminal.h"
#include "host/fault_seam.h"
#include "host/file_descriptor.h"
#include "host/host_error.h"
#include "host/std_streams.h"
#include "host/work_lock.h"

// The DOS machine the text runtime runs on: its drives and current directory, the standard
// streams, the PC screen drawn on a terminal and the PC keyboard, over the host.
struct DosMachine {
  FaultSeam faults;
  DriveMap drives;
  DosCurrent current;
  // The working directory, opened and locked before anything else; when it could not be
  // opened or locked, why not.
  WorkDirectory work;
  StdStreams streams;
  Terminal terminal;
  Keyboard keyboard;
};
