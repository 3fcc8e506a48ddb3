#pragma once

#include <string>
#include <string_view>

// Standard error, where the run tells its caller what happened in lines of its own; the
// screen's stream on standard output is never mixed with them.

// Standard error goes where standard output goes: the same terminal, or the same file or
// pipe. A line written there while the run works would land inside the screen.
bool errorStreamSharesOutput();
bool errorStreamIsTerminal();

// What standard output is, for a line that says where the screen goes: "the file <path>",
// "a pipe", "a socket", "the device <path>".
std::string outputDescription();

// Whether standard output is open at all. Closed, it would lend its number to the first file
// opened, and text meant for it would be written there.
bool standardOutputOpen();

// Writes all of `bytes` to standard error; one that cannot take them is let be.
void writeErrorStream(std::string_view bytes);
