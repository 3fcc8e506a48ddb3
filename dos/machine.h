#pragma once

#include "dos/dos_path.h"
#include "dos/pc_keyboard.h"
#include "dos/terminal.h"
#include "host/fault_seam.h"
#include "host/std_streams.h"

// The DOS machine the text runtime runs on: its drives and current directory, the standard
// streams, the PC screen drawn on a terminal and the PC keyboard, over the host.
struct DosMachine {
  FaultSeam faults;
  DriveMap drives;
  DosCurrent current;
  StdStreams streams;
  Terminal terminal;
  Keyboard keyboard;
};
