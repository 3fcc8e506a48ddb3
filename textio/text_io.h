#pragma once

#include <array>

#include "dos/machine.h"
#include "textio/channels.h"
#include "textio/run_failure.h"
#include "textio/screen.h"

// The text layer's whole state: the host below it, the screen and the channels.
struct TextIo {
  DosMachine machine;
  ConsoleScreen screen;
  std::array<FileChannel, kLastChannel + 1> channels{};  // index 0 unused
  Site site{};  // the step under way, where a failure of this layer is raised
};

// The last steps of every way out of the run: what the standard output still holds is
// written, the terminal shows the screen as the run last drew it, and its modes are restored.
void finishOutput(TextIo& io);

// Acts on a terminating signal that has arrived: closes the channels so their buffered
// text reaches the files, finishes the output and ends the process by the signal.
// Stages call it between records, entries, blocks and reads, never inside a written block.
void checkSignals(TextIo& io);
