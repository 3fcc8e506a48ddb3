// The terminal view: grids of PC cells through terminalPresent into a terminal emulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "dos/terminal.h"
#include "term/vterm_screen.h"

namespace {

// Turns a 1-based position into the grid's row-by-row index: with 80 columns, row 2 column 3 is
// index 82. It returns a reference, so tests write cells through it.
Cell& at(CellGrid& grid, int row, int column) {
  return grid[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))];
}

// Each byte fills one cell as a code page character, so UTF-8 text would take several. Text that
// passes column 80 runs on into the next row.
void put(CellGrid& grid, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (const char byte : text) {
    at(grid, row, column++) = Cell{static_cast<std::uint8_t>(byte), attribute};
  }
}

// A terminal whose frames go to a memory file and from there into the emulator.
class TerminalView : public testing::Test {
 protected:
  // A memory file takes the place of the terminal, so a test can read back the exact bytes of a
  // frame as well as see their effect on the emulator. The fields are set by hand, as no real
  // terminal is opened.
  void SetUp() override {
    fd_ = memfd_create("frames", MFD_CLOEXEC);
    ASSERT_GE(fd_, 0);
    terminal_.active = true;
    terminal_.utf8 = true;
    terminal_.fd = fd_;
  }
  void TearDown() override { close(fd_); }

  // What the terminal was sent by the call, which has also gone into the emulator.
  std::string present(int row = 1, int column = 1, CursorShape shape = CursorShape::Hidden,
                      bool now = true) {
    terminalPresent(terminal_, grid_, row, column, shape, now);
    return takeSent();
  }

  std::string takeSent() { return takeSent(screen_); }
  std::string takeSent(VtScreen& into) {
    std::string sent;
    char bytes[4096];
    // The writes left the file offset at the end, so reading needs a rewind first.
    lseek(fd_, 0, SEEK_SET);
    for (ssize_t got; (got = read(fd_, bytes, sizeof bytes)) > 0;) {
      sent.append(bytes, static_cast<std::size_t>(got));
    }
    // Emptying the file isn't enough: with the offset left at, say, 500, the next frame would be
    // written there, behind 500 zero bytes.
    ftruncate(fd_, 0);
    lseek(fd_, 0, SEEK_SET);
    vtFeed(into, sent);
    return sent;
  }

  int fd_ = -1;
  // Holds what was last sent, so a later present() sends just the differences. Tests change grid_
  // between calls and leave this state alone.
  Terminal terminal_;
  CellGrid grid_{};
  VtScreen screen_{kScreenRows, kScreenColumns};
};

// A code page 437 byte and the UTF-8 text its cell should show.
struct GlyphCase {
  std::uint8_t code;
  const char* shown;
};

TEST_F(TerminalView, DrawsCodePageGlyphs) {
  const GlyphCase cases[] = {
      {0, " "},        {1, "\u263A"},   {2, "\u263B"},   {3, "\u2665"},   {7, "\u2022"},
      {13, "\u266A"},  {27, "\u2190"},  {'A', "A"},      {'~', "~"},      {127, "\u2302"},
      {128, "\u00C7"}, {176, "\u2591"}, {179, "\u2502"}, {201, "\u2554"}, {219, "\u2588"},
      {224, "\u03B1"}, {254, "\u25A0"}, {255, " "},
  };
  // Lays the 256 codes out in four rows of 64. Code 219 goes to row 1 + 3 = 4, column 1 + 27 = 28.
  for (int code = 0; code < 256; ++code) {
    at(grid_, 1 + code / 64, 1 + code % 64) = Cell{static_cast<std::uint8_t>(code), 0x07};
  }
  const std::string sent = present();
  for (const GlyphCase& glyph : cases) {
    EXPECT_EQ(vtCell(screen_, 1 + glyph.code / 64, 1 + glyph.code % 64).text, glyph.shown)
        << "code " << int{glyph.code};
  }
  // Every code takes exactly its own cell: none of them moved the terminal's cursor.
  for (int code = 0; code < 256; ++code) {
    const std::string shown = vtCell(screen_, 1 + code / 64, 1 + code % 64).text;
    const int first = shown.empty() ? 0 : static_cast<unsigned char>(shown.front());
    EXPECT_GE(first, 0x20) << code;
  }
  // Codes such as 7 and 13 must go out as glyphs, not as a bell or a carriage return; Esc is
  // allowed because it begins the terminal's sequences.
  for (const char byte : sent) {
    const auto value = static_cast<unsigned char>(byte);
    EXPECT_TRUE(value >= 0x20 || value == 0x1B) << "control byte " << int{value} << " sent";
  }
}

