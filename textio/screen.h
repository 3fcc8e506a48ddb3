#pragma once

#include <cstdint>
#include <string_view>

#include "dos/terminal.h"
#include "textio/screen_record.h"

struct TextIo;

// The screen operations: the screen model and what it sends to the terminal or the
// redirected stream. They take the whole TextIo, which holds the screen's record.

std::uint8_t currentAttribute(const ConsoleScreen& screen);
Cell& cellAt(ConsoleScreen& screen, int row, int column);

void clearScreen(TextIo& io);
// Fails with 5 "Illegal function call", changing nothing, outside 0-31 on 0-15.
void setColour(TextIo& io, int foreground, int background);
// Fails with 5, leaving the cursor, outside rows 1-25 or columns 1-80.
void moveCursor(TextIo& io, int row, int column);
// The cursor state in which the next character goes, for a line editor that writes over
// what it printed: column 81 is the state after a character went into column 80, so the
// next one wraps (and scrolls) as printing does. Never fails: a row outside 1-25 is taken
// as the nearest, a column outside 1-81 likewise.
void placeCursor(TextIo& io, int row, int column);
// The shape the cursor is shown in; CursorShape::Hidden while the run works.
void setCursorShape(TextIo& io, CursorShape shape);

// The output column the print items use (0-based): the cursor column less one on the
// display, the stream's column when standard output is redirected.
int screenOutputColumn(const TextIo& io);
// One byte of a print item, with the control codes and wrapping of the display, or
// to the redirected stream (CR and LF as CR LF, NUL left out).
void screenWriteByte(TextIo& io, std::uint8_t byte);
// The bytes of a print item, one by one as screenWriteByte does, in fewer steps.
void screenWriteBytes(TextIo& io, std::string_view bytes);
// The same for bytes known to be characters, 32 and up, such as a number's item.
void screenWriteCharacters(TextIo& io, std::string_view bytes);
// A line end: the cursor to column 1 of the next row, scrolling rows 1-24 from 24 or 25.
void screenEndLine(TextIo& io);

// Plain character output (the failure report, "*Break*"): at the cursor on the display
// with carriage-return and line-feed behaviour only; raw bytes on a redirected stream.
void screenWritePlain(TextIo& io, std::uint8_t byte);
// Plain characters as above; before the first clear, while the terminal still shows the
// shell, straight to the terminal at its own cursor.
void writePlain(TextIo& io, std::string_view bytes);

// Shows the screen on the terminal: throttled while the run works, at once when `now`.
void showScreen(TextIo& io, bool now);
