#include "dos/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dos/cp437.h"
#include "host/console.h"
#include "host/escape_sequences.h"
#include "host/std_streams.h"

namespace {

constexpr std::int64_t kRefreshIntervalNs = 33'000'000;
// A throttled refresh looks at the clock about this often, and skips at most this many
// calls in between: a million calls cost next to nothing, and a run whose calls slow
// down waits at most that many calls for its next refresh.
constexpr std::int64_t kClockCheckNs = 1'000'000;
constexpr std::int64_t kMostSkippedCalls = 32;
// Up to this many unchanged cells are sent again rather than moving the cursor past them.
constexpr int kLongestRewrite = 4;
// A full frame draws on an empty screen in the normal rendition, the cursor hidden meanwhile.
constexpr auto kFullFrameStart =
    joinSequences<kHideCursor, kNormalRendition, kCursorHome, kEraseScreen>();

constexpr std::array<Utf8Bytes, 256> encodeGlyphs() {
  std::array<Utf8Bytes, 256> glyphs{};
  for (std::size_t code = 0; code < glyphs.size(); ++code)
    glyphs[code] = utf8Of(kCp437Glyphs[code]);
  return glyphs;
}

constexpr std::array<Utf8Bytes, 256> kUtf8Glyphs = encodeGlyphs();

// What a terminal without UTF-8 shows for each code: the nearest printable ASCII.
constexpr std::string_view kAsciiStandIns =
    " oo*****#o#oodd*><|!PS-|^v><L-^v"   // 0x00
    " !\"#$%&'()*+,-./0123456789:;<=>?"  // 0x20
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 0x40
    "`abcdefghijklmnopqrstuvwxyz{|}~^"   // 0x60
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 0x80
    "aiounNao?--%%!<>###|++++++|+++++"   // 0xA0
    "++++-++++++++=+++++++++++++#####"   // 0xC0
    "aBGpSsutFOOd8fen=+><()/~o..vn2# ";  // 0xE0
static_assert(kAsciiStandIns.size() == 256);

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void appendNumber(std::string& out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 11);
  while (count > 0)
    out += digits[--count];
}

void appendMove(std::string& out, int row, int column) {
  out += kCsi;
  appendNumber(out, row);
  out += kParameterSeparator;
  appendNumber(out, column);
  out += kCursorPositionFinal;
}

void appendAttribute(std::string& out, std::uint8_t attribute) {
  // The PC numbers its colours blue-green-red, the SGR codes red-green-blue.
  constexpr int kSgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += (attribute & 0x80) != 0 ? kBlinkingRenditionOpening : kRenditionOpening;
  appendNumber(out, (foreground < 8 ? kForegroundColours : kBrightForegroundColours) +
                        kSgrColour[foreground & 0x07]);
  out += kParameterSeparator;
  appendNumber(out, kBackgroundColours + kSgrColour[background]);
  out += kGraphicRenditionFinal;
}

void appendGlyph(std::string& out, std::uint8_t code, bool utf8) {
  if (utf8) {
    out += kUtf8Glyphs[code].text();
  } else {
    out += kAsciiStandIns[code];
  }
}

void appendShape(std::string& out, CursorShape shape, bool linuxConsole) {
  // The Linux console has no DECSCUSR but does have the PC's lower half block.
  if (linuxConsole) {
    out += shape == CursorShape::Underline ? kLinuxConsoleUnderlineCursor
                                           : kLinuxConsoleHalfBlockCursor;
  } else {
    out += shape == CursorShape::Underline ? kUnderlineCursor : kBlockCursor;
  }
}

void querySize(Terminal& terminal) {
  winsize size{};
  if (ioctl(terminal.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminal.rows = size.ws_row;
    terminal.columns = size.ws_col;
  }
}

// An unset locale counts as UTF-8, since that is what terminals speak today; a locale
// that is set decides by its character set, or by its name when it is not installed.
bool localeIsUtf8() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return true;
  // A locale object of its own leaves the process's locale, and with it every
  // character classification elsewhere, untouched.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale != static_cast<locale_t>(nullptr)) {
    const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return utf8;
  }
  const std::string_view text(name);
  return text.find("UTF-8") != text.npos || text.find("utf8") != text.npos ||
         text.find("utf-8") != text.npos || text.find("UTF8") != text.npos;
}

// One checked write of everything; a terminal that fails is given up.
void writeAll(Terminal& terminal, std::string_view bytes) {
  std::size_t done = 0;
  const HostError error = writeOutput(terminal.fd, bytes, done);
  terminal.bytesWritten += done;
  if (error) terminal.active = false;
}