TEST_F(TerminalView, DrawsAsciiStandInsWithoutUtf8) {
  terminal_.utf8 = false;
  for (int code = 0; code < 256; ++code) {
    at(grid_, 1 + code / 64, 1 + code % 64) = Cell{static_cast<std::uint8_t>(code), 0x07};
  }
  const std::string sent = present();
  // Without UTF-8 each byte sent has to be printable ASCII or Esc, even for the upper 128 codes.
  for (const char byte : sent) {
    const auto value = static_cast<unsigned char>(byte);
    EXPECT_TRUE((value >= 0x20 && value < 0x7F) || value == 0x1B) << int{value};
  }
  EXPECT_EQ(vtCell(screen_, 2, 2).text, "A");
  EXPECT_EQ(vtCell(screen_, 4, 28).text, "#");  // 219, the full block
  EXPECT_EQ(vtCell(screen_, 1, 2).text, "o");   // 1, the smiling face
}

// The emulator reports colours by their SGR numbers: 1 red, 4 blue, 8 and up bright.
struct ColourCase {
  std::uint8_t attribute;
  int foreground;
  int background;
  bool blink;
};

TEST_F(TerminalView, MapsAttributesToSixteenColourSgr) {
  // The low four bits are the foreground, the next three the background, the top bit blinks. 0x1E
  // is foreground 14 on background 1: yellow, 11 for the terminal, on blue, 4.
  const ColourCase cases[] = {
      {0x07, 7, 0, false},   // light grey on black
      {0x4F, 15, 1, false},  // white on red
      {0x84, 1, 0, true},    // blinking red on black
      {0x1E, 11, 4, false},  // yellow on blue
      {0x2D, 13, 2, false},  // light magenta on green
      {0x36, 3, 6, false},   // brown on cyan
      {0xF0, 0, 7, true},    // blinking black on light grey
      {0x08, 8, 0, false},   // dark grey on black
      {0x09, 12, 0, false},  // light blue on black
      {0x0C, 9, 0, false},   // light red on black
      {0x0B, 14, 0, false},  // light cyan on black
  };
  int column = 1;
  for (const ColourCase& colour : cases)
    at(grid_, 3, column++) = Cell{'X', colour.attribute};
  const std::string sent = present();
  column = 1;
  for (const ColourCase& colour : cases) {
    const VtCell cell = vtCell(screen_, 3, column++);
    EXPECT_EQ(cell.foreground, colour.foreground) << std::hex << int{colour.attribute};
    EXPECT_EQ(cell.background, colour.background) << std::hex << int{colour.attribute};
    EXPECT_EQ(cell.blink, colour.blink) << std::hex << int{colour.attribute};
    // Bright colours come from the SGR codes 90 to 97, not from bold, which many terminals would
    // also draw in a heavier face.
    EXPECT_FALSE(cell.bold);
  }
  // These belong to 0x4F and 0x84. Each starts with a reset, so blinking doesn't carry over to the
  // next colours.
  EXPECT_NE(sent.find("\x1b[0;97;41m"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[0;5;31;40m"), std::string::npos);
  // 38;5 and 48;5 would be colours from the 256-colour palette.
  EXPECT_EQ(sent.find("38;5"), std::string::npos);
  EXPECT_EQ(sent.find("48;5"), std::string::npos);
}

TEST_F(TerminalView, SendsColoursOnlyWhenTheyChange) {
  grid_.fill(Cell{' ', 0x1F});
  put(grid_, 12, 30, "same colours everywhere", 0x1F);
  const std::string sent = present();
  std::size_t colourChanges = 0;
  // A colour change begins with the reset ESC[0; so counting those counts the changes: one for
  // 2000 cells that share an attribute.
  for (std::size_t at = sent.find("\x1b[0;"); at != std::string::npos;
       at = sent.find("\x1b[0;", at + 1)) {
    ++colourChanges;
  }
  EXPECT_EQ(colourChanges, 1u);
  EXPECT_EQ(vtRowText(screen_, 12).substr(29), "same colours everywhere");
}

TEST_F(TerminalView, FirstFrameClearsWhatTheTerminalShowed) {
  // Text the grid knows nothing of: row 5 is blank there, so it goes only if the first frame
  // clears the screen.
  vtFeed(screen_, "\x1b[5;5Hleft over from the shell");
  put(grid_, 1, 1, "banner", 0x0E);
  present();
  EXPECT_EQ(vtRowText(screen_, 1), "banner");
  EXPECT_EQ(vtRowText(screen_, 5), "");
  EXPECT_TRUE(terminal_.shown);
}

TEST_F(TerminalView, SendsOnlyTheCellsThatChanged) {
  put(grid_, 10, 1, "Records in file:", 0x0B);
  put(grid_, 10, 20, " 0 ", 0x0F);
  const std::string first = present();
  // The first frame draws all 25 x 80 = 2000 cells, at a byte or more each.
  EXPECT_GT(first.size(), 2000u);

  put(grid_, 10, 20, " 7 ", 0x0F);
  const std::string second = present();
  // Room for a cursor move, one colour sequence and the changed digit, but not for a redrawn row.
  EXPECT_LE(second.size(), 24u) << testing::PrintToString(second);
  EXPECT_EQ(vtRowText(screen_, 10), "Records in file:    7");

  const std::uint64_t before = terminal_.bytesWritten;
  // An unchanged grid and cursor send nothing at all, not even a cursor move.
  EXPECT_EQ(present(), "");
  EXPECT_EQ(terminal_.bytesWritten, before);
}

TEST_F(TerminalView, NearbyChangesOnOneRowShareACursorMove) {
  present();
  put(grid_, 14, 20, "1", 0x07);
  put(grid_, 14, 23, "2", 0x07);
  const std::string sent = present();
  EXPECT_EQ(vtRowText(screen_, 14), std::string(19, ' ') + "1  2");
  // H ends a cursor positioning sequence. First and last being the same means there is just one,
  // so the unchanged cells at columns 21 and 22 are bridged without a second.
  EXPECT_EQ(sent.find('H'), sent.rfind('H')) << testing::PrintToString(sent);
}

TEST_F(TerminalView, CountsEveryByteWritten) {
  put(grid_, 2, 2, "counted", 0x07);
  // Adds up frames, a bell and the closing sequences, as each of these ways of writing has to
  // count its bytes.
  std::size_t total = present().size();
  terminalBell(terminal_);
  total += takeSent().size();
  put(grid_, 2, 2, "COUNTED", 0x07);
  total += present(3, 3, CursorShape::Underline).size();
  terminalFinish(terminal_, 3);
  total += takeSent().size();
  EXPECT_EQ(terminal_.bytesWritten, total);
  EXPECT_EQ(screen_.bells, 1);
}

// A terminal size below 80 x 25 in at least one direction, and the notice as cut to its width.
struct SmallCase {
  int rows;
  int columns;
  const char* notice;
};

// Each grid row but the last that fits shows its cells cut to the width; the last row of
// the terminal holds the notice in reverse video, over nothing or over a grid row.
TEST_F(TerminalView, SmallTerminalShowsWhatFitsAndTheSizeItNeeds) {
  // Short and narrow, one row short, tall but narrow, wide but short. At 40 columns the notice
  // loses its end, the terminal's own size.
  const SmallCase cases[] = {
      {15, 60, " kelpair needs 80 x 25; this terminal is 60 x 15 "},
      {24, 80, " kelpair needs 80 x 25; this terminal is 80 x 24 "},
      {30, 40, " kelpair needs 80 x 25; this terminal is"},
      {20, 100, " kelpair needs 80 x 25; this terminal is 100 x 20 "},
  };
  for (int row = 1; row <= kScreenRows; ++row) {
    put(grid_, row, 1, "row " + std::to_string(row), 0x1E);
    // A mark in the last column shows whether a row was cut: it appears only where the terminal
    // has 80 columns.
    at(grid_, row, 80) = Cell{'#', 0x1E};
  }
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    // A new Terminal for each size, so that nothing remembered from the previous emulator's screen
    // is left out of the frame.
    Terminal terminal;
    terminal.active = true;
    terminal.fd = fd_;
    terminal.rows = c.rows;
    terminal.columns = c.columns;
    VtScreen small(c.rows, c.columns);
    terminalPresent(terminal, grid_, 25, 80, CursorShape::Underline, true);
    takeSent(small);

    // The last row is kept for the notice: 15 rows show 14 of the grid, 30 rows show all 25 and
    // leave rows 26 to 29 empty.
    const int gridRows = std::min(c.rows - 1, kScreenRows);
    for (int row = 1; row <= gridRows; ++row) {
      std::string shown = "row " + std::to_string(row);
      if (c.columns >= 80) shown += std::string(79 - shown.size(), ' ') + "#";
      EXPECT_EQ(vtRowText(small, row), shown);
      EXPECT_FALSE(vtCell(small, row, 1).reverse);
    }
    for (int row = gridRows + 1; row < c.rows; ++row)
      EXPECT_EQ(vtRowText(small, row), "");
    const std::string notice = c.notice;
    EXPECT_EQ(vtRowText(small, c.rows), notice.substr(0, notice.find_last_not_of(' ') + 1));
    for (int column = 1; column <= static_cast<int>(notice.size()); ++column) {
      EXPECT_TRUE(vtCell(small, c.rows, column).reverse) << column;
      // -1 is the terminal's default colour: the notice is reversed without taking on the grid's
      // yellow on blue.
      EXPECT_EQ(vtCell(small, c.rows, column).foreground, -1) << column;
    }
    if (notice.size() < static_cast<std::size_t>(c.columns)) {
      EXPECT_FALSE(vtCell(small, c.rows, static_cast<int>(notice.size()) + 1).reverse);
    }
    // The line input's cursor stays on the cells the grid shows.
    EXPECT_EQ(vtCursor(small).row, gridRows);
    EXPECT_EQ(vtCursor(small).column, std::min(c.columns, 80));
  }
}

TEST_F(TerminalView, SizeNoticeStandsThroughChangesAndGoesWhenTheTerminalGrows) {
  terminal_.rows = 15;
  terminal_.columns = 60;
  VtScreen small(15, 60);
  put(grid_, 15, 1, "fifteen", 0x07);
  terminalPresent(terminal_, grid_, 1, 1, CursorShape::Hidden, true);
  takeSent(small);
  put(grid_, 14, 1, "fourteen", 0x07);
  // This row lies under the notice, so its change must not overwrite it, but has to show once the
  // terminal has grown.
  put(grid_, 15, 1, "changed", 0x07);
  terminalPresent(terminal_, grid_, 1, 1, CursorShape::Hidden, true);
  takeSent(small);
  EXPECT_EQ(vtRowText(small, 14), "fourteen");
  EXPECT_EQ(vtRowText(small, 15), " kelpair needs 80 x 25; this terminal is 60 x 15");
  EXPECT_TRUE(vtCell(small, 15, 2).reverse);

  // What a resize leads to: the new size, and a redraw of everything.
  terminalInvalidate(terminal_);
  terminal_.rows = kScreenRows;
  terminal_.columns = kScreenColumns;
  // screen_ has had none of the earlier frames, so what it shows now comes from this redraw alone.
  present();
  EXPECT_EQ(vtRowText(screen_, 14), "fourteen");
  EXPECT_EQ(vtRowText(screen_, 15), "changed");
  EXPECT_FALSE(vtContains(screen_, "kelpair needs"));
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      ASSERT_FALSE(vtCell(screen_, row, column).reverse) << row << "," << column;
  }
}

// At the end the notice goes, and its row takes the cursor when the grid's row is off the
// terminal, so nothing scrolls the shown rows away.
TEST_F(TerminalView, FinishOnASmallTerminalTakesTheNoticeAway) {
  terminal_.rows = 15;
  terminal_.columns = 60;
  VtScreen small(15, 60);
  put(grid_, 1, 1, "top", 0x07);
  put(grid_, 14, 1, "last shown", 0x07);
  terminalPresent(terminal_, grid_, 1, 1, CursorShape::Hidden, true);
  // Row 21 doesn't exist on 15 rows, so the cursor goes to the start of the notice's emptied row.
  terminalFinish(terminal_, 21);
  takeSent(small);
  EXPECT_EQ(vtRowText(small, 1), "top");
  EXPECT_EQ(vtRowText(small, 14), "last shown");
  EXPECT_EQ(vtRowText(small, 15), "");
  EXPECT_EQ(vtCursor(small).row, 15);
  EXPECT_EQ(vtCursor(small).column, 1);
  // Stands for the shell's prompt, which must not inherit the reverse video.
  vtFeed(small, "$");
  EXPECT_FALSE(vtCell(small, 15, 1).reverse);
}

// The shape asked for and what the emulator should report; emulatorShape isn't checked for a
// hidden cursor.
struct CursorCase {
  CursorShape shape;
  bool visible;
  int emulatorShape;
};

TEST_F(TerminalView, ShowsTheCursorOnlyForTheLineInput) {
  // The order matters: the shape changes both ways between underline and block, and the cursor is
  // hidden again after having been shown.
  const CursorCase cases[] = {
      {CursorShape::Hidden, false, 0},
      {CursorShape::Underline, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {CursorShape::Block, true, VTERM_PROP_CURSORSHAPE_BLOCK},
      {CursorShape::Underline, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {CursorShape::Hidden, false, 0},
  };
  int row = 4;
  for (const CursorCase& cursor : cases) {
    present(row, 36, cursor.shape);
    EXPECT_EQ(screen_.cursorVisible, cursor.visible) << row;
    if (cursor.visible) {
      EXPECT_EQ(screen_.cursorShape, cursor.emulatorShape) << row;
      EXPECT_EQ(vtCursor(screen_).row, row);
      EXPECT_EQ(vtCursor(screen_).column, 36);
    }
    ++row;
  }
}

// The Linux console would print the q of DECSCUSR; it has a sequence of its own.
TEST_F(TerminalView, LinuxConsoleGetsItsOwnCursorShapes) {
  terminal_.linuxConsole = true;
  std::string sent = present(2, 2, CursorShape::Underline);
  // Same cells and same place as before, so the change of shape alone has to cause output.
  sent += present(2, 2, CursorShape::Block);
  terminalFinish(terminal_, 2);
  sent += takeSent();
  EXPECT_NE(sent.find("\x1b[?2c"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[?4c"), std::string::npos);  // the PC's lower half block
  EXPECT_NE(sent.find("\x1b[?0c"), std::string::npos);
  EXPECT_EQ(sent.find(" q"), std::string::npos);
}

TEST_F(TerminalView, KeepsTheCursorWhileCellsChange) {
  present(6, 10, CursorShape::Underline);
  put(grid_, 6, 1, "typed", 0x07);
  // Drawing the five letters moves the terminal's cursor, which then has to stand at column 6,
  // right behind them.
  present(6, 6, CursorShape::Underline);
  EXPECT_TRUE(screen_.cursorVisible);
  EXPECT_EQ(vtCursor(screen_).row, 6);
  EXPECT_EQ(vtCursor(screen_).column, 6);
  EXPECT_EQ(present(6, 6, CursorShape::Underline), "");
}

TEST_F(TerminalView, ThrottlesRefreshesThatAreNotUrgent) {
  present();
  put(grid_, 12, 1, "1", 0x07);
  // Straight after a frame a call without `now` is held back. The change isn't lost: the next
  // urgent call still finds it in the grid and sends it.
  EXPECT_EQ(present(1, 1, CursorShape::Hidden, false), "");
  EXPECT_EQ(vtRowText(screen_, 12), "");
  EXPECT_NE(present(1, 1, CursorShape::Hidden, true), "");
  EXPECT_EQ(vtRowText(screen_, 12), "1");

  // Once the refresh interval has passed, a throttled refresh follows within a few calls.
  put(grid_, 12, 1, "2", 0x07);
  usleep(60'000);
  for (int call = 0; call < 100 && vtRowText(screen_, 12) != "2"; ++call) {
    present(1, 1, CursorShape::Hidden, false);
  }
  EXPECT_EQ(vtRowText(screen_, 12), "2");
}

TEST_F(TerminalView, InvalidateRedrawsEverything) {
  put(grid_, 8, 8, "kept", 0x0A);
  present();
  vtFeed(screen_, "\x1b[0m\x1b[2J");  // what a resize or a stopped shell may do
  // The terminal was wiped behind the view's back; by its own record nothing changed, so without
  // this call present() would send nothing.
  terminalInvalidate(terminal_);
  present();
  EXPECT_EQ(vtRowText(screen_, 8), "       kept");
  EXPECT_EQ(vtCell(screen_, 8, 8).foreground, 10);
}

TEST_F(TerminalView, InactiveTerminalIsSentNothing) {
  // Nothing may be written, whichever call is made, and the byte count stays at 0.
  terminal_.active = false;
  put(grid_, 1, 1, "x", 0x07);
  EXPECT_EQ(present(), "");
  terminalBell(terminal_);
  terminalFinish(terminal_, 1);
  EXPECT_EQ(takeSent(), "");
  EXPECT_EQ(terminal_.bytesWritten, 0u);
}

TEST_F(TerminalView, WriteFailureGivesTheTerminalUp) {
  // Writing to a descriptor opened for reading fails, which stands in for a terminal that is gone.
  // TearDown closes fd_ and not this one, so the test does.
  const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  terminal_.fd = readOnly;
  put(grid_, 1, 1, "x", 0x07);
  terminalPresent(terminal_, grid_, 1, 1, CursorShape::Hidden, true);
  EXPECT_FALSE(terminal_.active);
  close(readOnly);
}

TEST_F(TerminalView, FinishLeavesTheScreenAndGoesBelowTheCursorRow) {
  put(grid_, 1, 1, "top", 0x1F);
  put(grid_, 10, 1, "last output", 0x1F);
  present(10, 12, CursorShape::Underline);
  // Row 10 held the last output, so the cursor goes to the start of row 11 and the shell's prompt
  // doesn't overwrite it.
  terminalFinish(terminal_, 10);
  takeSent();
  EXPECT_EQ(vtRowText(screen_, 10), "last output");
  EXPECT_EQ(vtCursor(screen_).row, 11);
  EXPECT_EQ(vtCursor(screen_).column, 1);
  EXPECT_TRUE(screen_.cursorVisible);
  EXPECT_EQ(screen_.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);  // the terminal's default
  vtFeed(screen_, "$");
  // The frame's white on blue must not reach what the shell prints next.
  EXPECT_EQ(vtCell(screen_, 11, 1).foreground, -1);
  EXPECT_EQ(vtCell(screen_, 11, 1).background, -1);
}

TEST_F(TerminalView, FinishOnTheBottomRowScrollsOneLine) {
  put(grid_, 1, 1, "top", 0x07);
  put(grid_, 25, 1, "bottom", 0x07);
  present();
  // There is no row below 25, so the screen moves up by one: the bottom line goes to row 24 and
  // the top line is lost.
  terminalFinish(terminal_, 25);
  takeSent();
  EXPECT_EQ(vtRowText(screen_, 24), "bottom");
  EXPECT_EQ(vtRowText(screen_, 25), "");
  EXPECT_EQ(vtCursor(screen_).row, 25);
  EXPECT_EQ(vtCursor(screen_).column, 1);
}

TEST_F(TerminalView, FinishBeforeAnythingWasDrawnSendsNothing) {
  // No frame was shown, so there is no cursor, colour or row to put right and the terminal is left
  // as it was.
  terminalFinish(terminal_, 5);
  EXPECT_EQ(takeSent(), "");
}

}  // namespace
