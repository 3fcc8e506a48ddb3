#pragma once

#include <string_view>

struct RunState;

// Hands one command line to the command interpreter and waits for it to end.
void runShellCommand(RunState& state, std::string_view line);
