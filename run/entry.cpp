#include "run/entry.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "detect/run_state.h"
#include "platform/work_lock.h"
#include "run/run.h"
#include "textout/screen.h"

int kelpairMain(char** environment, FaultSeam faults, FaultSeam* faultCount) {
  // Closed standard streams are put on the null device first, or the lock would take one.
  StdStreams streams = detectStdStreams();
  // Two runs in one directory would write their lists and reports over each other.
  int lockFd = -1;
  if (lockWorkDirectory(lockFd) == WorkLock::HeldByAnother) {
    const std::string line =
        "kelpair: another run is using the directory " + workDirectoryName() + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(2, line.data(), line.size());
    return 1;
  }
  auto state = std::make_unique<RunState>();
  Host& host = state->io.host;
  host.faults = faults;
  host.drives = driveMapFromEnvironment(environment);
  host.streams = streams;
  // A working directory that cannot be had is still where relative paths resolve.
  currentDosLocation(host.faults, host.drives, host.current);
  terminalStart(host.terminal);
  state->io.screen.redirected = !host.terminal.active;
  consoleStart(host.streams.inputIsConsole, host.terminal.active);

  runKelpair(*state);

  finishOutput(state->io);
  if (lockFd >= 0) ::close(lockFd);
  if (faultCount != nullptr) *faultCount = host.faults;
  return 0;
}
