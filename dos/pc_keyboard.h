#pragma once

#include <cstdint>
#include <vector>

#include "dos/keys.h"

// The PC keyboard on the host: keys decoded from terminal input, or one key a byte from a
// redirected standard input.

struct Keyboard {
  std::vector<std::uint8_t> pending;  // terminal bytes read but not yet made into keys
};

enum class KeyWait { Key, End, Signal, Redraw };

// Waits for the next key: on a terminal a decoded PC key (a lone Esc after ~50 ms), when
// redirected one byte. End: standard input is exhausted. Signal: a terminating signal
// came. Redraw: the terminal was resized or resumed (the request is taken); call again
// after redrawing.
KeyWait waitForKey(Keyboard& keyboard, bool inputIsConsole, PcKey& key);

// Drops every key already typed (the terminal's input queue and bytes held here).
void discardTypeAhead(Keyboard& keyboard, bool inputIsConsole);
