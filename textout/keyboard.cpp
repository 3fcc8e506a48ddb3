#include "textout/keyboard.h"

#include "textout/screen.h"
#include "textout/text_io.h"

KeyWait takeKey(TextIo& io, PcKey& key) {
  // Whatever waits in the stream's buffer belongs in front of the wait.
  streamFlush(io.host.streams);
  showScreen(io, true);
  for (;;) {
    KeyWait wait = waitForKey(io.host.keyboard, io.host.streams.inputIsConsole, key);
    switch (wait) {
      case KeyWait::Redraw:
        terminalInvalidate(io.host.terminal);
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
