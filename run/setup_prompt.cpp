#include "run/setup_prompt.h"

PromptOutcome runSetupPrompt(RunState&) { return PromptOutcome::Break; }

LineOutcome readLine(RunState&, std::string_view, std::string& line) {
  line.clear();
  return LineOutcome::Break;
}
