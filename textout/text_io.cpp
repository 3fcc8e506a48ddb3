/*
 * Ends output in a fixed order and, when polled, turns pending signals into a shutdown or a full
 * redraw.
 */
#include "textout/text_io.h"

#include "platform/console.h"

void finishOutput(TextIo& io) {
  streamFlush(io.host.streams);
  // Without an active terminal and a cleared screen, only the flush and console restore happen.
  if (io.host.terminal.active && io.screen.cleared) {
    showScreen(io, true);
    terminalFinish(io.host.terminal, io.screen.row);
  }
  consoleRestore();
}

void checkSignals(TextIo& io) {
  if (int signal = takeTerminationSignal(); signal != 0) {
    closeAllChannelsQuietly(io);
    finishOutput(io);
    endBySignal(signal);
  }
  if (takeRedrawRequest()) {
    terminalInvalidate(io.host.terminal);
    showScreen(io, true);
  }
}
