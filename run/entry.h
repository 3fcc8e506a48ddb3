#pragma once

#include "platform/fault_seam.h"

// Sets up the host (drives, streams, terminal, keyboard, signals), runs the utility and
// restores the terminal. Returns the exit code, always 0. `faults` is the fault seam the
// run starts with; its final count goes to `faultCount` when that is given.
int kelpairMain(char** environment, FaultSeam faults, FaultSeam* faultCount = nullptr);
