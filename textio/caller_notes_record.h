#pragma once

#include <cstddef>
#include <string>

// The record of the lines for the caller (textio/caller_notes.h), one of those TextIo holds.
struct CallerNotes {
  // Standard error goes where the screen goes: the lines wait until the terminal is
  // restored at the end, so that nothing is drawn over.
  bool holdToEnd = false;
  std::string held;
  // From the failure the setup prompt took on, every line waits for the end, so that the
  // run can drop that failure's line when it then ends normally: `held` from
  // `recoveredStart` on, `recoveredLength` bytes, is that line.
  bool holdingRecovered = false;
  std::size_t recoveredStart = 0;
  std::size_t recoveredLength = 0;
};
