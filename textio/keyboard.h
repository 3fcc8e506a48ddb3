#pragma once

#include "dos/keys.h"
#include "dos/pc_keyboard.h"

struct TextIo;

// Takes the next key for the run: shows the screen first (with the screen's cursor
// shape), redraws on resize or resume, and acts on a terminating signal. Returns Key,
// or End when standard input is exhausted.
KeyWait takeKey(TextIo& io, PcKey& key);
