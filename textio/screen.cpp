/*
 * Keeps a model of the 80 x 25 text screen and turns output bytes into cells, cursor moves and
 * scrolling, or, when the screen is redirected, into bytes on the host stream with a column count
 * of their own. Single bytes go through screenWriteByte, which picks streamByte, displayControl or
 * putCharacter; the bulk writers take shortcuts that must leave the same result. Cells reach the
 * terminal only through showScreen, once a clear has set `cleared`. The ConsoleScreen held in
 * TextIo is the state they share.
 */
#include "textio/screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "textio/text_io.h"
#include "textio/word_bytes.h"

namespace {

constexpr int kWrapColumn = kScreenColumns + 1;  // the column-81 state
constexpr int kTabWidth = 8;

void blankRow(ConsoleScreen& screen, int row) {
  Cell blank{' ', currentAttribute(screen)};
  Cell* first = &cellAt(screen, row, 1);
  std::fill(first, first + kScreenColumns, blank);
}

// Rows 2-24 move up one row and row 24 is blanked; row 25 stays as it is.
void scrollUp(ConsoleScreen& screen) {
  // The two ranges overlap, hence memmove: 23 rows of 80 cells go up by one.
  std::memmove(&cellAt(screen, 1, 1), &cellAt(screen, 2, 1),
               sizeof(Cell) * kScreenColumns * (kScrollBottomRow - 1));
  blankRow(screen, kScrollBottomRow);
}

// One row down, scrolling from the last rows, without touching the column.
void rowDown(ConsoleScreen& screen) {
  if (screen.row >= kScrollBottomRow) {
    scrollUp(screen);
    screen.row = kScrollBottomRow;
  } else {
    ++screen.row;
  }
}

void displayEndLine(ConsoleScreen& screen) {
  rowDown(screen);
  screen.column = 1;
}

void putCharacter(ConsoleScreen& screen, std::uint8_t byte) {
  // The wrap waits for the next character. One written at row 24, column 80 leaves column 81 and
  // no scroll; the next one scrolls, lands in column 1 and leaves column 2. A line end in between
  // moves down one row only, so a full line is not followed by a blank one.
  if (screen.column == kWrapColumn) displayEndLine(screen);
  cellAt(screen, screen.row, screen.column) = Cell{byte, currentAttribute(screen)};
  ++screen.column;
}

void clearModel(ConsoleScreen& screen) {
  std::fill(screen.cells.begin(), screen.cells.end(), Cell{' ', currentAttribute(screen)});
  screen.row = 1;
  screen.column = 1;
  screen.cleared = true;
}

// The redirected stream's column: back to 0 at CR and LF, one on for every byte of 32
// and up; the other control codes are written but do not move it.
void streamByte(TextIo& io, std::uint8_t byte) {
  if (byte == '\r' || byte == '\n') {
    streamWrite(io.machine.streams, "\r\n");
    io.screen.streamColumn = 0;
    return;
  }
  if (byte == 0) return;
  char text = static_cast<char>(byte);
  streamWrite(io.machine.streams, std::string_view(&text, 1));
  if (byte >= 32) ++io.screen.streamColumn;
}

void displayControl(TextIo& io, std::uint8_t byte) {
  ConsoleScreen& screen = io.screen;
  switch (byte) {
    case 7:
      if (io.machine.terminal.active) terminalBell(io.machine.terminal);
      return;
    case 9:
      // At least one space, then on to the next stop: column 1 goes to 9, 9 to 17, 73 to 81. From
      // 81 the first space wraps, and the cursor ends in column 9 of the new row.
      do {
        putCharacter(screen, ' ');
      } while ((screen.column - 1) % kTabWidth != 0);
      return;
    case 10:
    case 13:
      displayEndLine(screen);
      return;
    case 11:
      screen.row = 1;
      screen.column = 1;
      return;
    case 12:
      clearModel(screen);
      return;
    case 28:
      // From column 80 or 81 the cursor goes to the start of the next row, but on rows 24 and 25
      // it stays: cursor moves never scroll.
      if (screen.column < kScreenColumns) {
        ++screen.column;
      } else if (screen.row < kScrollBottomRow) {
        ++screen.row;
        screen.column = 1;
      }
      return;
    case 29:
      if (screen.column > 1) {
        --screen.column;
      } else if (screen.row != 1 && screen.row != kScreenRows) {
        --screen.row;
        screen.column = kScreenColumns;
      }
      return;
    case 30:
      if (screen.row != 1 && screen.row != kScreenRows) --screen.row;
      return;
    case 31:
      if (screen.row < kScrollBottomRow) ++screen.row;
      return;
    default:
      putCharacter(screen, byte);
  }
}

bool isDisplayControl(std::uint8_t byte) {
  return byte == 7 || (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 31);
}

// Whether some byte is below 32: eight bytes at a time, the usual item being a count or a
// phone.
bool holdsControlByte(std::string_view bytes) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  auto below = [](std::uint64_t word) { return holdsByteBelow(word, 32); };
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    if (below(word)) return true;
  }
  if (at == bytes.size()) return false;
  if (bytes.size() >= 4) {
    // The bytes left in two words read from both ends, some of them looked at already.
    std::uint64_t first, last;
    // Of 11 bytes the loop took 0-7, so this word holds bytes 3-10; of 6 bytes, the two halves are
    // 0-3 and 2-5.
    if (bytes.size() >= 8) {
      std::memcpy(&first, bytes.data() + bytes.size() - 8, 8);
      last = first;
    } else {
      std::uint32_t low, high;
      std::memcpy(&low, bytes.data(), 4);
      std::memcpy(&high, bytes.data() + bytes.size() - 4, 4);
      // The unused upper half is filled with spaces, since zero bytes there would count as below
      // 32.
      first = low | kSpaces << 32;
      last = high | kSpaces << 32;
    }
    return below(first) || below(last);
  }
  for (; at < bytes.size(); ++at) {
    if (static_cast<std::uint8_t>(bytes[at]) < 32) return true;
  }
  return false;
}

