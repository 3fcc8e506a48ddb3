#pragma once

#include <array>
#include <cstdint>
#include <string>

// Shows an 80 x 25 grid of PC text cells on the terminal on standard output: code page
// 437 glyphs in UTF-8 (ASCII stand-ins elsewhere), 16-colour SGR with blink, only the
// cells that changed, the whole frame in one checked write.

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};
using CellGrid = std::array<Cell, kScreenRows * kScreenColumns>;

enum class CursorShape { Hidden, Underline, Block };

struct Terminal {
  bool active = false;      // standard output is a terminal and shows the grid
  bool utf8 = true;         // the locale's character set is UTF-8
  bool shown = false;       // something has been drawn (nothing is before the first clear)
  bool frontValid = false;  // `front` matches what the terminal shows
  CellGrid front{};
  int rows = kScreenRows;  // the terminal's own size
  int columns = kScreenColumns;
  int noticeRow = 0;  // the terminal row showing the size notice; 0: none
  std::int64_t lastPresentNs = 0;
  std::uint64_t bytesWritten = 0;
  std::string frame;          // reused output buffer
  int fd = 1;                 // where the frames go
  bool linuxConsole = false;  // the Linux console, with its own cursor-shape sequence
  bool shapeSet = false;      // a cursor shape was sent, so the exit puts the default back
  // The cursor as the terminal shows it (meaningful while `frontValid`); row 0: unknown.
  CursorShape cursorShape = CursorShape::Hidden;
  int cursorRow = 0;
  int cursorColumn = 0;
  // The throttle reads the clock only once in `presentSkip` + 1 calls.
  std::uint32_t presentSkip = 0;
  std::uint32_t presentCountdown = 0;
  std::int64_t lastClockNs = 0;
};

// Sets `active`, `utf8` and the size from standard output, TERM and the locale. A
// terminal with TERM=dumb is not active: it cannot be steered, so it gets no frames.
void terminalStart(Terminal& terminal);

// What a terminal smaller than the grid shows in reverse video on its last row, in place
// of grid cells there: the size it needs and the size it has, cut to its width. Empty
// when the terminal is large enough.
std::string sizeNotice(int rows, int columns);

// Brings the terminal up to `grid`, the cursor at row/column (1-based) in `shape`.
// Unless `now` is set, does nothing when the last refresh was under ~33 ms ago.
void terminalPresent(Terminal& terminal, const CellGrid& grid, int row, int column,
                     CursorShape shape, bool now);

// Forgets what the terminal shows, so the next refresh redraws every cell (resize, resume).
void terminalInvalidate(Terminal& terminal);

void terminalBell(Terminal& terminal);

// At exit: cursor below the last output at the grid's cursor row, colours reset, cursor shown.
void terminalFinish(Terminal& terminal, int row);
