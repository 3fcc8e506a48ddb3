#pragma once

#include <string_view>

struct RunState;

// Hands one command line to the command interpreter and waits for it to end.
void runShellCommand(RunState& state, std::string_view line);

// The four housekeeping lines of the start. The run holds its working directory before any
// of them; a directory it could not open is the start's failure, raised here while the trap
// is still unarmed, so the run ends with the failure report before the screen is cleared.
void runStartHousekeeping(RunState& state);
// The three housekeeping lines of the end.
void runEndLines(RunState& state);
