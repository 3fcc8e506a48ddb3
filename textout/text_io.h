#pragma once

#include <array>

#include "platform/host.h"
#include "textout/channels.h"
#include "textout/run_failure.h"
#include "textout/screen.h"

// The text layer's whole state: the host below it, the screen and the channels.
struct TextIo {
  Host host;
  ConsoleScreen screen;
  std::array<FileChannel, kLastChannel + 1> channels{};  // index 0 unused
  Site site{};  // the step under way, where a failure of this layer is raised
};

// Acts on a terminating signal that has arrived: closes the channels so their buffered
// text reaches the files, restores the terminal and ends the process by the signal.
// Stages call it between records and entries, never inside a written block.
void checkSignals(TextIo& io);
