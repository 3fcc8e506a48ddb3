#include "run/shell.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "dos/command_interpreter.h"
#include "dos/dos_path.h"
#include "dos/host_errors.h"
#include "host/host_fs.h"
#include "host/work_lock.h"
#include "run/sites.h"
#include "textio/caller_notes.h"
#include "textio/channels.h"

namespace {

// The longest command line the interpreter's argument text can carry.
constexpr std::size_t kLongestCommandLine = 124;

std::string moveLine(std::string_view from, std::string_view to) {
  return std::string("IF EXIST ").append(from).append(" MOVE ").append(from).append(" ").append(to);
}

std::string deleteLine(std::string_view name) {
  return std::string("IF EXIST ").append(name).append(" DEL ").append(name);
}

std::string startLineText(const run_files::WorkFile& file) {
  std::string text = file.backup.empty() ? deleteLine(file.name) : moveLine(file.name, file.backup);
  if (file.startLineEndsInBlank) text += ' ';
  return text;
}

Site startSite(const HousekeepingLine& line) {
  return sites::kStartLines[line.file->startLine - 1];
}

std::string_view startAction(const HousekeepingLine& line) {
  return line.file->backup.empty() ? "deleting" : "moving aside";
}

std::string completedName(const DosMachine& machine, std::string_view name) {
  const CompletedPath completed = completeDosPath(name, machine.drives, machine.current);
  return completed.failure == Failure::None ? completed.path : std::string(name);
}

std::string hostEntryPath(const DosMachine& machine, std::string_view name) {
  std::string path = machine.current.hostDirectory;
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

// Two entries that are one of a line's names in another letter case would have the line
// take one and leave the other, which a later open then finds.
void refuseCaseTwins(const DosMachine& machine, const HousekeepingLine& line,
                     const std::vector<std::string>& entries) {
  for (std::string_view name : {line.file->name, line.file->backup}) {
    if (name.empty()) continue;
    std::vector<std::string> twins;
    for (const std::string& entry : entries) {
      if (isNameOfFile(entry, name)) twins.push_back(entry);
    }
    if (twins.size() < 2) continue;
    std::sort(twins.begin(), twins.end());
    std::string others;
    for (std::size_t i = 1; i < twins.size(); ++i) {
      others += (i > 1 ? " and " : "") + hostEntryPath(machine, twins[i]);
    }
    raiseFailure(Failure::PathFileAccessError, startSite(line),
                 {startAction(line),
                  completedName(machine, name),
                  hostEntryPath(machine, twins.front()),
                  {},
                  refusalReason(Refusal::CaseTwins, others)});
  }
}

// The run relies on each start line's effect: this run's report, lists and check copy
// start empty. A work file still there would be appended to and read back as this run's
// (planted lists read as this run's entries, an old report with new blocks after it), so
// the start fails instead, before anything is written, naming the file.
void requireTookEffect(RunState& state, const HousekeepingLine& line,
                       const CommandOutcome& outcome) {
  DosMachine& machine = state.io.machine;
  const std::string_view name = line.file->name;
  const OpenPath still = resolveOpenPath(machine.faults, name, machine.drives, machine.current);
  if (still.failure != Failure::None) {
    // A name with no DOS path is named as it was given, with the reason.
    raiseFailure(still.failure, startSite(line),
                 {"looking for", still.dosPath.empty() ? std::string(name) : still.dosPath,
                  still.hostPath, still.error, still.why});
  }
  if (!still.exists) return;
  std::string reason = "still there after " + line.text;
  const std::string why = !outcome.reason.empty() ? outcome.reason : hostErrorReason(outcome.error);
  if (!why.empty()) reason += ": " + why;
  const Failure failure = outcome.error ? failureForHostError(HostStep::Housekeeping, outcome.error)
                                        : Failure::PathFileAccessError;
  raiseFailure(
      failure, startSite(line),
      {startAction(line), still.dosPath, still.hostPath, outcome.error, std::move(reason)});
}

void refuseUnusableLock(const DosMachine& machine) {
  if (machine.work.state != WorkLock::Refused) return;
  raiseFailure(failureForHostError(HostStep::OpenForWriting, machine.work.error), sites::kStartLock,
               {"opening the lock file",
                completedName(machine, run_files::kLockFile),
                hostEntryPath(machine, run_files::kLockFile),
                machine.work.error,
                {}});
}

}  // namespace

CommandOutcome runShellCommand(RunState& state, std::string_view line) {
  if (line.size() > kLongestCommandLine) {
    FailureDoing doing{"running a command line", {}, {}, {}, "longer than the interpreter takes: "};
    doing.reason += line;
    raiseFailure(Failure::IllegalFunctionCall, sites::kShellLineLength, std::move(doing));
  }
  // The built-in interpreter prints nothing, so the cursor stays where the run left it.
  return runBuiltinCommand(state.io.machine, line);
}

void foreseeStart(RunState& state) {
  DosMachine& machine = state.io.machine;
  std::vector<std::string> entries;
  const HostName held = machine.work.directory ? HostName(machine.work.directory.get(), ".")
                                               : HostName(machine.current.hostDirectory);
  // Unlisted, the twins go unseen here; the lines then meet what they meet, as before.
  hostListDirectory(machine.faults, held, entries);
  for (const HousekeepingLine& line : housekeepingLines(Housekeeping::Start)) {
    refuseCaseTwins(machine, line, entries);
    const CommandOutcome outcome = runBuiltinCommand(machine, line.text, CommandEffect::Foresee);
    if (!outcome.leftAlone) continue;
    raiseFailure(Failure::PathFileAccessError, startSite(line),
                 {startAction(line),
                  outcome.dosPath,
                  outcome.hostPath,
                  {},
                  "would still be there after " + line.text + ": " + outcome.reason});
  }
}

std::vector<HousekeepingLine> housekeepingLines(Housekeeping when) {
  const auto number = [when](const run_files::WorkFile& file) {
    return when == Housekeeping::Start ? file.startLine : file.endLine;
  };
  std::vector<HousekeepingLine> lines;
  for (const run_files::WorkFile& file : run_files::kWorkFiles) {
    if (number(file) == 0) continue;
    lines.push_back(
        {when == Housekeeping::Start ? startLineText(file) : deleteLine(file.name), &file});
  }
  std::sort(lines.begin(), lines.end(),
            [&number](const HousekeepingLine& a, const HousekeepingLine& b) {
              return number(*a.file) < number(*b.file);
            });
  return lines;
}

void runStartHousekeeping(RunState& state) {
  const DosMachine& machine = state.io.machine;
  if (!machine.work.directory) {
    raiseFailure(failureForHostError(HostStep::Resolve, machine.work.error),
                 sites::kStartWorkDirectory,
                 {"opening the work directory", {}, workDirectoryName(), machine.work.error, {}});
  }
  refuseUnusableLock(machine);
  foreseeStart(state);
  for (const HousekeepingLine& line : housekeepingLines(Housekeeping::Start)) {
    requireTookEffect(state, line, runShellCommand(state, line.text));
  }
  // The names the start left free for this run's own files, which it alone makes there.
  for (const run_files::WorkFile& file : run_files::kWorkFiles) {
    if (file.made == run_files::Made::New) claimRunFile(state.io, file.name);
  }
}

void runEndLines(RunState& state) {
  for (const HousekeepingLine& line : housekeepingLines(Housekeeping::End)) {
    // What stands there now is not the file this run made: someone else's to keep.
    if (FailureDoing other = notRunsOwnFile(state.io, line.file->name); !other.reason.empty()) {
      other.action = "deleting";
      tellHousekeepingLeft(state.io, line.text, other);
      continue;
    }
    const CommandOutcome outcome = runShellCommand(state, line.text);
    // The end relies on nothing, but a work file it could not delete is said.
    if (outcome.leftAlone) {
      tellHousekeepingLeft(
          state.io, line.text,
          {"deleting", outcome.dosPath, outcome.hostPath, outcome.error, outcome.reason});
    }
  }
}