// A character here is whatever isDisplayControl does not pick out, so 0 or 27 passes and takes a
// cell. The redirected stream needs the stricter holdsControlByte, as its column does not count
// codes below 32.
bool allCharacters(std::string_view bytes) {
  for (char byte : bytes) {
    if (isDisplayControl(static_cast<std::uint8_t>(byte))) return false;
  }
  return true;
}

}  // namespace

// Packs blink into bit 7, the background into bits 4-6 and the foreground into bits 0-3:
// foreground 20 on background 9 gives 0x80 | 0x10 | 0x04 = 0x94.
std::uint8_t currentAttribute(const ConsoleScreen& screen) {
  constexpr int kBlinkBit = 0x80;
  constexpr int kBackgrounds = 8;
  const int blink = screen.foreground >= kBlink ? kBlinkBit : 0;
  return static_cast<std::uint8_t>(blink | ((screen.background % kBackgrounds) << 4) |
                                   (screen.foreground % kBlink));
}

// Row and column count from 1 and are not checked. On rows 1-24, column 81 would give the first
// cell of the row below, so putCharacter wraps before it stores.
Cell& cellAt(ConsoleScreen& screen, int row, int column) {
  return screen.cells[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))];
}

void clearScreen(TextIo& io) {
  clearModel(io.screen);
}

void setColour(TextIo& io, int foreground, int background) {
  if (foreground < 0 || foreground > kWhite + kBlink || background < 0 || background > kWhite) {
    raiseFailure(
        Failure::IllegalFunctionCall, io.site,
        {"setting the colours",
         {},
         {},
         {},
         std::to_string(foreground) + " on " + std::to_string(background) + " is out of range"});
  }
  io.screen.foreground = foreground;
  io.screen.background = background;
}

void moveCursor(TextIo& io, int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    raiseFailure(Failure::IllegalFunctionCall, io.site,
                 {"moving the cursor",
                  {},
                  {},
                  {},
                  "row " + std::to_string(row) + ", column " + std::to_string(column) +
                      " is off the screen"});
  }
  io.screen.row = row;
  io.screen.column = column;
}

void placeCursor(TextIo& io, int row, int column) {
  io.screen.row = std::clamp(row, 1, kScreenRows);
  io.screen.column = std::clamp(column, 1, kWrapColumn);
}

void setCursorShape(TextIo& io, CursorShape shape) {
  io.screen.cursor = shape;
}

int screenOutputColumn(const TextIo& io) {
  return io.screen.redirected ? io.screen.streamColumn : io.screen.column - 1;
}

void screenWriteByte(TextIo& io, std::uint8_t byte) {
  if (io.screen.redirected) {
    streamByte(io, byte);
  } else if (isDisplayControl(byte)) {
    displayControl(io, byte);
  } else {
    putCharacter(io.screen, byte);
  }
}

