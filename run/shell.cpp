#include "run/shell.h"

#include "detect/run_state.h"
#include "dos/command_interpreter.h"
#include "run/sites.h"

namespace {
// The longest command line the interpreter's argument text can carry.
constexpr std::size_t kLongestCommandLine = 124;
}  // namespace

void runShellCommand(RunState& state, std::string_view line) {
  if (line.size() > kLongestCommandLine)
    raiseFailure(Failure::IllegalFunctionCall, sites::kShellLineLength);
  // The built-in interpreter prints nothing, so the cursor stays where the run left it.
  runBuiltinCommand(state.io.machine, line);
}
