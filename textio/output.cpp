#include "textio/output.h"

#include "host/console.h"
#include "host/error_stream.h"
#include "textio/caller_notes.h"
#include "textio/screen.h"
#include "textio/text_io.h"

namespace {

void startOutput(TextIo& io) {
  DosMachine& machine = io.machine;
  // Lines for standard error written while the screen shows would be drawn over, or land
  // inside the screen's stream: where that is where they go, they wait for the end.
  io.notes.holdToEnd = errorStreamSharesOutput();
  terminalStart(machine.terminal);
  io.screen.redirected = !machine.terminal.active;
  consoleStart(machine.streams.inputIsConsole, machine.terminal.active);
}

void finishOutput(TextIo& io) {
  streamFlush(io.machine.streams);
  if (io.machine.terminal.active && io.screen.cleared) {
    showScreen(io, true);
    terminalFinish(io.machine.terminal, io.screen.row);
  }
  consoleRestore();
  writeHeldNotes(io);
}

}  // namespace

OutputGuard::OutputGuard(TextIo& io) : io(io) {
  startOutput(io);
}

OutputGuard::~OutputGuard() {
  finishOutput(io);
}

void checkSignals(TextIo& io) {
  if (int signal = takeTerminationSignal(); signal != 0) throw RunSignalled{signal};
  if (takeRedrawRequest()) {
    terminalInvalidate(io.machine.terminal);
    showScreen(io, true);
  }
}
