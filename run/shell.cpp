#include "run/shell.h"

#include <string>
#include <utility>

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "dos/command_interpreter.h"
#include "dos/host_errors.h"
#include "host/work_lock.h"
#include "run/sites.h"

namespace {

// The longest command line the interpreter's argument text can carry.
constexpr std::size_t kLongestCommandLine = 124;

std::string moveLine(std::string_view from, std::string_view to) {
  return std::string("IF EXIST ").append(from).append(" MOVE ").append(from).append(" ").append(to);
}

std::string deleteLine(std::string_view name) {
  return std::string("IF EXIST ").append(name).append(" DEL ").append(name);
}

// A start line moves or deletes one work file, so that this run starts without it.
struct StartLine {
  std::string_view file;
  std::string_view backup;  // where it is moved; empty: it is deleted
  Site site;
};

constexpr StartLine kStartLines[] = {
    {run_files::kReport, run_files::kReportBackup, sites::kStartReport},
    {run_files::kPhoneList, run_files::kPhoneListBackup, sites::kStartPhoneList},
    {run_files::kStaleWorkFile, "", sites::kStartStaleWorkFile},
    {run_files::kCheckCopy, "", sites::kStartCheckCopy},
};

std::string commandLine(const StartLine& line) {
  if (!line.backup.empty()) return moveLine(line.file, line.backup);
  // The start's deletion of the stale work file has always ended with a space.
  return deleteLine(line.file) + (line.file == run_files::kStaleWorkFile ? " " : "");
}

constexpr std::string_view kEndLines[] = {run_files::kCheckCopy, run_files::kPhoneList,
                                          run_files::kStaleWorkFile};

}  // namespace

void runShellCommand(RunState& state, std::string_view line) {
  if (line.size() > kLongestCommandLine) {
    FailureDoing doing{"running a command line", {}, {}, {}, "longer than the interpreter takes: "};
    doing.reason += line;
    raiseFailure(Failure::IllegalFunctionCall, sites::kShellLineLength, std::move(doing));
  }
  // The built-in interpreter prints nothing, so the cursor stays where the run left it.
  runBuiltinCommand(state.io.machine, line);
}

void runStartHousekeeping(RunState& state) {
  const DosMachine& machine = state.io.machine;
  if (!machine.workDirectory) {
    raiseFailure(
        failureForHostError(HostStep::Resolve, machine.workDirectoryError),
        sites::kStartWorkDirectory,
        {"opening the work directory", {}, workDirectoryName(), machine.workDirectoryError, {}});
  }
  for (const StartLine& line : kStartLines)
    runShellCommand(state, commandLine(line));
}

void runEndLines(RunState& state) {
  for (std::string_view file : kEndLines)
    runShellCommand(state, deleteLine(file));
}
