/*
 * Turns one key press at a time into a change of the edited line, without drawing or reading
 * anything itself. The key is first classified, by its character or else by its scan code, then
 * insert mode is switched off if that kind of key calls for it, and only then is the edit made.
 * The line carries text, position and insert mode from key to key, while the outcome starts fresh
 * for each key and tells the caller what to redraw, whether to ring and whether the line has
 * ended.
 */
#include "run/line_edit.h"

#include <algorithm>

namespace {

// What a key means to the editor, so that a control character and an extended key with the same
// effect share one case in applyKey.
enum class EditKey {
  Character,
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  DeleteToEnd,
  DeleteLine,
  Tab,
  ToggleInsert,
  Break,
  LineFeed,
  Bell,
  Ignored,
};

constexpr std::size_t kTabStop = 8;

// Codes from 0x20 up are all text, 0x7F and the upper half of the code page included; only the
// codes below that can be commands.
EditKey characterKey(std::uint8_t character) {
  if (character >= 0x20) return EditKey::Character;
  switch (character) {
    case 2:  // Ctrl-B
      return EditKey::WordLeft;
    case 3:  // Ctrl-C
      return EditKey::Break;
    case 5:  // Ctrl-E
      return EditKey::DeleteToEnd;
    case 6:  // Ctrl-F
      return EditKey::WordRight;
    case 7:   // Ctrl-G
    case 12:  // Ctrl-L
    case 30:  // Ctrl-^
    case 31:  // Ctrl-_
      return EditKey::Bell;
    case 8:  // Ctrl-H
      return EditKey::Backspace;
    case 9:  // Ctrl-I
      return EditKey::Tab;
    case 10:  // Ctrl-J
      return EditKey::LineFeed;
    case 11:  // Ctrl-K
      return EditKey::Home;
    case 13:  // Ctrl-M
      return EditKey::Enter;
    case 14:  // Ctrl-N
      return EditKey::End;
    case 18:  // Ctrl-R
      return EditKey::ToggleInsert;
    case 21:  // Ctrl-U
    case 27:  // Esc
      return EditKey::DeleteLine;
    case 28:  // Ctrl-backslash
      return EditKey::Right;
    case 29:  // Ctrl-]
      return EditKey::Left;
    // These codes have no editing action and go into the text as they are.
    case 1:   // Ctrl-A
    case 4:   // Ctrl-D
    case 15:  // Ctrl-O
    case 16:  // Ctrl-P
    case 17:  // Ctrl-Q
    case 19:  // Ctrl-S
    case 22:  // Ctrl-V
    case 23:  // Ctrl-W
    case 24:  // Ctrl-X
    case 25:  // Ctrl-Y
    case 26:  // Ctrl-Z
      return EditKey::Character;
    default:  // NUL and Ctrl-T
      return EditKey::Ignored;
  }
}

bool isAltLetterScan(std::uint8_t code) {
  // The letter keys' scan codes: the rows Q-P, A-L and Z-M.
  return (code >= 0x10 && code <= 0x19) || (code >= 0x1E && code <= 0x26) ||
         (code >= 0x2C && code <= 0x32);
}

// A code that matches neither a case nor a range is ignored without a bell.
EditKey extendedKey(std::uint8_t code) {
  switch (code) {
    case scan::kLeft:
      return EditKey::Left;
    case scan::kRight:
      return EditKey::Right;
    case scan::kHome:
      return EditKey::Home;
    case scan::kEnd:
      return EditKey::End;
    case scan::kCtrlLeft:
      return EditKey::WordLeft;
    case scan::kCtrlRight:
      return EditKey::WordRight;
    case scan::kCtrlEnd:
      return EditKey::DeleteToEnd;
    case scan::kInsert:
      return EditKey::ToggleInsert;
    case scan::kDelete:
      return EditKey::Delete;
    case scan::kUp:
    case scan::kDown:
    case scan::kPageUp:
    case scan::kPageDown:
    case scan::kCtrlHome:
    case scan::kCtrlPageUp:
    case scan::kCtrlPageDown:
    case scan::kShiftTab:
      return EditKey::Bell;
    default:
      break;
  }
  // Shift-F1 to Alt-F10 lie in one run; Alt-1 to Alt-0 in another.
  if (code >= scan::kShiftF1 && code <= scan::kAltF10) return EditKey::Bell;
  if (code >= scan::kAlt1 && code <= scan::kAlt0) return EditKey::Bell;
  if (isAltLetterScan(code)) return EditKey::Bell;
  return EditKey::Ignored;
}

// A character other than 0 decides alone, whatever the scan code beside it; the scan code counts
// only when there is no character.
EditKey classify(PcKey key) {
  if (key.character != 0) return characterKey(key.character);
  if (key == kCtrlBreakKey) return EditKey::Break;
  if (key.extended()) return extendedKey(key.scan);
  return EditKey::Ignored;
}

// Typing, Tab, Backspace and Delete are not listed, so insert mode lasts through them.
bool switchesInsertOff(EditKey key) {
  switch (key) {
    case EditKey::Enter:
    case EditKey::Left:
    case EditKey::Right:
    case EditKey::Home:
    case EditKey::End:
    case EditKey::WordLeft:
    case EditKey::WordRight:
    case EditKey::DeleteToEnd:
    case EditKey::DeleteLine:
    case EditKey::LineFeed:
      return true;
    default:
      return false;
  }
}

bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One key may change the text several times, so the lowest index is kept: a Tab typed at position
// 5 changes 5, 6 and 7, and redrawFrom stays 5.
void markChanged(EditOutcome& outcome, std::size_t from) {
  outcome.redrawFrom = outcome.changed ? std::min(outcome.redrawFrom, from) : from;
  outcome.changed = true;
}

// At the end of the text a character is added even with insert off. A full line refuses growth
// with a bell and keeps its position, but overwriting inside it still works, since the length
// stays the same.
void typeCharacter(LineEdit& line, char c, EditOutcome& outcome) {
  if (!line.insert && line.position < line.text.size()) {
    line.text[line.position] = c;
  } else if (line.text.size() >= kLineLimit) {
    outcome.bell = true;
    return;
  } else {
    line.text.insert(line.position, 1, c);
  }
  markChanged(outcome, line.position);
  ++line.position;
}

// An index at the end of the text changes nothing and rings no bell, which covers Delete at the
// end and Backspace on an empty line.
void deleteAt(LineEdit& line, std::size_t index, EditOutcome& outcome) {
  if (index >= line.text.size()) return;
  line.text.erase(index, 1);
  markChanged(outcome, index);
}

void truncateAt(LineEdit& line, std::size_t index, EditOutcome& outcome) {
  if (index >= line.text.size()) return;
  line.text.resize(index);
  markChanged(outcome, index);
}

// Stops on the first character of a word: in "ab, cd" position 6 goes to 4, and 4 goes past the
// comma and space to 0.
std::size_t wordLeft(const std::string& text, std::size_t position) {
  while (position > 0 && !isWordCharacter(text[position - 1]))
    --position;
  while (position > 0 && isWordCharacter(text[position - 1]))
    --position;
  return position;
}

// Skips the rest of the current word, then the gap after it: in "ab, cd" position 0 goes to 4, and
// 4 goes to the end, 6.
std::size_t wordRight(const std::string& text, std::size_t position) {
  while (position < text.size() && isWordCharacter(text[position]))
    ++position;
  while (position < text.size() && !isWordCharacter(text[position]))
    ++position;
  return position;
}

}  // namespace