bool tooSmall(int rows, int columns) {
  return rows < kScreenRows || columns < kScreenColumns;
}

// The grid rows the terminal shows: those that fit, less the size notice's row.
int gridRowsShown(const Terminal& terminal) {
  const int rows = tooSmall(terminal.rows, terminal.columns) ? terminal.rows - 1 : terminal.rows;
  return std::clamp(rows, 0, kScreenRows);
}

// True when a throttled refresh is not due yet. The clock is read about once a
// millisecond, judged by how fast the calls came since the last reading.
bool tooSoon(Terminal& terminal) {
  if (terminal.presentCountdown > 0) {
    --terminal.presentCountdown;
    return true;
  }
  const std::int64_t now = monotonicNs();
  const std::int64_t sinceCheck = now - terminal.lastClockNs;
  const std::int64_t calls = static_cast<std::int64_t>(terminal.presentSkip) + 1;
  const std::int64_t skip =
      sinceCheck > 0 ? calls * kClockCheckNs / sinceCheck - 1 : kMostSkippedCalls;
  terminal.presentSkip =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(skip, 0, kMostSkippedCalls));
  terminal.presentCountdown = terminal.presentSkip;
  terminal.lastClockNs = now;
  return now - terminal.lastPresentNs < kRefreshIntervalNs;
}

// The area of the grid a frame covers, and what the terminal does as the frame is written.
struct FrameState {
  int rows = 0;
  int columns = 0;
  bool full = false;          // every cell is drawn, on a cleared screen
  bool cursorHidden = false;  // as the terminal has it; a full frame hides it first
  bool cellsDrawn = false;    // the terminal's cursor has left where the last frame put it
};

// A full frame starts on a cleared screen with the cursor hidden. A size change always comes
// with one, so the size notice is drawn only here.
void clearForFullFrame(std::string& out, Terminal& terminal) {
  out += kFullFrameStart.text;
  terminal.cursorRow = 0;
  const std::string notice = sizeNotice(terminal.rows, terminal.columns);
  terminal.noticeRow = notice.empty() ? 0 : terminal.rows;
  if (!notice.empty()) {
    appendMove(out, terminal.noticeRow, 1);
    out += kReverseRendition;
    out += notice;
  }
}

// Where the terminal's cursor stands and which colours it writes with, 0-based; -1 unknown.
struct Pen {
  int row = -1;
  int column = -1;
  int attribute = -1;
};

// The terminal's cursor onto cell (r, c) of the grid: over a few cells of the pen's colours
// by writing them again, which is shorter than a move, else by a move.
void reachCell(std::string& out, bool utf8, const CellGrid& grid, int r, int c, Pen& pen) {
  if (pen.row == r && c > pen.column && c - pen.column <= kLongestRewrite) {
    for (int between = pen.column; between < c; ++between) {
      const Cell& same = grid[static_cast<std::size_t>(r * kScreenColumns + between)];
      if (same.attribute != pen.attribute) break;
      appendGlyph(out, same.character, utf8);
      pen.column = between + 1;
    }
  }
  if (pen.row != r || pen.column != c) appendMove(out, r + 1, c + 1);
}

// Every cell that differs from what the terminal shows (all of them in a full frame), the
// cursor hidden while they are drawn.
void drawChangedCells(std::string& out, Terminal& terminal, const CellGrid& grid,
                      FrameState& frame) {
  // Locals, not the frame's fields: the appends could change those as far as the
  // compiler knows, and the loop would read them again for every cell.
  const int rows = frame.rows;
  const int columns = frame.columns;
  const bool full = frame.full;
  bool cursorHidden = frame.cursorHidden;
  Pen pen;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::size_t index = static_cast<std::size_t>(r * kScreenColumns + c);
      const Cell& cell = grid[index];
      if (!full && cell == terminal.front[index]) continue;
      if (!cursorHidden) {
        out += kHideCursor;
        cursorHidden = true;
      }
      reachCell(out, terminal.utf8, grid, r, c, pen);
      if (cell.attribute != pen.attribute) {
        appendAttribute(out, cell.attribute);
        pen.attribute = cell.attribute;
      }
      appendGlyph(out, cell.character, terminal.utf8);
      terminal.front[index] = cell;
      pen.row = r;
      pen.column = c + 1;
    }
  }
  frame.cursorHidden = cursorHidden;
  frame.cellsDrawn = pen.row >= 0;
}

