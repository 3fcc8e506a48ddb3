#pragma once

#include "host/fault_seam.h"

struct DosMachine;

// How a command holds the working directory from its start.
enum class WorkHold {
  Locked,   // open, and its lock file (made when missing) locked: the run
  Open,     // open and nothing more, no lock taken, nothing made: --check, which only looks
  NotHeld,  // not opened: --groups, which reads the user file alone
};

// The DOS machine's one start, for the run and for the options that look: the working
// directory held as `hold` asks, the drives from the environment, the current drive and
// directory, and from then on the held directory as the one that relative paths resolve
// in. A directory that another run holds ends the start after the first step.
void startMachine(DosMachine& machine, char** environment, WorkHold hold);

// Sets up the host (drives, streams, terminal, keyboard, signals), runs the utility and
// restores the terminal. Returns the exit status: the run's own (run/run.h), or 1 when
// another run holds the working directory (the run then touches nothing); a terminating
// signal ends the process by that signal instead, once the channels and the output are
// finished. `faults` is the fault seam the run starts with; its final count goes to
// `faultCount` when that is given.
int kelpairMain(char** environment, FaultSeam faults, FaultSeam* faultCount = nullptr);
