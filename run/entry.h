#pragma once

#include "host/fault_seam.h"

// Sets up the host (drives, streams, terminal, keyboard, signals), runs the utility and
// restores the terminal. Returns the exit status: the run's own (run/run.h), or 1 when
// another run holds the working directory (the run then touches nothing); a terminating
// signal ends the process by that signal instead, once the channels and the output are
// finished. `faults` is the fault seam the run starts with; its final count goes to
// `faultCount` when that is given.
int kelpairMain(char** environment, FaultSeam faults, FaultSeam* faultCount = nullptr);
