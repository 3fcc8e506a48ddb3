#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "detect/run_files.h"
#include "dos/command_interpreter.h"

struct RunState;

// One housekeeping command line, as the interpreter is handed it, and the work file it moves
// or deletes.
struct HousekeepingLine {
  std::string text;
  const run_files::WorkFile* file;
};

// The four lines of the start or the three of the end, in the order they run, from the
// table of work files.
enum class Housekeeping { Start, End };
std::vector<HousekeepingLine> housekeepingLines(Housekeeping when);

// Hands one command line to the command interpreter and waits for it to end; what the line
// left undone, for the housekeeping to tell or to stop at.
CommandOutcome runShellCommand(RunState& state, std::string_view line);

// The four housekeeping lines of the start. The run holds its working directory before any
// of them; a directory it could not open, or a lock file that is no plain file, is the
// start's failure, raised here while the trap is still unarmed, so the run ends with the
// failure report before the screen is cleared. Once they took effect, the names of the
// lists and the report are kept for the files this run makes.
void runStartHousekeeping(RunState& state);
// Looks at every start line before the first takes effect: a line that would leave its file
// (a link, a second name, a directory, a FIFO or device, another user's file in a sticky
// directory, two entries of one name in another letter case) fails the start here, with
// everything as it was. Raised while the trap is unarmed.
void foreseeStart(RunState& state);
// The three housekeeping lines of the end. A work file that is no longer the one this run
// made is left where it is, and said on standard error.
void runEndLines(RunState& state);
