#pragma once

#include <cstddef>
#include <string>

#include "dos/keys.h"

// The line being edited at the setup prompt, apart from any screen or keyboard.
constexpr std::size_t kLineLimit = 255;

struct LineEdit {
  std::string text;          // 0 to kLineLimit bytes
  std::size_t position = 0;  // 0 to text.size(): where the next character goes
  bool insert = false;       // off: a character replaces the one at the position
  // Standard input is not a terminal: a line feed ends a line that is not empty, as Enter
  // does, since that is how a line comes from a pipe or a file.
  bool lineFeedEnds = false;
};

enum class LineEvent { None, Ended, Break };

// What one key did to the line.
struct EditOutcome {
  LineEvent event = LineEvent::None;  // Ended: Enter; Break: Ctrl-C or Ctrl-Break
  bool changed = false;               // the text changed from redrawFrom on
  std::size_t redrawFrom = 0;
  bool bell = false;
};

// Applies one key of the line input's key table. Ctrl-T (the function-key label row)
// is ignored: no function key carries a text here. A line feed does nothing, unless
// `lineFeedEnds` is set and the line holds a character.
EditOutcome applyKey(LineEdit& line, PcKey key);
