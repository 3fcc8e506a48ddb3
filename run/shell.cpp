#include "run/shell.h"

#include <string>
#include <utility>

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "dos/command_interpreter.h"
#include "dos/dos_path.h"
#include "dos/host_errors.h"
#include "host/work_lock.h"
#include "run/sites.h"
#include "textio/caller_notes.h"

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

CommandOutcome runLine(RunState& state, std::string_view line) {
  if (line.size() > kLongestCommandLine) {
    FailureDoing doing{"running a command line", {}, {}, {}, "longer than the interpreter takes: "};
    doing.reason += line;
    raiseFailure(Failure::IllegalFunctionCall, sites::kShellLineLength, std::move(doing));
  }
  // The built-in interpreter prints nothing, so the cursor stays where the run left it.
  return runBuiltinCommand(state.io.machine, line);
}

// The run relies on each start line's effect: this run's report, lists and check copy
// start empty. A work file still there would be appended to and read back as this run's
// (planted lists read as this run's entries, an old report with new blocks after it), so
// the start fails instead, before anything is written, naming the file.
void requireTookEffect(RunState& state, const StartLine& line, const std::string& commandLine,
                       const CommandOutcome& outcome) {
  DosMachine& machine = state.io.machine;
  const OpenPath still =
      resolveOpenPath(machine.faults, line.file, machine.drives, machine.current);
  if (still.failure != Failure::None) {
    // A name with no DOS path is named as it was given, with the reason.
    raiseFailure(still.failure, line.site,
                 {"looking for", still.dosPath.empty() ? std::string(line.file) : still.dosPath,
                  still.hostPath, still.error, still.why});
  }
  // A directory, FIFO or device at the name was never a file of the line's: IF EXIST is
  // false for it, and the open that needs the name refuses it as before.
  if (!still.exists || (still.kind != HostEntry::File && still.kind != HostEntry::Link)) return;
  std::string reason = "still there after " + commandLine;
  const std::string why = !outcome.reason.empty() ? outcome.reason : hostErrorReason(outcome.error);
  if (!why.empty()) reason += ": " + why;
  const Failure failure = outcome.error ? failureForHostError(HostStep::Housekeeping, outcome.error)
                                        : Failure::PathFileAccessError;
  raiseFailure(failure, line.site,
               {line.backup.empty() ? "deleting" : "moving aside", still.dosPath, still.hostPath,
                outcome.error, std::move(reason)});
}

}  // namespace

void runShellCommand(RunState& state, std::string_view line) {
  runLine(state, line);
}

void runStartHousekeeping(RunState& state) {
  const DosMachine& machine = state.io.machine;
  if (!machine.workDirectory) {
    raiseFailure(
        failureForHostError(HostStep::Resolve, machine.workDirectoryError),
        sites::kStartWorkDirectory,
        {"opening the work directory", {}, workDirectoryName(), machine.workDirectoryError, {}});
  }
  for (const StartLine& line : kStartLines) {
    const std::string text = commandLine(line);
    const CommandOutcome outcome = runLine(state, text);
    requireTookEffect(state, line, text, outcome);
  }
}

void runEndLines(RunState& state) {
  for (std::string_view file : kEndLines) {
    const std::string text = deleteLine(file);
    const CommandOutcome outcome = runLine(state, text);
    // The end relies on nothing, but a work file it could not delete is said.
    if (outcome.leftAlone) {
      tellHousekeepingLeft(
          state.io, text,
          {"deleting", outcome.dosPath, outcome.hostPath, outcome.error, outcome.reason});
    }
  }
}
