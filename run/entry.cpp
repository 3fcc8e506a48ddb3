#include "run/entry.h"

#include <memory>
#include <string>

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "dos/machine.h"
#include "host/console.h"
#include "host/work_lock.h"
#include "run/run.h"
#include "textio/caller_notes.h"
#include "textio/channels.h"
#include "textio/output.h"
#include "textio/text_io.h"

namespace {
constexpr int kDirectoryHeldStatus = 1;
}  // namespace

void startMachine(DosMachine& machine, char** environment, WorkHold hold) {
  switch (hold) {
    case WorkHold::Locked:
      lockWorkDirectory(machine.faults, run_files::kLockFile, machine.work);
      if (machine.work.state == WorkLock::HeldByAnother) return;
      break;
    case WorkHold::Open:
      openWorkDirectory(machine.faults, machine.work);
      break;
    case WorkHold::NotHeld:
      break;
  }
  machine.drives = driveMapFromEnvironment(environment);
  // A working directory that cannot be had is still where relative paths resolve.
  currentDosLocation(machine.faults, machine.drives, machine.current);
  // From here on the working directory is the one held, whatever its name comes to stand for.
  machine.current.heldDirectory = machine.work.directory ? machine.work.directory.get() : -1;
}

int kelpairMain(char** environment, FaultSeam faults, FaultSeam* faultCount) {
  auto state = std::make_unique<RunState>();
  DosMachine& machine = state->io.machine;
  machine.faults = faults;
  // Closed standard streams are put on the null device first, or the lock would take one.
  machine.streams = detectStdStreams();
  machine.streams.faults = &machine.faults;
  // Two runs in one directory would write their lists and reports over each other. A
  // directory that cannot be opened is the start's failure (see runStartHousekeeping).
  startMachine(machine, environment, WorkHold::Locked);
  if (machine.work.state == WorkLock::HeldByAnother) {
    tellCallerNow("another run is using the directory " + shownInLine(workDirectoryName()));
    return kDirectoryHeldStatus;
  }

  int status = kSuccessStatus;
  int signal = 0;
  {
    const OutputGuard output(state->io);
    try {
      status = runKelpair(*state);
    } catch (const RunSignalled& signalled) {
      // The one way out of a signal: the channels' buffered text reaches the files first.
      closeAllChannelsQuietly(state->io);
      signal = signalled.signal;
    }
  }
  if (signal != 0) endBySignal(signal);
  if (faultCount != nullptr) *faultCount = machine.faults;
  return status;
}
