/*
 * Drives the screen model through its free functions and checks the cells, cursor, attribute and
 * stream bytes they leave. The ScreenTest cases share one TextIo per test, so a loop over a case
 * table has to put back the state it depends on before the next case. Much here turns on the
 * column 81 state: a character written in column 80 leaves the cursor at 81, and the wrap, with
 * its scroll, waits for the next character. Once redirected is set, written bytes go to the
 * pending stream buffer and the output column is counted from them, while cursor and cells stay
 * put.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "screen_fixture.h"
#include "textio/run_failure.h"

namespace {

// Goes through screenWriteByte one byte at a time, which makes it the reference that
// ItemBytesLandAsSingleBytesDo holds screenWriteBytes against. A text with a NUL in it must come
// as a string_view with an explicit length, since a bare literal would end at the NUL.
void writeBytes(TextIo& io, std::string_view bytes) {
  for (char byte : bytes)
    screenWriteByte(io, static_cast<std::uint8_t>(byte));
}

// --- The screen operations -------------------------------------------------------

struct ColourCase {
  int foreground;
  int background;
  int failure;             // 0 when accepted
  std::uint8_t attribute;  // the current attribute afterwards
};

// The attribute is the background times 16 plus the foreground, except that a foreground from 16
// up sets bit 7 and the background keeps its low three bits. So 20 on 0 gives 0x80 + 4 = 0x84, 7
// on 8 gives 0x07, and 31 on 15 gives 0x80 + 0x70 + 0x0F = 0xFF. Rejected pairs expect 0x07, the 7
// on 0 set before each case.
const ColourCase kColourCases[] = {
    {15, 4, 0, 0x4F}, {20, 0, 0, 0x84}, {7, 8, 0, 0x07},  {31, 15, 0, 0xFF}, {0, 0, 0, 0x00},
    {32, 0, 5, 0x07}, {0, 16, 5, 0x07}, {-1, 0, 5, 0x07}, {0, -1, 5, 0x07},
};

TEST_F(ScreenTest, SetColourAcceptsItsRangesAndGivesTheAttribute) {
  for (const ColourCase& c : kColourCases) {
    setColour(io, 7, 0);
    EXPECT_EQ(failureOf([&] { setColour(io, c.foreground, c.background); }), c.failure)
        << c.foreground << " on " << c.background;
    EXPECT_EQ(currentAttribute(io.screen), c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST_F(ScreenTest, CharactersKeepTheColoursTheyWereWrittenIn) {
  setColour(io, 15, 4);
  screenWriteByte(io, 'A');
  setColour(io, 14, 1);
  screenWriteByte(io, 'B');
  EXPECT_EQ(cellAt(io.screen, 1, 1), (Cell{'A', 0x4F}));
  EXPECT_EQ(cellAt(io.screen, 1, 2), (Cell{'B', 0x1E}));
}

struct CursorCase {
  int row;
  int column;
  int failure;
};

// Column 81 is refused here although a write can leave the cursor there; placeCursor is the call
// that accepts it.
const CursorCase kCursorCases[] = {
    {25, 80, 0}, {1, 1, 0}, {26, 1, 5}, {0, 1, 5}, {1, 0, 5}, {1, 81, 5}, {-3, -3, 5},
};

TEST_F(ScreenTest, MoveCursorAcceptsTheGridAndOtherwiseStays) {
  for (const CursorCase& c : kCursorCases) {
    // A known position that no case asks for, so a refused move that still shifted the cursor
    // would show.
    moveCursor(io, 7, 9);
    EXPECT_EQ(failureOf([&] { moveCursor(io, c.row, c.column); }), c.failure)
        << c.row << "," << c.column;
    if (c.failure == 0) {
      expectCursor(c.row, c.column);
      // The output column counts the characters before the cursor, so it is one less than the
      // 1-based cursor column.
      EXPECT_EQ(screenOutputColumn(io), c.column - 1);
    } else {
      expectCursor(7, 9);
    }
  }
}

TEST_F(ScreenTest, MoveCursorLeavesTheColumn81State) {
  moveCursor(io, 3, 80);
  screenWriteByte(io, 'x');
  expectCursor(3, 81);
  // An explicit move cancels the waiting wrap: 'y' replaces 'x' in column 80 instead of landing at
  // row 4, column 1.
  moveCursor(io, 3, 80);
  screenWriteByte(io, 'y');
  expectCursor(3, 81);
  EXPECT_EQ(cellAt(io.screen, 3, 80).character, 'y');
  EXPECT_EQ(cellAt(io.screen, 4, 1).character, ' ');
}

// Placed and landed positions differ when the column is 81, because the wrap happens at the next
// write. For row 5, column 90 the column is held to 81, and the 'x' then goes to row 6, column 1.
// For row 24, column 81 the wrap scrolls, so the 'x' stays on row 24.
struct PlaceCase {
  int row;
  int column;
  int placedRow;  // the cursor state placeCursor leaves
  int placedColumn;
  int landedRow;  // where the next character then goes
  int landedColumn;
};

// A line editor puts the cursor behind the character before the one it writes next, column
// 81 included, and never fails; the screen keeps it on the grid.
const PlaceCase kPlaceCases[] = {
    {3, 81, 3, 81, 4, 1}, {3, 5, 3, 5, 3, 5},   {25, 80, 25, 80, 25, 80}, {30, 5, 25, 5, 25, 5},
    {0, 0, 1, 1, 1, 1},   {5, 90, 5, 81, 6, 1}, {24, 81, 24, 81, 24, 1},  // the wrap from the last
                                                                          // scrolling row scrolls
};

TEST_F(ScreenTest, PlaceCursorTakesTheColumn81StateAndKeepsToTheGrid) {
  for (const PlaceCase& c : kPlaceCases) {
    // Blanks the 'x' of the case before, so the one found below was written by this case.
    clearScreen(io);
    EXPECT_EQ(failureOf([&] { placeCursor(io, c.row, c.column); }), 0) << c.row << "," << c.column;
    expectCursor(c.placedRow, c.placedColumn);
    screenWriteByte(io, 'x');
    EXPECT_EQ(cellAt(io.screen, c.landedRow, c.landedColumn).character, 'x')
        << c.row << "," << c.column;
  }
}

TEST_F(ScreenTest, ClearScreenBlanksEveryCellInTheCurrentColours) {
  writeBytes(io, "some text");
  // Dirties the last cell of row 25, which scrolling leaves alone, so the clear has to reach the
  // whole grid.
  moveCursor(io, 25, 80);
  screenWriteByte(io, '#');
  setColour(io, 15, 1);
  clearScreen(io);
  for (const Cell& cell : io.screen.cells)
    ASSERT_EQ(cell, (Cell{' ', 0x1F}));
  expectCursor(1, 1);
  EXPECT_TRUE(io.screen.cleared);
}

// --- Characters, wrapping and scrolling ------------------------------------------

TEST_F(ScreenTest, The81stCharacterStartsTheNextRow) {
  moveCursor(io, 5, 1);
  writeBytes(io, std::string(80, 'a'));
  // Eighty characters fill the row without moving down; the 81st wraps first, lands at row 6,
  // column 1, and leaves the cursor in column 2.
  expectCursor(5, 81);
  EXPECT_EQ(screenOutputColumn(io), 80);
  screenWriteByte(io, 'b');
  expectCursor(6, 2);
  EXPECT_EQ(rowText(5), std::string(80, 'a'));
  EXPECT_EQ(cellAt(io.screen, 6, 1).character, 'b');
}

TEST_F(ScreenTest, ALineEndInTheColumn81StateMovesDownOnce) {
  moveCursor(io, 5, 1);
  writeBytes(io, std::string(80, 'a'));
  // The line end takes the place of the waiting wrap. Doing both would end on row 7 and leave an
  // empty line after each full row.
  screenEndLine(io);
  expectCursor(6, 1);
}

class ScrollTest : public ScreenTest, public testing::WithParamInterface<int> {};

// From row 24 and from row 25 a line end scrolls rows 1-24 and leaves row 25 alone.
TEST_P(ScrollTest, ALineEndScrollsRowsOneTo24) {
  // Row 1 holds 'A' and row 25 'Y'. After the scroll a row shows its lower neighbour's letter, so
  // row 1 reads 'B' and row 23 reads 'X', which was on row 24.
  for (int row = 1; row <= kScreenRows; ++row)
    fillRow(row, static_cast<char>('A' + row - 1));
  setColour(io, 14, 1);
  moveCursor(io, GetParam(), 10);
  screenEndLine(io);
  expectCursor(24, 1);
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(rowText(row), std::string(80, static_cast<char>('A' + row))) << row;
  // The row that scrolls in is blank in the current colours, 14 on 1 or 0x1E, not in the 0x07 the
  // rows were filled with.
  for (int column = 1; column <= kScreenColumns; ++column)
    ASSERT_EQ(cellAt(io.screen, 24, column), (Cell{' ', 0x1E}));
  EXPECT_EQ(rowText(25), std::string(80, 'Y'));
}

INSTANTIATE_TEST_SUITE_P(FromTheLastRows, ScrollTest, testing::Values(24, 25));

TEST_F(ScreenTest, WrappingOnRow25ScrollsTheRowsAbove) {
  fillRow(24, 'X');
  // 'a' fits in the last cell of row 25 and leaves the wrap waiting. 'b' then scrolls rows 1 to
  // 24, which lifts the 'X' row to 23, and lands on row 24 rather than back on row 25.
  moveCursor(io, 25, 80);
  writeBytes(io, "ab");
  expectCursor(24, 2);
  EXPECT_EQ(cellAt(io.screen, 25, 80).character, 'a');
  EXPECT_EQ(cellAt(io.screen, 24, 1).character, 'b');
  EXPECT_EQ(rowText(23), std::string(80, 'X'));
}

// --- Control codes ---------------------------------------------------------------

struct ControlCase {
  const char* name;
  int row;
  int column;
  std::uint8_t code;
  int rowAfter;
  int columnAfter;
};

// Cursor right from column 80 goes to the next row at once, with no stop at column 81. Moves up,
// down or across a row edge never enter or leave row 25, and none of them scrolls: at such an edge
// the cursor stays where it is.
const ControlCase kControlCases[] = {
    {"bell", 5, 5, 7, 5, 5},
    {"home", 12, 40, 11, 1, 1},
    {"right", 5, 5, 28, 5, 6},
    {"right from column 80", 5, 80, 28, 6, 1},
    {"right from column 80 on row 24", 24, 80, 28, 24, 80},
    {"right from column 80 on row 25", 25, 80, 28, 25, 80},
    {"left", 5, 5, 29, 5, 4},
    {"left from column 1", 5, 1, 29, 4, 80},
    {"left from column 1 on row 1", 1, 1, 29, 1, 1},
    {"left from column 1 on row 25", 25, 1, 29, 25, 1},
    {"up", 5, 5, 30, 4, 5},
    {"up on row 1", 1, 5, 30, 1, 5},
    {"up on row 25", 25, 5, 30, 25, 5},
    {"down", 5, 5, 31, 6, 5},
    {"down on row 24", 24, 5, 31, 24, 5},
    {"down on row 25", 25, 5, 31, 25, 5},
    {"carriage return", 5, 5, 13, 6, 1},
    {"line feed", 5, 5, 10, 6, 1},
};

TEST_F(ScreenTest, ControlCodesMoveTheCursorAndWriteNothing) {
  for (const ControlCase& c : kControlCases) {
    clearScreen(io);
    moveCursor(io, c.row, c.column);
    screenWriteByte(io, c.code);
    EXPECT_EQ(io.screen.row, c.rowAfter) << c.name;
    EXPECT_EQ(io.screen.column, c.columnAfter) << c.name;
    for (const Cell& cell : io.screen.cells)
      ASSERT_EQ(cell.character, ' ') << c.name;
  }
}

struct TabCase {
  int column;       // cursor column before
  int spaces;       // cells written
  int columnAfter;  // cursor column after
};

// Stops lie at columns 1, 9, 17 and so on, so column c takes 8 - (c - 1) % 8 spaces. From column
// 75 that is 8 - 2 = 6, filling cells 75 to 80 and leaving the cursor at 81 with the wrap waiting.
const TabCase kTabCases[] = {{1, 8, 9}, {8, 1, 9}, {9, 8, 17}, {75, 6, 81}};

TEST_F(ScreenTest, TabWritesSpacesToTheNextMultipleOfEight) {
  for (const TabCase& c : kTabCases) {
    // Dots make the written spaces visible, and a tab that only moved the cursor would leave them
    // standing.
    fillRow(3, '.');
    moveCursor(io, 3, c.column);
    screenWriteByte(io, 9);
    EXPECT_EQ(io.screen.column, c.columnAfter) << c.column;
    std::string expected = std::string(80, '.');
    expected.replace(static_cast<std::size_t>(c.column - 1), static_cast<std::size_t>(c.spaces),
                     static_cast<std::size_t>(c.spaces), ' ');
    EXPECT_EQ(rowText(3), expected) << c.column;
  }
}

TEST_F(ScreenTest, FormFeedClearsTheScreen) {
  setColour(io, 15, 1);
  writeBytes(io, "abc\f");
  expectCursor(1, 1);
  EXPECT_EQ(cellAt(io.screen, 1, 1), (Cell{' ', 0x1F}));
}

TEST_F(ScreenTest, UnlistedControlCodesAreCharacters) {
  // Backspace (0x08) and escape (0x1B) are among these: each fills a cell and advances the cursor,
  // so five bytes end in column 6.
  writeBytes(io, std::string_view("\0\x01\x08\x1b\x1a", 5));
  EXPECT_EQ(rowText(1).substr(0, 6), std::string("\0\x01\x08\x1b\x1a ", 6));
  expectCursor(1, 6);
}

// A whole item's bytes must land exactly as they do one by one, on the display and on
// a redirected stream, from any column.
TEST_F(ScreenTest, ItemBytesLandAsSingleBytesDo) {
  const std::string_view kTexts[] = {
      "",
      "12345",
      std::string_view("tab\there\0nul", 12),
      "line\rend",
      std::string_view("\x07\x1c\x1d\x0b", 4),
      "ten bytes.",
      "\xb0\xb1\xdb\xff\x01\x08",
  };
  for (bool redirected : {false, true}) {
    for (std::string_view text : kTexts) {
      // The starts sit around the row's end: "ten bytes." from column 70 stops at column 80, from
      // 71 it fills the row exactly and leaves the wrap waiting, and from 75 it wraps and scrolls,
      // as the row is 25.
      for (int column : {1, 40, 70, 71, 75, 80}) {
        TextIo single;
        clearScreen(single);
        single.screen.redirected = redirected;
        moveCursor(single, 25, column);
        // A count above zero shows whether a line end in the text resets it.
        single.screen.streamColumn = column;
        // A TextIo owns its channels' descriptors and is not copied: what the writes see is.
        io.screen = single.screen;
        // Both sides must start alike, so screen and streams are copied before the first write to
        // `single`.
        io.machine.streams = single.machine.streams;
        writeBytes(single, text);
        screenWriteBytes(io, text);
        EXPECT_EQ(io.screen.cells, single.screen.cells) << text << " at " << column;
        EXPECT_EQ(io.screen.row, single.screen.row) << text << " at " << column;
        EXPECT_EQ(io.screen.column, single.screen.column) << text << " at " << column;
        EXPECT_EQ(io.screen.streamColumn, single.screen.streamColumn) << text << " at " << column;
        EXPECT_EQ(streamBytes(), single.machine.streams.pending) << text << " at " << column;
      }
    }
  }
}

// --- Plain character output ------------------------------------------------------

TEST_F(ScreenTest, PlainOutputKnowsOnlyCarriageReturnAndLineFeed) {
  // CR returns to column 1 of the same row and LF goes down in the same column, so 'c' lands at
  // row 5, column 1 and 'd' at row 6, column 2. Tab and bell then fill columns 3 and 4 as
  // characters.
  moveCursor(io, 5, 10);
  for (char byte : std::string("ab\rc\nd\t\x07"))
    screenWritePlain(io, static_cast<std::uint8_t>(byte));
  EXPECT_EQ(rowText(5).substr(0, 12), "c        ab ");
  EXPECT_EQ(rowText(6).substr(0, 4), " d\t\x07");
  expectCursor(6, 5);
}

TEST_F(ScreenTest, PlainLineFeedOnRow24ScrollsAndKeepsTheColumn) {
  fillRow(2, 'B');
  moveCursor(io, 24, 30);
  screenWritePlain(io, '\n');
  expectCursor(24, 30);
  EXPECT_EQ(rowText(1), std::string(80, 'B'));
}

// --- Redirected standard output --------------------------------------------------

TEST_F(ScreenTest, RedirectedBytesGoToTheStream) {
  redirect();
  // CR and LF each become CR LF and the NUL is dropped, so 12 bytes in give 12 + 2 - 1 = 13 out.
  // Form feed and cursor codes pass through without acting on the screen.
  writeBytes(io, std::string_view("ab\rc\nd\0e\x07\t\x0c\x1c", 12));
  EXPECT_EQ(streamBytes(), std::string_view("ab\r\nc\r\nde\x07\t\x0c\x1c", 13));
  // The screen itself is untouched.
  expectCursor(1, 1);
  EXPECT_EQ(rowText(1), std::string(80, ' '));
}

struct StreamColumnCase {
  std::string_view bytes;
  int column;
};

const StreamColumnCase kStreamColumnCases[] = {
    {"abc", 3},
    {"abc\r", 0},
    {"abc\nxy", 2},
    {std::string_view("ab\0c", 4), 3},
    {"ab\x07\x09\x1c\x1d", 2},
    {"\xb0\xdb\xff", 3},
};

TEST_F(ScreenTest, RedirectedColumnCountsPrintableBytesOnly) {
  redirect();
  for (const StreamColumnCase& c : kStreamColumnCases) {
    // Brings the column back to 0; otherwise each case would count on from the one before.
    screenEndLine(io);
    writeBytes(io, c.bytes);
    EXPECT_EQ(screenOutputColumn(io), c.column) << c.bytes;
  }
}

TEST_F(ScreenTest, RedirectedNeverWrapsAtColumn80) {
  redirect();
  writeBytes(io, std::string(100, 'z'));
  EXPECT_EQ(streamBytes(), std::string(100, 'z'));
  EXPECT_EQ(screenOutputColumn(io), 100);
}

TEST_F(ScreenTest, RedirectedScreenOperationsChangeOnlyTheModel) {
  redirect();
  writeBytes(io, "abc");
  setColour(io, 15, 1);
  moveCursor(io, 10, 20);
  // The clear repaints the cells but sends nothing to the stream, whose column stays 3 even though
  // the cursor has moved.
  clearScreen(io);
  EXPECT_EQ(streamBytes(), "abc");
  EXPECT_EQ(screenOutputColumn(io), 3);
  EXPECT_EQ(cellAt(io.screen, 10, 20), (Cell{' ', 0x1F}));
  EXPECT_EQ(failureOf([&] { moveCursor(io, 26, 1); }), 5);
}

TEST_F(ScreenTest, RedirectedPlainOutputIsRaw) {
  redirect();
  for (char byte : std::string_view("a\rb\nc\0", 6))
    screenWritePlain(io, static_cast<std::uint8_t>(byte));
  EXPECT_EQ(streamBytes(), std::string_view("a\rb\nc\0", 6));
  // Only the 'c' after the line feed counts; the NUL reaches the stream but adds no column.
  EXPECT_EQ(screenOutputColumn(io), 1);
}

TEST(RaiseFailure, ThrowsTheNumberAndSite) {
  try {
    raiseFailure(Failure::DiskFull, Site{0x0005, 0x0003});
    // Without this the test would pass with nothing checked if raiseFailure returned.
    FAIL() << "nothing raised";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failureNumber(failure.number), 61);
    EXPECT_EQ(failure.site, (Site{0x0005, 0x0003}));
  }
}

}  // namespace
