#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

// A terminal emulator screen (libvterm) that the bytes a program writes are fed into, so
// that tests look at what a user would see.
struct VtScreen {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 0;
  int columns = 0;
  // Terminal properties the program set, as the emulator reports them.
  bool cursorVisible = true;
  int cursorShape = 0;  // VTERM_PROP_CURSORSHAPE_*; 0 until the program sets one
  int bells = 0;

  VtScreen(int rows, int columns);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;
};

struct VtCell {
  std::string text;     // UTF-8; a space for an empty cell
  int foreground = -1;  // palette index 0-15, -1 for the default colour
  int background = -1;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
};

struct VtCursor {
  int row = 0;  // 1-based
  int column = 0;
};

void vtFeed(VtScreen& screen, std::string_view bytes);
void vtResize(VtScreen& screen, int rows, int columns);
// Row and column are 1-based.
VtCell vtCell(const VtScreen& screen, int row, int column);
// The row's text in UTF-8, empty cells as spaces, trailing spaces removed.
std::string vtRowText(const VtScreen& screen, int row);
bool vtContains(const VtScreen& screen, std::string_view text);
VtCursor vtCursor(const VtScreen& screen);
// The whole screen as text, one line per row, for failure messages.
std::string vtDump(const VtScreen& screen);