EditOutcome applyKey(LineEdit& line, PcKey key) {
  EditOutcome outcome;
  EditKey what = classify(key);
  // Happens even when the key then moves nothing, such as Left at position 0.
  if (switchesInsertOff(what)) line.insert = false;
  switch (what) {
    case EditKey::Character:
      typeCharacter(line, static_cast<char>(key.character), outcome);
      break;
    case EditKey::Enter:
      line.position = line.text.size();
      outcome.event = LineEvent::Ended;
      break;
    case EditKey::LineFeed:
      if (line.lineFeedEnds && !line.text.empty()) {
        line.position = line.text.size();
        outcome.event = LineEvent::Ended;
      }
      break;
    case EditKey::Backspace:
      if (line.position == 0) {
        // At the start of the line Backspace deletes forward: "abc" becomes "bc" and the position
        // stays 0.
        deleteAt(line, 0, outcome);
      } else {
        --line.position;
        deleteAt(line, line.position, outcome);
      }
      break;
    case EditKey::Delete:
      deleteAt(line, line.position, outcome);
      break;
    case EditKey::Left:
      if (line.position > 0) --line.position;
      break;
    case EditKey::Right:
      if (line.position < line.text.size()) {
        ++line.position;
      } else {
        // Right at the end of the text types a space, so it lengthens the line and rings the bell
        // at the limit.
        typeCharacter(line, ' ', outcome);
      }
      break;
    case EditKey::Home:
      line.position = 0;
      break;
    case EditKey::End:
      line.position = line.text.size();
      break;
    case EditKey::WordLeft:
      line.position = wordLeft(line.text, line.position);
      break;
    case EditKey::WordRight:
      line.position = wordRight(line.text, line.position);
      break;
    case EditKey::DeleteToEnd:
      truncateAt(line, line.position, outcome);
      break;
    case EditKey::DeleteLine:
      truncateAt(line, 0, outcome);
      // The text is empty now, and the position must not lie beyond its end.
      line.position = 0;
      break;
    case EditKey::Tab:
      // From position 5 this types 3 spaces, from 8 a full 8. With insert off they replace the
      // characters they pass over.
      for (std::size_t n = kTabStop - line.position % kTabStop; n > 0; --n)
        typeCharacter(line, ' ', outcome);
      break;
    case EditKey::ToggleInsert:
      line.insert = !line.insert;
      break;
    case EditKey::Break:
      outcome.event = LineEvent::Break;
      break;
    case EditKey::Bell:
      outcome.bell = true;
      break;
    case EditKey::Ignored:
      break;
  }
  return outcome;
}
