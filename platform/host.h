#pragma once

#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/fault_seam.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"

// Everything the layers above need of the host, in one record.
struct Host {
  FaultSeam faults;
  DriveMap drives;
  DosCurrent current;
  StdStreams streams;
  Terminal terminal;
  Keyboard keyboard;
};
