/*
 * Finishes the screen's output and acts on pending termination and redraw requests.
 */
#include "textio/text_io.h"

#include "host/console.h"

void finishOutput(TextIo& io) {
  streamFlush(io.machine.streams);
  if (io.machine.terminal.active && io.screen.cleared) {
    showScreen(io, true);
    terminalFinish(io.machine.terminal, io.screen.row);
  }
  consoleRestore();
}

void checkSignals(TextIo& io) {
  if (int signal = takeTerminationSignal(); signal != 0) {
    // Closing comes first and raises no failure, so the output is still finished before
    // endBySignal.
    closeAllChannelsQuietly(io);
    finishOutput(io);
    endBySignal(signal);
  }
  if (takeRedrawRequest()) {
    terminalInvalidate(io.machine.terminal);
    showScreen(io, true);
  }
}