void screenWriteCharacters(TextIo& io, std::string_view bytes) {
  ConsoleScreen& screen = io.screen;
  if (screen.redirected) {
    // Characters need no translation: they go out as they are.
    streamWrite(io.machine.streams, bytes);
    screen.streamColumn += static_cast<int>(bytes.size());
  } else if (static_cast<std::size_t>(kWrapColumn - screen.column) >= bytes.size()) {
    // Characters that stay on the cursor's row.
    Cell* cell = &cellAt(screen, screen.row, screen.column);
    const std::uint8_t attribute = currentAttribute(screen);
    for (char byte : bytes)
      *cell++ = Cell{static_cast<std::uint8_t>(byte), attribute};
    // The room is 81 less the column: three bytes at column 78 just fit and leave the cursor in
    // 81, with the wrap pending.
    screen.column += static_cast<int>(bytes.size());
  } else {
    for (char byte : bytes)
      putCharacter(screen, static_cast<std::uint8_t>(byte));
  }
}

void screenWriteBytes(TextIo& io, std::string_view bytes) {
  if (bytes.empty()) return;
  ConsoleScreen& screen = io.screen;
  if (screen.redirected) {
    if (!holdsControlByte(bytes)) {
      screenWriteCharacters(io, bytes);
      return;
    }
    // CR, LF and NUL need streamByte, which changes or drops them; other codes go out as they are,
    // uncounted: 'A', 9, 'B' writes three bytes and adds 2. Nothing is written before the scan
    // ends, so the loop at the end can start again from the first byte.
    int printable = 0;
    bool plain = true;
    for (char byte : bytes) {
      auto code = static_cast<std::uint8_t>(byte);
      if (code >= 32) {
        ++printable;
      } else if (code == '\r' || code == '\n' || code == 0) {
        plain = false;
        break;
      }
    }
    if (plain) {
      streamWrite(io.machine.streams, bytes);
      screen.streamColumn += printable;
      return;
    }
  } else if (static_cast<std::size_t>(kWrapColumn - screen.column) >= bytes.size() &&
             allCharacters(bytes)) {
    // Characters that stay on the cursor's row.
    Cell* cell = &cellAt(screen, screen.row, screen.column);
    std::uint8_t attribute = currentAttribute(screen);
    for (char byte : bytes)
      *cell++ = Cell{static_cast<std::uint8_t>(byte), attribute};
    screen.column += static_cast<int>(bytes.size());
    return;
  }
  for (char byte : bytes)
    screenWriteByte(io, static_cast<std::uint8_t>(byte));
}

void screenEndLine(TextIo& io) {
  if (io.screen.redirected) {
    streamByte(io, '\r');
  } else {
    displayEndLine(io.screen);
  }
}

void screenWritePlain(TextIo& io, std::uint8_t byte) {
  if (io.screen.redirected) {
    char text = static_cast<char>(byte);
    streamWrite(io.machine.streams, std::string_view(&text, 1));
    if (byte == '\r' || byte == '\n') {
      io.screen.streamColumn = 0;
    } else if (byte >= 32) {
      ++io.screen.streamColumn;
    }
    return;
  }
  ConsoleScreen& screen = io.screen;
  // CR and LF each do half of a line end here, so the pair moves down one row; through
  // screenWriteByte each is a whole line end, and the pair moves down two.
  if (byte == '\r') {
    screen.column = 1;
  } else if (byte == '\n') {
    rowDown(screen);
  } else {
    putCharacter(screen, byte);
  }
}

void writePlain(TextIo& io, std::string_view bytes) {
  // Text written before the first clear bypasses the model, which showScreen would not present
  // yet, and is flushed at once.
  if (!io.screen.cleared && io.machine.streams.outputIsConsole) {
    streamWrite(io.machine.streams, bytes);
    streamFlush(io.machine.streams);
    return;
  }
  for (char byte : bytes)
    screenWritePlain(io, static_cast<std::uint8_t>(byte));
}

void showScreen(TextIo& io, bool now) {
  if (!io.machine.terminal.active || !io.screen.cleared) return;
  // Column 81 exists in the model alone: the terminal is given 80, and the pending wrap is kept.
  terminalPresent(io.machine.terminal, io.screen.cells, io.screen.row,
                  std::min(io.screen.column, kScreenColumns), io.screen.cursor, now);
}
