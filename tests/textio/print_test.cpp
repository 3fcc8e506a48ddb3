#include "textio/print.h"

#include <gtest/gtest.h>

#include <string>

#include "screen_fixture.h"
#include "textio/channels.h"

namespace {

class PrintScreenTest : public ScreenTest {};

struct FitCase {
  int outputColumn;  // where the item starts, 0-based
  int length;
  int row;     // where its first byte lands
  int column;  // 1-based
};

// A text starts a new row first when it would not fit behind the output column; at
// column 0 it never does, however long it is.
const FitCase kFitCases[] = {
    {70, 10, 5, 71}, {71, 10, 6, 1}, {79, 1, 5, 80}, {79, 2, 6, 1},
    {0, 80, 5, 1},   {0, 100, 5, 1}, {1, 80, 6, 1},  {40, 0, 5, 41},
};

TEST_F(PrintScreenTest, TextStartsOnTheNextRowWhenItDoesNotFit) {
  for (const FitCase& c : kFitCases) {
    // The check for a blank in front of the item relies on the screen being empty for each case.
    clearScreen(io);
    moveCursor(io, 5, c.outputColumn + 1);
    printText(io, kScreen, std::string(static_cast<std::size_t>(c.length), '#'), ItemEnd::Stay);
    if (c.length > 0) {
      EXPECT_EQ(cellAt(io.screen, c.row, c.column).character, '#') << c.outputColumn;
      // The cell before the item must be untouched, which shows that the item did not start
      // earlier. For an item in column 1 that cell is the last one of the row above.
      int before = c.column == 1 ? kScreenColumns : c.column - 1;
      int beforeRow = c.column == 1 ? c.row - 1 : c.row;
      EXPECT_EQ(cellAt(io.screen, beforeRow, before).character, ' ') << c.outputColumn;
    } else {
      // An empty text leaves no cell to look at, so only the cursor can show that it did not move.
      expectCursor(c.row, c.column);
    }
  }
}

TEST_F(PrintScreenTest, NumbersFitWithTheirSignAndTrailingSpace) {
  moveCursor(io, 5, 75);
  printInteger(io, kScreen, 1234, ItemEnd::Stay);  // " 1234 " takes 6 of the 6 left
  // After the last cell is filled the cursor stays on row 5 in column 81; the move to the next row
  // waits for further output.
  expectCursor(5, 81);
  // Column 76 is output column 75, and 75 + 6 = 81 is one too many, so the number goes to row 8
  // with its leading space.
  moveCursor(io, 7, 76);
  printInteger(io, kScreen, 1234, ItemEnd::Stay);  // 6 do not fit in 5
  EXPECT_EQ(rowText(8).substr(0, 7), " 1234  ");
  moveCursor(io, 9, 70);
  printSingle(io, kScreen, 12345678.0f, ItemEnd::Stay);  // " 1.234568E+07 " is 14 long
  EXPECT_EQ(rowText(10).substr(0, 14), " 1.234568E+07 ");
}

struct ZoneCase {
  int outputColumn;
  int rowAfter;     // the item printed on row 5
  int columnAfter;  // 1-based
  int spaces;       // cells blanked behind the item
};

// From column 56 on the zone ends the line and writes nothing.
const ZoneCase kZoneCases[] = {
    {0, 5, 15, 14}, {13, 5, 15, 1}, {14, 5, 29, 14}, {42, 5, 57, 14},
    {55, 5, 57, 1}, {56, 6, 1, 0},  {70, 6, 1, 0},   {79, 6, 1, 0},
};

TEST_F(PrintScreenTest, NextZoneAdvancesToTheNextZoneOrEndsTheLine) {
  for (const ZoneCase& c : kZoneCases) {
    clearScreen(io);
    // Dots make the blanked cells visible and show that those outside the zone keep their
    // contents.
    fillRow(5, '.');
    moveCursor(io, 5, c.outputColumn + 1);
    printText(io, kScreen, "", ItemEnd::NextZone);
    EXPECT_EQ(io.screen.row, c.rowAfter) << c.outputColumn;
    EXPECT_EQ(io.screen.column, c.columnAfter) << c.outputColumn;
    std::string expected(80, '.');
    expected.replace(static_cast<std::size_t>(c.outputColumn), static_cast<std::size_t>(c.spaces),
                     static_cast<std::size_t>(c.spaces), ' ');
    EXPECT_EQ(rowText(5), expected) << c.outputColumn;
  }
}

TEST_F(PrintScreenTest, NextZoneInTheColumn81StateEndsTheLineOnce) {
  moveCursor(io, 5, 1);
  // The text leaves the cursor in column 81, past the last zone. The step must move down one row
  // only and must not blank cells on row 6.
  printText(io, kScreen, std::string(80, 'a'), ItemEnd::NextZone);
  expectCursor(6, 1);
  EXPECT_EQ(rowText(6), std::string(80, ' '));
}

TEST_F(PrintScreenTest, EightyCharactersAndNewLineMoveDownOneRow) {
  moveCursor(io, 5, 1);
  printText(io, kScreen, std::string(80, 'a'), ItemEnd::NewLine);
  // The pending wrap after 80 characters and the line end count as one move, from row 5 to row 6.
  expectCursor(6, 1);
  // At column 0 the text is not moved first: 80 bytes fill row 6, the last lands on row 7 and the
  // line end leads to row 8.
  printText(io, kScreen, std::string(81, 'b'), ItemEnd::NewLine);
  expectCursor(8, 1);
  EXPECT_EQ(rowText(7).substr(0, 2), "b ");
}

TEST_F(PrintScreenTest, EmptyTextWithNewLineWritesAnEmptyRow) {
  moveCursor(io, 5, 1);
  printText(io, kScreen, "", ItemEnd::NewLine);
  printText(io, kScreen, "", ItemEnd::NewLine);
  expectCursor(7, 1);
  // From row 24 a line end scrolls instead of moving the cursor, so the contents of row 2 arrive
  // on row 1.
  moveCursor(io, 24, 1);
  fillRow(2, 'B');
  printText(io, kScreen, "", ItemEnd::NewLine);
  expectCursor(24, 1);
  EXPECT_EQ(rowText(1), std::string(80, 'B'));
}

TEST_F(PrintScreenTest, ItemsFollowOneAnotherOnTheRow) {
  setColour(io, 15, 4);
  printText(io, kScreen, " Kelvane Pairscan Utility ", ItemEnd::Stay);
  printText(io, kScreen, "1.00 ", ItemEnd::Stay);
  setColour(io, 15, 1);
  printText(io, kScreen, " TriBBS 5.0 ", ItemEnd::NewLine);
  printText(io, kScreen, "555-1234", ItemEnd::NextZone);
  printText(io, kScreen, ",", ItemEnd::Stay);
  printInteger(io, kScreen, 12, ItemEnd::Stay);
  printSingle(io, kScreen, -2.5f, ItemEnd::NewLine);
  EXPECT_EQ(rowText(1).substr(0, 44), " Kelvane Pairscan Utility 1.00  TriBBS 5.0  ");
  // The first two items are 26 + 5 = 31 cells long, so column 31 is the last in the first colour.
  // The attribute is background * 16 + foreground: 4 and 15 give 0x4F.
  EXPECT_EQ(cellAt(io.screen, 1, 31).attribute, 0x4F);
  EXPECT_EQ(cellAt(io.screen, 1, 32).attribute, 0x1F);
  EXPECT_EQ(rowText(2).substr(0, 25), "555-1234      , 12 -2.5  ");
  expectCursor(3, 1);
}

// --- Redirected standard output: the stream's column with the width 80 ----------

TEST_F(PrintScreenTest, RedirectedItemsUseTheFitRuleAtWidth80) {
  redirect();
  printText(io, kScreen, std::string(70, 'x'), ItemEnd::Stay);
  printText(io, kScreen, "0123456789", ItemEnd::Stay);           // fits at 70
  printText(io, kScreen, "y", ItemEnd::Stay);                    // not at 80
  // The 100 bytes go out without a break inside them, as the width is only checked before an item.
  // The column is then 100, so the next item starts a new line.
  printText(io, kScreen, std::string(100, 'z'), ItemEnd::Stay);  // 1 + 100 > 80
  printText(io, kScreen, "w", ItemEnd::NewLine);                 // column 100
  EXPECT_EQ(streamBytes(), std::string(70, 'x') + "0123456789" + "\r\ny" + "\r\n" +
                               std::string(100, 'z') + "\r\nw\r\n");
  EXPECT_EQ(screenOutputColumn(io), 0);
}

TEST_F(PrintScreenTest, RedirectedZonesEndTheLineFromColumn56) {
  redirect();
  printText(io, kScreen, "PHONE NUMBER", ItemEnd::NextZone);
  printInteger(io, kScreen, -7, ItemEnd::NextZone);
  printText(io, kScreen, std::string(13, 'a'), ItemEnd::NextZone);  // 28 + 13 = 41
  printText(io, kScreen, std::string(13, 'b'), ItemEnd::NextZone);  // 42 + 13 = 55
  // From column 57 the zone step writes CR LF and no spaces.
  printText(io, kScreen, "c", ItemEnd::NextZone);                   // 56 + 1 = 57
  EXPECT_EQ(streamBytes(), "PHONE NUMBER  -7 " + std::string(11, ' ') + std::string(13, 'a') + " " +
                               std::string(13, 'b') + " " + "c\r\n");
}

// A single kept as a count prints what printSingle prints, whether the count holds its value
// or not (a single that has stopped growing, a fraction, the exponent form).
TEST_F(PrintScreenTest, ASingleKeptAsACountPrintsAsTheSingle) {
  struct Case {
    float value;
    std::int32_t count;
  } cases[] = {{1.0f, 1},
               {8388607.0f, 8388607},
               {12.5f, 12},
               {16777216.0f, 16777217},
               {12345678.0f, 12345678},
               {0.0f, 0}};
  redirect();
  for (const Case& c : cases) {
    const std::size_t before = streamBytes().size();
    printSingle(io, kScreen, c.value, ItemEnd::NewLine);
    const std::string expected = streamBytes().substr(before);
    printSingleCount(io, kScreen, c.value, countItem(c.count), ItemEnd::NewLine);
    EXPECT_EQ(streamBytes().substr(before + expected.size()), expected)
        << c.value << " kept as " << c.count;
  }
}

TEST_F(PrintScreenTest, RedirectedTextBytesAreTranslated) {
  redirect();
  // The length is given so that the NUL does not end the string. CR and LF each come out as CR LF
  // and the NUL is dropped, which leaves only "cd" on the line and the column at 2.
  printText(io, kScreen, std::string("a\rb\nc\0d", 7), ItemEnd::Stay);
  EXPECT_EQ(screenOutputColumn(io), 2);
  printText(io, kScreen, std::string(78, '-'), ItemEnd::NewLine);  // 2 + 78 fits
  EXPECT_EQ(streamBytes(), "a\r\nb\r\ncd" + std::string(78, '-') + "\r\n");
}

// --- File sinks that cannot be printed to ----------------------------------------

struct BadSinkCase {
  int channel;
  ChannelMode mode;  // set on the channel when it is in range
  int failure;
};

// A number out of range and a free channel both give 52; a channel in use for reading or in binary
// mode gives 54.
const BadSinkCase kBadSinkCases[] = {
    {256, ChannelMode::Free, 52},  {-1, ChannelMode::Free, 52},  {3, ChannelMode::Free, 52},
    {3, ChannelMode::Reading, 54}, {2, ChannelMode::Binary, 54}, {255, ChannelMode::Free, 52},
};

TEST_F(PrintScreenTest, PrintingToABadChannelFailsBeforeWriting) {
  for (const BadSinkCase& c : kBadSinkCases) {
    // The mode is set directly, without opening a file. The range check keeps -1 and 256 from
    // indexing the array.
    if (c.channel >= kFirstChannel && c.channel <= kLastChannel)
      io.channels[static_cast<std::size_t>(c.channel)].mode = c.mode;
    EXPECT_EQ(failureOf([&] { printText(io, fileSink(c.channel), "abc", ItemEnd::NewLine); }),
              c.failure)
        << c.channel;
    EXPECT_EQ(failureOf([&] { printInteger(io, fileSink(c.channel), 1, ItemEnd::Stay); }),
              c.failure)
        << c.channel;
    EXPECT_EQ(failureOf([&] { printSingle(io, fileSink(c.channel), 1.5f, ItemEnd::NextZone); }),
              c.failure)
        << c.channel;
    if (c.channel >= kFirstChannel && c.channel <= kLastChannel) {
      // Nothing pending and column 0 show that the failure came before any byte was taken.
      EXPECT_EQ(io.channels[static_cast<std::size_t>(c.channel)].pending, 0u);
      EXPECT_EQ(io.channels[static_cast<std::size_t>(c.channel)].column, 0);
      // Channel 3 is used by several cases, so its mode must not carry over to the next.
      io.channels[static_cast<std::size_t>(c.channel)].mode = ChannelMode::Free;
    }
  }
}

}  // namespace
