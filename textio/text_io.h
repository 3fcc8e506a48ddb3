#pragma once

#include <array>
#include <vector>

#include "dos/machine.h"
#include "textio/caller_notes_record.h"
#include "textio/channel_record.h"
#include "textio/run_failure.h"
#include "textio/screen_record.h"

// The text layer's whole state: the host below it, the screen and the channels. It holds the
// records of its parts, each from a header of its own that includes nothing of this one; the
// parts' operations (screen.h, channels.h, caller_notes.h) take the whole TextIo.
struct TextIo {
  DosMachine machine;
  ConsoleScreen screen;
  std::array<FileChannel, kLastChannel + 1> channels{};  // index 0 unused
  std::vector<KnownName> knownNames;                     // changed by the channels alone
  Site site{};  // the step under way, where a failure of this layer is raised
  CallerNotes notes;
};
