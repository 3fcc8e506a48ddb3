#include "run/check.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "detect/scan.h"
#include "dos/dos_path.h"
#include "dos/failures.h"
#include "dos/host_errors.h"
#include "host/error_stream.h"
#include "host/host_fs.h"
#include "host/work_lock.h"
#include "run/entry.h"
#include "run/run.h"
#include "textio/caller_notes.h"
#include "textio/channels.h"
#include "textio/run_failure.h"

// The check walks the run's own steps as far as they only look: the same drive map, path
// form and look-up, the same configuration read, the same host-error table. Where the run
// would create or write, it asks the host whether it could instead.

namespace {

struct Check {
  std::unique_ptr<RunState> state = std::make_unique<RunState>();
  std::string out;
  bool found = true;                      // so far a run would find its files
  Failure first = Failure::None;          // the first failure a run would meet
  bool held = false;                      // another run holds the work directory now
  bool createsUserFile = false;           // a run would create the user file empty
  std::optional<std::int64_t> listBytes;  // of one phone list, as a run would write it now
  HostError workRefusal;  // why a run could not make, move or delete files in the work directory
  // A failure of the start itself, which ends a run before anything is read or written.
  Failure atStart = Failure::None;
  // The working directory is held open as a run holds it; its lock is only looked at.
  LockSeen lock = LockSeen::Unknown;
  HostError lockError;
};

// What a failing KELVANE.CFG would have the sysop do, in place of the typed line's advice.
constexpr std::string_view kConfigurationAdvice =
    "put the BBS directory in KELVANE.CFG, or type it at the prompt";

void fact(Check& check, std::string_view label, std::string_view value) {
  check.out += label;
  check.out += ": ";
  check.out += shownInLine(value);
  check.out += '\n';
}

struct Fact {
  std::string_view label;
  std::string value;
};

// The failure a run would meet, where, more facts about it when given, and the advice (the
// failure's own unless another is given).
void failure(Check& check, Failure number, std::string_view path,
             const std::vector<Fact>& more = {}, std::string_view advice = {}) {
  check.found = false;
  if (check.first == Failure::None) check.first = number;
  fact(check, "failure", std::to_string(failureNumber(number)) + " " + failureMessage(number));
  if (!path.empty()) fact(check, "failure path", path);
  for (const Fact& extra : more)
    fact(check, extra.label, extra.value);
  if (advice.empty()) advice = failureAdvice(number);
  if (!advice.empty()) fact(check, "advice", advice);
}

std::string dosDirectory(const DosCurrent& current) {
  std::string path{current.drive, ':', '\\'};
  return path + current.directory;
}

std::string hostParent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory that holds a host entry, named for the host calls as the entry is.
HostName hostParent(const HostName& name) {
  return HostName(name.at, hostParent(name.path));
}

// The working directory for the host calls: the descriptor held, else its name.
HostName heldWorkDirectory(const DosMachine& machine) {
  return machine.work.directory ? HostName(machine.work.directory.get(), ".")
                                : HostName(machine.current.hostDirectory);
}

struct Looked {
  Failure failure = Failure::None;
  CompletedPath completed;
  ResolvedPath resolved;
};

// Why a path has no DOS form, when that is its failure.
std::vector<Fact> whyNoDosPath(const Looked& looked) {
  if (looked.completed.why.empty()) return {};
  return {{"why", looked.completed.why}};
}

// The path form and the look-up every open of the run starts with.
Looked lookUp(Check& check, std::string_view path, PathTarget target = PathTarget::File) {
  DosMachine& machine = check.state->io.machine;
  Looked looked;
  looked.completed = completeDosPath(path, machine.drives, machine.current);
  looked.failure = looked.completed.failure;
  if (looked.failure != Failure::None) return looked;
  looked.resolved = resolveDosPath(machine.faults, looked.completed.path, machine.drives,
                                   machine.current, target, looked.completed.typedNames);
  looked.failure = looked.resolved.failure;
  return looked;
}

HostEntry entryKind(Check& check, const HostName& name) {
  HostFacts facts;
  hostLook(check.state->io.machine.faults, name, facts);
  return facts.kind;
}

// A regular file's length, opened for reading only; the error of the open when it fails.
HostError regularFileLength(Check& check, const HostName& name, std::int64_t& length) {
  FaultSeam& seam = check.state->io.machine.faults;
  FileDescriptor fd;
  length = 0;
  if (HostError error = hostOpen(seam, name, HostAccess::Read, HostCreate::No, fd)) return error;
  HostError error = hostLength(seam, fd.get(), length);
  hostClose(seam, fd);
  return error;
}

// The bytes of one phone list as the scan would write it from the telephone fields the user
// file holds now: a field's bytes below 0x20 lengthen its line.
HostError phoneListBytes(Check& check, const HostName& name, std::int64_t records,
                         std::int64_t& bytes) {
  constexpr std::int64_t kRecordsPerRead = 4096;
  FaultSeam& seam = check.state->io.machine.faults;
  FileDescriptor fd;
  bytes = 0;
  if (HostError error = hostOpen(seam, name, HostAccess::Read, HostCreate::No, fd)) return error;
  std::vector<std::uint8_t> block;
  for (std::int64_t first = 0; first < records; first += kRecordsPerRead) {
    const std::int64_t count = std::min(kRecordsPerRead, records - first);
    block.resize(static_cast<std::size_t>((count - 1) * kUserRecordSize) + kPhoneFieldSize);
    std::size_t got = 0;
    if (HostError error = hostReadAt(seam, fd.get(), first * kUserRecordSize + kPhoneFieldOffset,
                                     block.data(), block.size(), got)) {
      hostClose(seam, fd);
      return error;
    }
    for (std::int64_t k = 0; k < count; ++k) {
      const auto at = static_cast<std::size_t>(k * kUserRecordSize);
      if (at >= got) break;
      const std::span<const std::uint8_t> field(block.data() + at,
                                                std::min(got - at, kPhoneFieldSize));
      bytes += phoneListLineBytes(listedPhone(field), static_cast<std::int32_t>(first + k + 1));
    }
  }
  return hostClose(seam, fd);
}

// What a KELVANE.CFG without an item holds, from its first bytes: the read finds nothing
// before the end of the file or its first 0x1A.
std::string itemlessConfiguration(Check& check, const HostName& name) {
  FaultSeam& seam = check.state->io.machine.faults;
  FileDescriptor fd;
  std::string bytes(4096, '\0');
  std::size_t got = 0;
  if (hostOpen(seam, name, HostAccess::Read, HostCreate::No, fd) ||
      hostReadAt(seam, fd.get(), 0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(),
                 got)) {
    return "no directory";
  }
  hostClose(seam, fd);
  bytes.resize(got);
  if (bytes.empty()) return "no directory: the file is empty";
  if (bytes[0] == '\x1a') return "no directory: its first byte is 0x1A, where a text file ends";
  const std::size_t end = bytes.find('\x1a');
  return end == std::string::npos ? "no directory: only spaces"
                                  : "no directory: only spaces before the 0x1A that ends it";
}

// The directory of a completed path that the look-up cannot pass: the first of its
// directories, from the drive root down, that is missing, refused, not a directory, or
// the DOS form of two or more entries none of which is its whole name (those are named).
void explainMissingDirectory(Check& check, const Looked& looked, Failure number) {
  const std::string& completed = looked.completed.path;
  DosMachine& machine = check.state->io.machine;
  std::string parent;
  for (std::size_t at = completed.find('\\', 3); at != std::string::npos;
       at = completed.find('\\', at + 1)) {
    const std::string prefix = completed.substr(0, at);
    ResolvedPath step = resolveDosPath(machine.faults, prefix, machine.drives, machine.current,
                                       PathTarget::Directory, looked.completed.typedNames);
    if (step.failure != Failure::None || !step.exists ||
        entryKind(check, step.name) != HostEntry::Directory) {
      std::vector<Fact> facts;
      if (!parent.empty()) facts.push_back({"looked in", parent});
      if (!step.alike.empty()) {
        std::string alike;
        for (const std::string& name : step.alike)
          alike += (alike.empty() ? "" : " and ") + name;
        facts.push_back({"same DOS name", alike});
      }
      failure(check, number, prefix, facts);
      return;
    }
    parent = step.hostPath;
  }
  failure(check, number, completed);
}

void reportDrives(Check& check) {
  const DriveMap& drives = check.state->io.machine.drives;
  for (int drive = 0; drive < 26; ++drive) {
    if (drives.roots[drive].empty()) continue;
    fact(check, std::string("drive ") + static_cast<char>('A' + drive), drives.roots[drive]);
  }
}

// A failure of the path form or the look-up; a drive that is not mapped is named.
void pathFailure(Check& check, Failure number, std::string_view path,
                 const std::vector<Fact>& why = {}) {
  if (number != Failure::DeviceUnavailable || path.size() < 2 || path[1] != ':') {
    failure(check, number, path, why);
    return;
  }
  const char drive =
      path[0] >= 'a' && path[0] <= 'z' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
  failure(check, number, path,
          {{std::string("drive ") + drive,
            std::string("not mapped (KELPAIR_DRIVE_") + drive + " is not set)"}});
}

// The configuration as the run reads it; false when a run would meet the setup prompt.
bool checkConfiguration(Check& check) {
  Looked looked = lookUp(check, run_files::kConfiguration);
  if (looked.failure != Failure::None) {
    fact(check, "configuration", run_files::kConfiguration);
    failure(check, looked.failure, dosDirectory(check.state->io.machine.current),
            whyNoDosPath(looked));
    return false;
  }
  const std::string& hostPath = looked.resolved.hostPath;
  fact(check, "configuration", hostPath);
  if (!looked.resolved.exists) {
    fact(check, "configuration exists", "no");
    failure(check, Failure::FileNotFound, hostPath);
    return false;
  }
  // Anything but a file could block the read, a FIFO without a writer above all.
  if (entryKind(check, looked.resolved.name) != HostEntry::File) {
    fact(check, "configuration exists", "yes, " + standingAtName(HostError{kNotARegularFile}));
    failure(check, Failure::PathFileAccessError, hostPath);
    return false;
  }
  fact(check, "configuration exists", "yes");
  std::optional<RunFailure> read = readSiteConfigurationAlone(*check.state);
  closeAllChannelsQuietly(check.state->io);
  if (read && read->number == Failure::InputPastEnd) {
    // Input past end of file is how the read says it; what the sysop needs is what is there.
    fact(check, "configuration holds", itemlessConfiguration(check, looked.resolved.name));
    failure(check, read->number, hostPath, {}, kConfigurationAdvice);
    return false;
  }
  if (read) {
    // Whose it is, or which file it no longer is, says more than the failure alone.
    std::vector<Fact> why;
    if (!read->doing.reason.empty()) why.push_back({"why", read->doing.reason});
    failure(check, read->number, hostPath, why);
    return false;
  }
  return true;
}

// The user file as the scan opens it, and the bytes of the lists it would write from it.
void checkUserFile(Check& check) {
  const std::string& directory = check.state->bbsDirectory;
  fact(check, "bbs directory (KELVANE.CFG)", shownAsGiven(directory));
  if (directory == "\\") {
    // What an empty first item (an empty line, spaces, a comma first) comes to.
    fact(check, "bbs directory means", "the root of the current drive");
  }
  CompletedPath dosDirectoryForm =
      completeDosPath(directory, check.state->io.machine.drives, check.state->io.machine.current);
  if (dosDirectoryForm.failure == Failure::None) {
    fact(check, "bbs directory (DOS)", dosDirectoryForm.path);
    Looked bbs = lookUp(check, directory, PathTarget::Directory);
    if (bbs.failure == Failure::None && bbs.resolved.exists) {
      fact(check, "bbs directory (host)", bbs.resolved.hostPath);
    }
  }

  const std::string userFile = directory + std::string(run_files::kUserFile);
  Looked looked = lookUp(check, userFile);
  if (looked.completed.failure != Failure::None) {
    pathFailure(check, looked.failure, shownAsGiven(userFile), whyNoDosPath(looked));
    return;
  }
  fact(check, "user file (DOS)", looked.completed.path);
  if (looked.failure == Failure::PathNotFound) {
    explainMissingDirectory(check, looked, Failure::PathNotFound);
    return;
  }
  if (looked.failure != Failure::None) {
    pathFailure(check, looked.failure, looked.completed.path);
    return;
  }
  const std::string& hostPath = looked.resolved.hostPath;
  fact(check, "user file (host)", hostPath);
  FaultSeam& seam = check.state->io.machine.faults;
  if (!looked.resolved.exists) {
    fact(check, "user file exists", "no");
    // The run creates it empty in its directory, and finds no user in it.
    const std::string mwork = hostParent(hostPath);
    if (HostError error = hostDirectoryWritable(seam, hostParent(looked.resolved.name))) {
      failure(check, failureForHostError(HostStep::Create, error), mwork);
      return;
    }
    fact(check, "user file when run", "created empty: 0 records");
    fact(check, "advice", "check the BBS directory: its MWORK directory holds no USERS.DAT");
    check.found = false;
    check.createsUserFile = true;
    check.listBytes = 0;
    return;
  }
  fact(check, "user file exists", "yes");
  if (entryKind(check, looked.resolved.name) != HostEntry::File) {
    fact(check, "user file regular file", "no");
    failure(check, Failure::PathFileAccessError, hostPath);
    return;
  }
  fact(check, "user file regular file", "yes");
  std::int64_t length = 0;
  if (HostError error = regularFileLength(check, looked.resolved.name, length)) {
    fact(check, "user file readable", "no");
    failure(check, failureForHostError(HostStep::OpenBinary, error), hostPath);
    return;
  }
  fact(check, "user file readable", "yes");
  fact(check, "user file bytes", std::to_string(length));
  if (length > kLongestDosFile) {
    // A run refuses it at its open rather than read the part a DOS file length reaches.
    fact(check, "user records", "more than 8,388,607, the most a user file holds");
    failure(
        check, Failure::PathFileAccessError, hostPath,
        {{"why", "a run refuses a user file of 2 GiB or more: it would read only a part"}},
        "a user file holds at most 8,388,607 records: check that this is the board's USERS.DAT");
    return;
  }
  const std::int64_t records = userRecordsInLength(length);
  fact(check, "user records", std::to_string(records));
  std::int64_t listBytes = 0;
  if (HostError error = phoneListBytes(check, looked.resolved.name, records, listBytes)) {
    failure(check, failureForHostError(HostStep::Read, error), hostPath);
    return;
  }
  check.listBytes = listBytes;
}

// Whether the current directory takes both phone lists, when their bytes are known.
void checkWorkDirectory(Check& check) {
  DosMachine& machine = check.state->io.machine;
  const std::string& directory = machine.current.hostDirectory;
  fact(check, "work directory", directory);
  fact(check, "work directory (DOS)", dosDirectory(machine.current));
  if (!machine.work.directory) {
    // A run could not hold it: it would end at its start.
    fact(check, "work directory readable", "no");
    failure(check, failureForHostError(HostStep::Resolve, machine.work.error), directory);
    check.atStart = failureForHostError(HostStep::Resolve, machine.work.error);
    return;
  }
  const HostName held = heldWorkDirectory(machine);
  if (HostError error = hostDirectoryWritable(machine.faults, held)) {
    fact(check, "work directory writable", "no");
    check.workRefusal = error;
    failure(check, failureForHostError(HostStep::OpenForAppend, error), directory);
    return;
  }
  fact(check, "work directory writable", "yes");
  if (check.lock == LockSeen::Held) {
    fact(check, "another run", "using this directory now: a run started now would stop at once");
    check.found = false;
    check.held = true;
  }
  std::uint64_t free = 0;
  std::uint64_t files = kNoFileLimit;
  const bool freeKnown = !hostFreeBytes(machine.faults, held, free, &files);
  if (freeKnown) fact(check, "free space", std::to_string(free) + " bytes");
  if (freeKnown && files != kNoFileLimit) fact(check, "free file entries", std::to_string(files));
  if (!check.listBytes) return;
  // The scan creates both lists before it writes a line.
  constexpr std::uint64_t kListFiles = 2;
  if (freeKnown && files < kListFiles) {
    failure(check, Failure::TooManyFiles, directory,
            {{"why", "the file system can make " + std::to_string(files) +
                         " more files there; the phone lists are two"}});
    return;
  }
  const std::int64_t need = 2 * *check.listBytes;
  fact(check, "phone lists need",
       std::to_string(need) + " bytes, exactly (" + std::to_string(need / 2) + " in each)");
  fact(check, "duplicate report needs", "89 bytes or more a pair, not counted above");
  if (freeKnown && free < static_cast<std::uint64_t>(need))
    failure(check, Failure::DiskFull, directory);
}

// The lock file as a run would find it.
void checkLockFile(Check& check) {
  const run_files::WorkFile& lockFile = *run_files::findWorkFile(run_files::kLockFile);
  const std::string name(lockFile.name);
  switch (check.lock) {
    case LockSeen::Absent:
      fact(check, name, "absent; " + std::string(lockFile.check.whenAbsent));
      return;
    case LockSeen::Free:
      fact(check, name, "present, not locked; a run locks it while it runs");
      return;
    case LockSeen::Held:
      fact(check, name, "locked by a run now");
      return;
    case LockSeen::Unknown:
      fact(check, name,
           "present; whether a run holds it cannot be told: " + hostErrorReason(check.lockError));
      return;
    case LockSeen::Refused:
      break;
  }
  fact(check, name, "present, " + hostErrorReason(check.lockError));
  failure(check, Failure::PathFileAccessError,
          check.state->io.machine.current.hostDirectory + "/" + name,
          {{"start", "a run stops there: it locks a plain file of one name only"}});
  if (check.atStart == Failure::None) check.atStart = Failure::PathFileAccessError;
}

// The start lines as a run would carry them out: whether one would leave its file, which
// stops a run at its start, writing nothing.
void checkStart(Check& check) {
  std::optional<RunFailure> refused = foreseeStartAlone(*check.state);
  if (!refused) return;
  failure(check, refused->number, refused->doing.hostPath,
          {{"start", "a run stops there: " + doingNote(refused->doing)}});
  if (check.atStart == Failure::None) check.atStart = refused->number;
}

bool isWorkFileThere(Check& check, std::string_view name) {
  Looked looked = lookUp(check, name);
  return looked.failure == Failure::None && looked.resolved.exists &&
         entryKind(check, looked.resolved.name) == HostEntry::File;
}

// What a run does with a work file found there: moves it aside or deletes it at its start,
// or, for a backup, renames the file before it over it or leaves it.
std::string whenRunWith(Check& check, const run_files::WorkFile& file) {
  std::string said;
  if (file.startLine != 0) {
    said = "; " + (file.backup.empty() ? std::string(file.check.deleted)
                                       : "a run moves it to " + std::string(file.backup));
  }
  if (file.made == run_files::Made::RenamedOver) {
    const run_files::WorkFile* before = run_files::movedOver(file.name);
    said += before != nullptr && isWorkFileThere(check, before->name)
                ? "; a run replaces it with " + std::string(before->name)
                : std::string("; a run leaves it as it is");
  }
  return said;
}

// What a run does where a work file is not there, when it does anything.
std::string whenRunWithout(Check& check, const run_files::WorkFile& file) {
  std::string said;
  if (!file.check.whenAbsent.empty()) said = "; " + std::string(file.check.whenAbsent);
  if (file.made == run_files::Made::RenamedOver) {
    const run_files::WorkFile* before = run_files::movedOver(file.name);
    if (before != nullptr && isWorkFileThere(check, before->name)) {
      said += "; a run moves " + std::string(before->name) + " here";
    }
  }
  return said;
}

void checkWorkFiles(Check& check) {
  for (const run_files::WorkFile& file : run_files::kWorkFiles) {
    // The lock file is looked at as a lock (checkLockFile), not as a name of the DOS path form.
    if (file.made == run_files::Made::Locked) continue;
    Looked looked = lookUp(check, file.name);
    if (looked.failure != Failure::None) {
      // Every work file lies in the same directory: one failure says it for all. The start
      // looks for each first, and stops there.
      failure(check, looked.failure, dosDirectory(check.state->io.machine.current),
              whyNoDosPath(looked));
      if (check.atStart == Failure::None) check.atStart = looked.failure;
      return;
    }
    if (!looked.resolved.exists) {
      fact(check, file.name, "absent" + whenRunWithout(check, file));
      continue;
    }
    const std::string& hostPath = looked.resolved.hostPath;
    // The start moves and deletes no link, no second name of a file and nothing but a plain
    // file; what it would leave stops a run at its start (see foreseeStart).
    if (const HostError refused = notAPlainFile(looked.resolved.entry)) {
      fact(check, file.name, "present, " + standingAtName(refused));
      continue;
    }
    std::int64_t length = 0;
    std::string value = !regularFileLength(check, looked.resolved.name, length)
                            ? "present, " + std::to_string(length) + " bytes"
                            : std::string("present, not readable");
    if (!file.check.leftBy.empty()) value += ", " + std::string(file.check.leftBy);
    fact(check, file.name, value + whenRunWith(check, file));
    if (file.startLine != 0 && check.workRefusal) {
      // The start cannot move or delete it, and a run stops there.
      const Failure number = failureForHostError(HostStep::Housekeeping, check.workRefusal);
      failure(check, number, hostPath,
              {{"start", "a run stops there: it cannot move or delete the file: " +
                             hostErrorReason(check.workRefusal)}});
      if (check.atStart == Failure::None) check.atStart = number;
    }
  }
}

// What a run started now would do and the status it would exit with. The first failure
// goes to the setup prompt, which a run from cron or a pipe finds without a line to read.
std::string whenRun(const Check& check) {
  if (check.held) return "it stops at once, touching nothing (exit status 1)";
  if (check.atStart != Failure::None) {
    return "it stops at its start with " + std::to_string(failureNumber(check.atStart)) + " " +
           failureMessage(check.atStart) + ", writing nothing (exit status " +
           std::to_string(failureNumber(check.atStart)) + ")";
  }
  if (check.first != Failure::None) {
    const std::string number = std::to_string(failureNumber(check.first));
    return "the setup prompt after " + number + " " + failureMessage(check.first) +
           "; with no line to read there (from cron, a pipe or a file), it ends with the "
           "report of 62 Input past end of file and the status of the first failure (exit "
           "status " +
           number + ")";
  }
  if (check.createsUserFile) return "0 records, to the closing screen (exit status 0)";
  return "to the closing screen (exit status 0)";
}

}  // namespace

int runCheck(char** environment) {
  if (!standardOutputOpen()) {
    tellCallerNow("cannot write the check to standard output: it is closed");
    return 1;
  }
  Check check;
  DosMachine& machine = check.state->io.machine;
  startMachine(machine, environment, WorkHold::Open);
  if (machine.work.directory) {
    check.lock =
        lookAtWorkLock(machine.faults, run_files::kLockFile, machine.work, check.lockError);
  }

  reportDrives(check);
  if (checkConfiguration(check)) checkUserFile(check);
  checkWorkDirectory(check);
  checkWorkFiles(check);
  if (machine.work.directory) {
    checkLockFile(check);
    if (check.atStart == Failure::None) checkStart(check);
  }
  fact(check, "when run", whenRun(check));
  fact(check, "result",
       check.held    ? "a run started now would stop: another run is using "
                       "this directory"
       : check.found ? "a run would find its files"
                     : "a run would not find its files");

  std::fwrite(check.out.data(), 1, check.out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const HostError error{errno};
    tellCallerNow("cannot write the check to standard output: " + hostErrorReason(error));
    return 1;
  }
  return check.found ? 0 : 1;
}
