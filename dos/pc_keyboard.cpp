#include "dos/pc_keyboard.h"

#include <algorithm>
#include <cstddef>

#include "host/console.h"

namespace {

// A sequence cut short is taken as it stands when nothing more comes within this time.
constexpr int kRestOfSequenceMs = 50;

// Standard input that is not a terminal: every byte is a key.
KeyWait waitForByte(PcKey& key) {
  for (;;) {
    if (terminationArrived()) return KeyWait::Signal;
    if (takeRedrawRequest()) return KeyWait::Redraw;
    bool inputReady = false;
    if (!waitForInput(-1, inputReady)) return KeyWait::End;
    if (!inputReady) continue;
    std::uint8_t byte = 0;
    std::size_t got = 0;
    switch (readInput(&byte, 1, got)) {
      case InputRead::Bytes:
        key = PcKey{byte, 0};
        return KeyWait::Key;
      case InputRead::Retry:
        continue;
      case InputRead::End:
        return KeyWait::End;
    }
  }
}

}  // namespace

KeyWait waitForKey(Keyboard& keyboard, bool inputIsConsole, PcKey& key) {
  if (!inputIsConsole) return waitForByte(key);
  std::int64_t restDeadline = -1;  // when a cut sequence is decoded as it stands
  bool inputEnded = false;
  for (;;) {
    if (terminationArrived()) return KeyWait::Signal;
    if (takeRedrawRequest()) return KeyWait::Redraw;
    if (!keyboard.pending.empty()) {
      const bool final = inputEnded || (restDeadline >= 0 && monotonicMs() >= restDeadline);
      const KeyDecode decoded = decodeKey(keyboard.pending, final);
      if (decoded.status != KeyDecode::NeedMore) {
        const std::size_t consumed = std::min(decoded.consumed, keyboard.pending.size());
        keyboard.pending.erase(keyboard.pending.begin(),
                               keyboard.pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        restDeadline = -1;
        if (decoded.status == KeyDecode::Key) {
          key = decoded.key;
          return KeyWait::Key;
        }
        continue;
      }
      if (restDeadline < 0) restDeadline = monotonicMs() + kRestOfSequenceMs;
    }
    if (inputEnded) return KeyWait::End;
    // A read outside the terminal's foreground would be stopped by SIGTTIN, or read the
    // foreground job's keys: none is made until the terminal is the run's again.
    if (!consoleInForeground()) {
      waitInBackground();
      continue;
    }

    const int timeout =
        restDeadline < 0
            ? -1
            : static_cast<int>(std::max<std::int64_t>(0, restDeadline - monotonicMs()));
    bool inputReady = false;
    if (!waitForInput(timeout, inputReady)) {
      inputEnded = true;
      continue;
    }
    if (!inputReady || !consoleInForeground()) continue;
    std::uint8_t bytes[256];
    std::size_t got = 0;
    const InputRead read = readInput(bytes, sizeof bytes, got);
    if (read == InputRead::Bytes) {
      keyboard.pending.insert(keyboard.pending.end(), bytes, bytes + got);
    } else if (read == InputRead::End) {
      inputEnded = true;
    }
  }
}

void discardTypeAhead(Keyboard& keyboard, bool inputIsConsole) {
  if (inputIsConsole) discardInputQueue();
  keyboard.pending.clear();
}
