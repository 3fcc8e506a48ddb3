#include "run/entry.h"

#include <memory>

#include "detect/run_state.h"
#include "run/run.h"
#include "textout/screen.h"

int kelpairMain(char** environment, FaultSeam faults, FaultSeam* faultCount) {
  auto state = std::make_unique<RunState>();
  Host& host = state->io.host;
  host.faults = faults;
  host.drives = driveMapFromEnvironment(environment);
  host.streams = detectStdStreams();
  // A working directory that cannot be had is still where relative paths resolve.
  currentDosLocation(host.faults, host.drives, host.current);
  terminalStart(host.terminal);
  state->io.screen.redirected = !host.terminal.active;
  consoleStart(host.streams.inputIsConsole, host.terminal.active);

  runKelpair(*state);

  streamFlush(host.streams);
  if (host.terminal.active && state->io.screen.cleared) {
    showScreen(state->io, true);
    terminalFinish(host.terminal, state->io.screen.row);
  }
  consoleRestore();
  if (faultCount != nullptr) *faultCount = host.faults;
  return 0;
}
