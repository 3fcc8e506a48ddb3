#pragma once

#include "dos/terminal.h"

// The screen's record, one of those TextIo holds. Only the screen operations
// (textio/screen.h) change it.

// The colours of the PC text screen. A foreground number from kBlink on blinks in the colour
// kBlink below it; backgrounds from 8 on show as the colour 8 below.
enum PcColour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};
constexpr int kBlink = 16;

// The last row of the scroll area; row 25 (kScreenRows) lies below it and never scrolls.
constexpr int kScrollBottomRow = 24;

// The 80 x 25 PC colour text screen: cells of character and attribute, the current
// colours, the cursor (column 81: the last character went into column 80), the scroll
// area of rows 1 to 24 and row 25 below it.
struct ConsoleScreen {
  CellGrid cells{};
  int foreground = kLightGrey;  // 0-31; kBlink and up blink
  int background = kBlack;      // 0-15
  int row = 1;                  // 1-25
  int column = 1;               // 1-81
  CursorShape cursor = CursorShape::Hidden;
  bool cleared = false;     // nothing is shown on the terminal before the first clear
  bool redirected = false;  // standard output is not the console: bytes go to the stream
  int streamColumn = 0;     // the output column of the redirected stream
};
