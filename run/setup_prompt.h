#pragma once

#include <string>
#include <string_view>

struct RunState;

enum class PromptOutcome { Saved, Break };

// Asks for the BBS main directory and writes "KELVANE.CFG". Break: Ctrl-C or Ctrl-Break
// ended the input ("*Break*" is already written); the caller ends the run.
PromptOutcome runSetupPrompt(RunState& state);

enum class LineOutcome { Done, Break };

// Shows the prompt and reads one edited line from the keyboard (or one line of bytes
// from a redirected standard input), returned exactly as typed.
LineOutcome readLine(RunState& state, std::string_view prompt, std::string& line);
