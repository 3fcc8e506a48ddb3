#pragma once

#include <string_view>

struct DosMachine;

// Carries out one housekeeping command line: IF EXIST name command, MOVE from to
// (replacing an existing target) and DEL name, over DOS paths. Prints nothing and
// reports nothing: a command that cannot achieve its effect simply has none.
void runBuiltinCommand(DosMachine& machine, std::string_view line);
