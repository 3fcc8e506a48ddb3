// The line input's editing, key by key, without screen or keyboard.
#include "run/line_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Keys = std::vector<PcKey>;

// Lets a case be written as a sum of key strokes. The left side is taken by value, so shared
// constants such as kLeft stay as they are.
Keys operator+(Keys first, const Keys& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// One key per byte with scan code 0. The cast to unsigned keeps bytes above 0x7F from turning
// negative where char is signed.
Keys typed(std::string_view text) {
  Keys keys;
  for (char c : text)
    keys.push_back(PcKey{static_cast<std::uint8_t>(c), 0});
  return keys;
}

// Keeps the low five bits, as a PC keyboard does with Ctrl: 'M' is 0x4D and gives 13, the code of
// Enter, and ']' is 0x5D and gives 0x1D.
Keys ctrl(char letter) {
  return {PcKey{static_cast<std::uint8_t>(letter & 0x1F), 0}};
}
Keys code(std::uint8_t character) {
  return {PcKey{character, 0}};
}
// A character of 0 says that the key is known by its scan code.
Keys ext(std::uint8_t scanCode) {
  return {PcKey{0, scanCode}};
}

// These must stay above the tables that use them: objects at namespace scope in one file are
// initialised in the order they are defined, and a table built earlier would copy empty key lists.
const Keys kLeft = ext(scan::kLeft), kRight = ext(scan::kRight), kHome = ext(scan::kHome),
           kEnd = ext(scan::kEnd), kIns = ext(scan::kInsert), kDel = ext(scan::kDelete),
           kCtrlLeft = ext(scan::kCtrlLeft), kCtrlRight = ext(scan::kCtrlRight),
           kCtrlEnd = ext(scan::kCtrlEnd), kEsc = code(27), kEnter = code(13), kTab = code(9),
           kBackspace = code(8);

// What a whole key sequence leaves behind: the line itself, whether the bell rang at all, and the
// event of the last key.
struct Applied {
  LineEdit line;
  bool bell = false;
  LineEvent last = LineEvent::None;
};

// Starts from a fresh line each time. A ring anywhere in the sequence is kept, but the event is
// overwritten by each key, so a case that expects Ended or Break must have that key last. The loop
// itself does not stop at either.
Applied applyAll(const Keys& keys) {
  Applied result;
  for (PcKey key : keys) {
    EditOutcome outcome = applyKey(result.line, key);
    result.bell = result.bell || outcome.bell;
    result.last = outcome.event;
  }
  return result;
}

// The table fills these by position, so their order matters. The last two have defaults because
// most cases neither ring nor end the line.
struct EditCase {
  const char* name;
  Keys keys;
  std::string text;
  std::size_t position;
  bool insert;
  bool bell = false;
  LineEvent last = LineEvent::None;
};

// Makes GoogleTest name the case in its messages in place of dumping the raw object.
void PrintTo(const EditCase& c, std::ostream* out) {
  *out << c.name;
}

class LineEditing : public testing::TestWithParam<EditCase> {};

TEST_P(LineEditing, GivesTheLineThePositionAndTheMode) {
  const EditCase& c = GetParam();
  Applied result = applyAll(c.keys);
  EXPECT_EQ(result.line.text, c.text);
  EXPECT_EQ(result.line.position, c.position);
  EXPECT_EQ(result.line.insert, c.insert);
  EXPECT_EQ(result.bell, c.bell);
  EXPECT_EQ(result.last, c.last);
}

// Lengths around the limit of 255 characters. From 250 and from 248 the next tab stop is 256, one
// past the limit, so a tab puts in only 5 or 7 spaces and rings.
const std::string k250(250, 'a'), k248(248, 'a'), k255(255, 'a');

// A fresh line overwrites until Ins is pressed, and the moving keys switch inserting off again,
// while Backspace, Del and Tab keep it. Words are runs of letters and digits: in "x1, 2y"
// Ctrl-Left from index 3 skips the space and the comma and stops at 0. Overwriting, Tab replaces
// what it passes: in "abcdefghij" from index 1 it writes seven spaces and stops at 8, before "ij".
const EditCase kEditCases[] = {
    // Characters.
    {"InsertPutsInFront", typed("ab") + kLeft + kLeft + kIns + typed("x"), "xab", 1, true},
    {"OverwriteReplaces", typed("ab") + kLeft + kLeft + typed("x"), "xb", 1, false},
    {"OverwriteAtTheEndAppends", typed("ab") + kLeft + typed("xyz"), "axyz", 4, false},
    {"ControlCharactersAreText",
     ctrl('A') + ctrl('D') + ctrl('O') + ctrl('P') + ctrl('Q') + ctrl('S') + ctrl('V') + ctrl('W') +
         ctrl('X') + ctrl('Y') + ctrl('Z'),
     "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A", 11, false},
    {"HighBytesAreText", code(0x7F) + code(0xFF) + code(0x20), "\x7F\xFF ", 3, false},
    {"The256thCharacterRings", typed(k255) + typed("x"), k255, 255, false, true},
    {"InsertIntoAFullLineRings", typed(k255) + kHome + kIns + typed("x"), k255, 0, true, true},
    {"OverwriteInAFullLineIsTaken", typed(k255) + kHome + typed("x"), "x" + k255.substr(1), 1,
     false},
    // Enter.
    {"EnterEndsAtTheEndWithInsertOff", typed("abc") + kHome + kIns + kEnter, "abc", 3, false, false,
     LineEvent::Ended},
    {"CtrlMIsEnter", typed("a") + ctrl('M'), "a", 1, false, false, LineEvent::Ended},
    // Backspace.
    {"BackspaceDeletesBefore", typed("abc") + kLeft + kBackspace, "ac", 1, false},
    {"BackspaceAtZeroDeletesAtThePosition", typed("abc") + kHome + kBackspace, "bc", 0, false},
    {"BackspaceOnAnEmptyLine", kBackspace, "", 0, false},
    {"CtrlHKeepsInsert", typed("abc") + kIns + ctrl('H'), "ab", 2, true},
    // Del.
    {"DelDeletesAtThePosition", typed("abc") + kHome + kIns + kDel, "bc", 0, true},
    {"DelAtTheEndDoesNothing", typed("abc") + kDel, "abc", 3, false},
    // Left and Right.
    {"LeftMovesBackAndSwitchesInsertOff", typed("ab") + kIns + kLeft, "ab", 1, false},
    {"LeftAtZeroStays", typed("ab") + kHome + kLeft, "ab", 0, false},
    {"CtrlBracketIsLeft", typed("ab") + ctrl(']'), "ab", 1, false},
    {"RightMovesOn", typed("ab") + kHome + kIns + kRight, "ab", 1, false},
    {"RightAtTheEndAppendsASpace", typed("ab") + kRight, "ab ", 3, false},
    {"CtrlBackslashIsRight", typed("ab") + ctrl('\\') + ctrl('\\'), "ab  ", 4, false},
    {"RightAtTheLimitRings", typed(k255) + kRight, k255, 255, false, true},
    // Home and End.
    {"HomeGoesToZero", typed("abc") + kIns + kHome, "abc", 0, false},
    {"CtrlKIsHome", typed("abc") + ctrl('K'), "abc", 0, false},
    {"EndGoesToTheEnd", typed("abc") + kHome + kIns + kEnd, "abc", 3, false},
    {"CtrlNIsEnd", typed("abc") + kHome + ctrl('N'), "abc", 3, false},
    // Words.
    {"CtrlLeftToTheWordBefore", typed("ab  cd") + kCtrlLeft, "ab  cd", 4, false},
    {"CtrlLeftTwiceOverSpaces", typed("ab  cd") + kCtrlLeft + kCtrlLeft, "ab  cd", 0, false},
    {"CtrlLeftInsideAWord", typed("abc") + kLeft + kCtrlLeft, "abc", 0, false},
    {"CtrlLeftFromNonWords", typed("x1, 2y") + kLeft + kLeft + kLeft + kCtrlLeft, "x1, 2y", 0,
     false},
    {"CtrlLeftWithNoWordBefore", typed("-- ab") + kHome + kRight + kRight + kCtrlLeft, "-- ab", 0,
     false},
    {"CtrlBIsCtrlLeft", typed("ab.Cd") + kIns + ctrl('B'), "ab.Cd", 3, false},
    {"CtrlRightToTheNextWord", typed("ab  cd") + kHome + kCtrlRight, "ab  cd", 4, false},
    {"CtrlRightFromInsideAWord", typed("ab, cd") + kHome + kRight + kCtrlRight, "ab, cd", 4, false},
    {"CtrlRightFromNonWords", typed("--Ab") + kHome + kCtrlRight, "--Ab", 2, false},
    {"CtrlRightToTheEnd", typed("ab  cd") + kHome + kCtrlRight + kCtrlRight, "ab  cd", 6, false},
    {"CtrlRightOverTrailingNonWords", typed("ab..") + kHome + kCtrlRight, "ab..", 4, false},
    {"CtrlFIsCtrlRight", typed("a9 z") + kHome + kIns + ctrl('F'), "a9 z", 3, false},
    // Deleting to the end and the whole line.
    {"CtrlEndDeletesToTheEnd", typed("abcd") + kLeft + kLeft + kIns + kCtrlEnd, "ab", 2, false},
    {"CtrlEIsCtrlEnd", typed("abcd") + kHome + ctrl('E'), "", 0, false},
    {"EscDeletesTheLine", typed("abc") + kLeft + kIns + kEsc, "", 0, false},
    {"CtrlUIsEsc", typed("abc") + ctrl('U') + typed("z"), "z", 1, false},
    // Tab.
    {"TabOnAnEmptyLine", kTab, std::string(8, ' '), 8, false},
    {"TabToTheNextMultipleOfEight", typed("abc") + kTab, "abc     ", 8, false},
    {"TabAtAMultipleOfEightPutsEight", typed("abcdefgh") + kTab, "abcdefgh" + std::string(8, ' '),
     16, false},
    {"TabOverwrites", typed("abcdefghij") + kHome + kRight + kTab, "a       ij", 8, false},
    {"TabInsertsAndKeepsInsert", typed("ab") + kHome + kIns + ctrl('I'), std::string(8, ' ') + "ab",
     8, true},
    {"TabNearTheLimitRings", typed(k250) + kTab, k250 + "     ", 255, false, true},
    {"TabFillsUpToTheLimit", typed(k248) + kTab, k248 + std::string(7, ' '), 255, false, true},
    // Insert mode.
    {"InsToggles", kIns + kIns + kIns, "", 0, true},
    {"CtrlRToggles", ctrl('R') + ctrl('R'), "", 0, false},
    // Ctrl-C, Ctrl-Break, Ctrl-J.
    {"CtrlCBreaks", typed("ab") + ctrl('C'), "ab", 2, false, false, LineEvent::Break},
    {"CtrlBreakBreaks", typed("ab") + Keys{kCtrlBreakKey}, "ab", 2, false, false, LineEvent::Break},
    {"CtrlJDoesNothingButInsertOff", typed("ab") + kLeft + kIns + ctrl('J'), "ab", 1, false},
};

// The case names become part of the test names, so they must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(KeyTable, LineEditing, testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// From standard input that is not a terminal a line feed ends a line that holds anything,
// as Enter does, and does nothing on an empty one.
TEST(LineFeedFromAPipe, EndsALineThatIsNotEmpty) {
  // The position is the one after the line feed: in the first case Left had moved to 1, and ending
  // the line takes it to 2, as Enter would. A line of spaces counts as holding something, one
  // emptied by Esc does not.
  struct {
    const char* name;
    Keys keys;
    LineEvent event;
    std::size_t position;
  } const cases[] = {
      {"AfterCharacters", typed("ab") + kLeft + kIns + ctrl('J'), LineEvent::Ended, 2},
      {"AfterSpaces", typed("  ") + ctrl('J'), LineEvent::Ended, 2},
      {"OnAnEmptyLine", ctrl('J'), LineEvent::None, 0},
      {"OnALineDeleted", typed("ab") + kEsc + ctrl('J'), LineEvent::None, 0},
  };
  for (const auto& c : cases) {
    LineEdit line;
    // Without this a line feed leaves the text alone and gives no event, as the last case of the
    // table above shows.
    line.lineFeedEnds = true;
    // Overwritten by each key, so the checks see what the line feed did.
    EditOutcome outcome;
    for (PcKey key : c.keys)
      outcome = applyKey(line, key);
    EXPECT_EQ(outcome.event, c.event) << c.name;
    EXPECT_EQ(line.position, c.position) << c.name;
    // In the first case Ins had been pressed, so there the line feed itself must switch inserting
    // off.
    EXPECT_FALSE(line.insert) << c.name;
  }
}

// Keys that only ring, and keys that are ignored: neither touches the line or the mode.
struct InertKey {
  const char* name;
  PcKey key;
  bool bell;
};

void PrintTo(const InertKey& k, std::ostream* out) {
  *out << k.name;
}

class InertKeys : public testing::TestWithParam<InertKey> {};

TEST_P(InertKeys, LeaveTheLineAndTheModeAlone) {
  // Gives "ab" at index 1 with inserting on. From there a move either way, a deletion on either
  // side and a change of mode would all show. Ins comes after Left because Left switches inserting
  // off.
  Applied before = applyAll(typed("ab") + kLeft + kIns);
  LineEdit line = before.line;
  EditOutcome outcome = applyKey(line, GetParam().key);
  EXPECT_EQ(outcome.bell, GetParam().bell);
  // The display redraws on this flag, so a key that does nothing must not set it.
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(outcome.event, LineEvent::None);
  EXPECT_EQ(line.text, "ab");
  EXPECT_EQ(line.position, 1u);
  EXPECT_TRUE(line.insert);
}

// Each key is a character and a scan code, the latter counting when the character is 0. Runs of
// keys are tested at their ends, such as AltQ and AltP for a row of letters. The border between
// ringing and silence is tested from both sides: ShiftF10 rings, ShiftF11 does not.
const InertKey kInertKeys[] = {
    {"Up", {0, scan::kUp}, true},
    {"Down", {0, scan::kDown}, true},
    {"PgUp", {0, scan::kPageUp}, true},
    {"PgDn", {0, scan::kPageDown}, true},
    {"CtrlHome", {0, scan::kCtrlHome}, true},
    {"CtrlPgUp", {0, scan::kCtrlPageUp}, true},
    {"CtrlPgDn", {0, scan::kCtrlPageDown}, true},
    {"ShiftTab", {0, scan::kShiftTab}, true},
    {"CtrlG", {7, 0}, true},
    {"CtrlL", {12, 0}, true},
    {"CtrlCaret", {30, 0}, true},
    {"CtrlUnderscore", {31, 0}, true},
    {"ShiftF1", {0, scan::kShiftF1}, true},
    {"ShiftF10", {0, scan::kShiftF10}, true},
    {"CtrlF1", {0, scan::kCtrlF1}, true},
    {"CtrlF10", {0, scan::kCtrlF10}, true},
    {"AltF1", {0, scan::kAltF1}, true},
    {"AltF10", {0, scan::kAltF10}, true},
    {"AltQ", {0, 0x10}, true},
    {"AltP", {0, 0x19}, true},
    {"AltA", {0, 0x1E}, true},
    {"AltL", {0, 0x26}, true},
    {"AltZ", {0, 0x2C}, true},
    {"AltM", {0, 0x32}, true},
    {"Alt1", {0, scan::kAlt1}, true},
    {"Alt0", {0, scan::kAlt0}, true},
    {"F1", {0, scan::kF1}, false},
    {"F10", {0, scan::kF10}, false},
    {"F11", {0, scan::kF11}, false},
    {"F12", {0, scan::kF12}, false},
    {"ShiftF11", {0, scan::kShiftF11}, false},
    {"AltMinus", {0, scan::kAltMinus}, false},
    {"CtrlUp", {0, scan::kCtrlUp}, false},
    {"AltHome", {0, scan::kAltHome}, false},
    {"CtrlInsert", {0, scan::kCtrlInsert}, false},
    {"CtrlT", {20, 0}, false},
    {"Nul", {0, 0}, false},
};

INSTANTIATE_TEST_SUITE_P(KeyTable, InertKeys, testing::ValuesIn(kInertKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// The display writes the line again from the index the edit names; a wrong index
// leaves stale characters on the screen.
struct RedrawCase {
  const char* name;
  // Keys that set up the line; what they change or ring is not checked.
  Keys before;
  // A list and not a single key, so that a case can make several moves. The outcome checked is
  // that of the last one.
  Keys key;
  bool changed;
  // Read only when changed is true; the zeros in the other cases stand for nothing.
  std::size_t from;
};

void PrintTo(const RedrawCase& c, std::ostream* out) {
  *out << c.name;
}

class RedrawIndex : public testing::TestWithParam<RedrawCase> {};

TEST_P(RedrawIndex, NamesTheFirstChangedCharacter) {
  const RedrawCase& c = GetParam();
  // Only the line is carried over, so the outcome below comes from the keys under test alone.
  LineEdit line = applyAll(c.before).line;
  EditOutcome outcome{};
  for (PcKey key : c.key)
    outcome = applyKey(line, key);
  EXPECT_EQ(outcome.changed, c.changed);
  // An edit that changed nothing promises no index, so none is compared.
  if (c.changed) {
    EXPECT_EQ(outcome.redrawFrom, c.from);
  }
}

// The index is that of the first character that differs, not the old position. Backspace on "abcd"
// at 3 removes the "c" at 2, so redrawing starts at 2. Right at the end appends a space and starts
// at 4, the old length. Esc starts at 0 wherever the position was, but on an empty line it changes
// nothing. A character that a full line turns away must not cause a redraw either.
const RedrawCase kRedrawCases[] = {
    {"Overwrite", typed("abcd") + kHome + kRight, typed("x"), true, 1},
    {"Insert", typed("abcd") + kHome + kRight + kIns, typed("x"), true, 1},
    {"Backspace", typed("abcd") + kLeft, kBackspace, true, 2},
    {"BackspaceAtZero", typed("abcd") + kHome, kBackspace, true, 0},
    {"Del", typed("abcd") + kHome + kRight, kDel, true, 1},
    {"CtrlEnd", typed("abcd") + kLeft + kLeft + kLeft, kCtrlEnd, true, 1},
    {"Esc", typed("abcd") + kLeft, kEsc, true, 0},
    {"Tab", typed("abcd") + kHome + kRight + kRight, kTab, true, 2},
    {"RightAtTheEnd", typed("abcd"), kRight, true, 4},
    {"MovingChangesNothing", typed("abcd"), kHome + kCtrlRight, false, 0},
    {"DelAtTheEnd", typed("abcd"), kDel, false, 0},
    {"EscOnAnEmptyLine", {}, kEsc, false, 0},
    {"FullLineDropsTheCharacter", typed(k255), typed("x"), false, 0},
};

INSTANTIATE_TEST_SUITE_P(Edits, RedrawIndex, testing::ValuesIn(kRedrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
