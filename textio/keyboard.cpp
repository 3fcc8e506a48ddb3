/*
 * Waits for a key in a loop that handles redraws and signals itself, so callers get back only Key
 * or End.
 */
#include "textio/keyboard.h"

#include "textio/output.h"
#include "textio/screen.h"
#include "textio/text_io.h"

// A terminating signal leaves as the RunSignalled that checkSignals throws; with none pending, the
// wait starts again.
KeyWait takeKey(TextIo& io, PcKey& key) {
  // Whatever waits in the stream's buffer belongs in front of the wait.
  streamFlush(io.machine.streams);
  showScreen(io, true);
  for (;;) {
    KeyWait wait = waitForKey(io.machine.keyboard, io.machine.streams.inputIsConsole, key);
    switch (wait) {
      case KeyWait::Redraw:
        terminalInvalidate(io.machine.terminal);
        showScreen(io, true);
        break;
      case KeyWait::Signal:
        checkSignals(io);
        break;
      case KeyWait::Key:
      case KeyWait::End:
        return wait;
    }
  }
}