// The cursor at the grid's row and column in `shape`, or hidden; only what changed is sent.
void placeCursor(std::string& out, Terminal& terminal, int row, int column, CursorShape shape,
                 const FrameState& frame) {
  if (shape == CursorShape::Hidden) {
    if (!frame.cursorHidden) out += kHideCursor;
    terminal.cursorRow = 0;
  } else {
    const int cursorRow = std::clamp(row, 1, std::max(frame.rows, 1));
    const int cursorColumn = std::clamp(column, 1, std::max(frame.columns, 1));
    const bool moved = frame.cellsDrawn || terminal.cursorRow != cursorRow ||
                       terminal.cursorColumn != cursorColumn;
    if (moved) appendMove(out, cursorRow, cursorColumn);
    if (frame.full || shape != terminal.cursorShape) {
      appendShape(out, shape, terminal.linuxConsole);
      terminal.shapeSet = true;
    }
    if (frame.cursorHidden) out += kShowCursor;
    terminal.cursorRow = cursorRow;
    terminal.cursorColumn = cursorColumn;
  }
  terminal.cursorShape = shape;
}

}  // namespace

std::string sizeNotice(int rows, int columns) {
  if (!tooSmall(rows, columns)) return {};
  std::string notice = " kelpair needs ";
  appendNumber(notice, kScreenColumns);
  notice += " x ";
  appendNumber(notice, kScreenRows);
  notice += "; this terminal is ";
  appendNumber(notice, columns);
  notice += " x ";
  appendNumber(notice, rows);
  notice += ' ';
  notice.resize(std::min(notice.size(), static_cast<std::size_t>(std::max(columns, 0))));
  return notice;
}

void terminalStart(Terminal& terminal) {
  terminal.fd = 1;
  const char* term = std::getenv("TERM");
  terminal.active = isatty(terminal.fd) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
  terminal.utf8 = localeIsUtf8();
  terminal.linuxConsole = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  querySize(terminal);
}

void terminalInvalidate(Terminal& terminal) {
  terminal.frontValid = false;
  querySize(terminal);
}

void terminalPresent(Terminal& terminal, const CellGrid& grid, int row, int column,
                     CursorShape shape, bool now) {
  if (!terminal.active) return;
  if (now) {
    terminal.lastClockNs = monotonicNs();
  } else if (tooSoon(terminal)) {
    return;
  }
  terminal.lastPresentNs = terminal.lastClockNs;
  if (!consoleInForeground()) {
    // Another job has the terminal: nothing is drawn over it, and all of it once back.
    terminal.frontValid = false;
    return;
  }
  std::string& out = terminal.frame;
  out.clear();
  FrameState frame;
  frame.rows = gridRowsShown(terminal);
  frame.columns = std::min(terminal.columns, kScreenColumns);
  frame.full = !terminal.frontValid;
  frame.cursorHidden = frame.full || terminal.cursorShape == CursorShape::Hidden;
  if (frame.full) clearForFullFrame(out, terminal);
  drawChangedCells(out, terminal, grid, frame);
  placeCursor(out, terminal, row, column, shape, frame);
  terminal.frontValid = true;
  terminal.shown = true;
  if (!out.empty()) writeAll(terminal, out);
}

void terminalBell(Terminal& terminal) {
  if (terminal.active && consoleInForeground()) writeAll(terminal, kBell);
}

void terminalFinish(Terminal& terminal, int row) {
  // An end in the background leaves the terminal to the job that has it.
  if (!terminal.active || !terminal.shown || !consoleInForeground()) return;
  std::string& out = terminal.frame;
  out.clear();
  const int below = std::clamp(row, 1, kScreenRows) + 1;
  if (terminal.noticeRow > 0) {
    // The notice belongs to the run; its row is left empty for what comes after.
    appendMove(out, terminal.noticeRow, 1);
    out += kNormalRendition;
    out += kEraseLine;
  }
  if (below <= terminal.rows) {
    appendMove(out, below, 1);
  } else if (terminal.noticeRow > 0) {
    appendMove(out, terminal.noticeRow, 1);
  } else {
    appendMove(out, terminal.rows, 1);
    out += "\r\n";
  }
  out += kConsoleReset.text;
  if (terminal.shapeSet) out += terminal.linuxConsole ? kLinuxConsoleDefaultCursor : kDefaultCursor;
  terminal.shapeSet = false;
  terminal.frontValid = false;
  terminal.noticeRow = 0;
  writeAll(terminal, out);
}
