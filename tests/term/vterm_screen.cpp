/*
 * Runs program output through a libvterm emulator and reads the result back as cells, row text and
 * a cursor position. vtFeed pushes bytes into the emulator, which updates its own grid and calls
 * back into the VtScreen for cursor properties and bells. The query functions read that grid on
 * demand; vtContains and vtDump build on vtRowText, which builds on vtCell. Rows and columns are
 * 1-based here and 0-based in libvterm, so the shift happens at the calls that pass or return a
 * position.
 */
#include "term/vterm_screen.h"

#include <vterm.h>

namespace {

// Appends one code point as one to four UTF-8 bytes. For example 0xE9 takes the two-byte branch:
// 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
void appendUtf8(std::string& out, std::uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The default test comes first because libvterm marks defaults with a flag beside the colour's
// type, so a default colour can also look indexed.
int paletteIndex(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return -2;  // a direct colour, which nothing here sends
}

// libvterm reports terminal properties only through its callbacks.
int onTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* screen = static_cast<VtScreen*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) screen->cursorVisible = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) screen->cursorShape = value->number;
  return 1;
}

int onBell(void* user) {
  ++static_cast<VtScreen*>(user)->bells;
  return 1;
}

// The entries are positional: property changes sit in the fourth slot and bells in the fifth.
const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, onTermProp, onBell, nullptr, nullptr, nullptr,
};

}  // namespace

VtScreen::VtScreen(int rowCount, int columnCount) : rows(rowCount), columns(columnCount) {
  vt = vterm_new(rows, columns);
  vterm_set_utf8(vt, 1);
  screen = vterm_obtain_screen(vt);
  // libvterm keeps this pointer for its callbacks, so the object must stay at one address.
  // Registering before the reset lets properties reported by the reset arrive too.
  vterm_screen_set_callbacks(screen, &kCallbacks, this);
  vterm_screen_reset(screen, 1);
}

VtScreen::~VtScreen() {
  vterm_free(vt);
}

void vtFeed(VtScreen& screen, std::string_view bytes) {
  // The parser keeps its state between calls, so an escape sequence may be split over two feeds.
  if (!bytes.empty()) vterm_input_write(screen.vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen.screen);
}

void vtResize(VtScreen& screen, int rows, int columns) {
  screen.rows = rows;
  screen.columns = columns;
  vterm_set_size(screen.vt, rows, columns);
}

VtCell vtCell(const VtScreen& screen, int row, int column) {
  VTermScreenCell cell{};
  VtCell result;
  // A position outside the screen yields a default VtCell with empty text, whereas a blank cell on
  // the screen yields a space.
  if (vterm_screen_get_cell(screen.screen, VTermPos{row - 1, column - 1}, &cell) == 0) {
    return result;
  }
  // A cell can hold a base character and its combining marks; the list ends at a zero or when the
  // array is full.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    appendUtf8(result.text, cell.chars[i]);
  }
  if (result.text.empty()) result.text = " ";
  result.foreground = paletteIndex(cell.fg, true);
  result.background = paletteIndex(cell.bg, false);
  result.blink = cell.attrs.blink != 0;
  result.bold = cell.attrs.bold != 0;
  result.reverse = cell.attrs.reverse != 0;
  return result;
}

std::string vtRowText(const VtScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= screen.columns; ++column) {
    text += vtCell(screen, row, column).text;
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

bool vtContains(const VtScreen& screen, std::string_view text) {
  // Rows are searched one at a time after trimming, so text that wraps onto the next row, or that
  // ends in a row's trailing spaces, is not found.
  for (int row = 1; row <= screen.rows; ++row) {
    if (vtRowText(screen, row).find(text) != std::string::npos) return true;
  }
  return false;
}

VtCursor vtCursor(const VtScreen& screen) {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(screen.vt), &position);
  return {position.row + 1, position.col + 1};
}

std::string vtDump(const VtScreen& screen) {
  std::string dump;
  for (int row = 1; row <= screen.rows; ++row) {
    dump += vtRowText(screen, row);
    dump += '\n';
  }
  return dump;
}
