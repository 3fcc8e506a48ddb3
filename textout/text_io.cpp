#include "textout/text_io.h"

#include "platform/console.h"

void checkSignals(TextIo& io) {
  if (int signal = pendingTerminationSignal(); signal != 0) {
    streamFlush(io.host.streams);
    closeAllChannelsQuietly(io);
    if (io.host.terminal.active) {
      // The terminal is left showing the screen as the run last drew it.
      showScreen(io, true);
      terminalFinish(io.host.terminal, io.screen.row);
    }
    consoleRestore();
    endBySignal(signal);
  }
  if (takeRedrawRequest()) {
    terminalInvalidate(io.host.terminal);
    showScreen(io, true);
  }
}
