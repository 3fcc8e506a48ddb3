#include "dos/command_interpreter.h"

#include <cstdint>
#include <string>
#include <utility>

#include "dos/dos_path.h"
#include "dos/machine.h"
#include "host/host_fs.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// Takes the next blank-separated word off the front of `rest`; empty when none is left.
std::string_view nextWord(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  std::size_t end = rest.find_first_of(kBlanks);
  if (end == std::string_view::npos) end = rest.size();
  std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

bool noMoreWords(std::string_view rest) {
  return rest.find_first_not_of(kBlanks) == std::string_view::npos;
}

// Command words are matched in any letter case, as the DOS interpreter does.
bool isWord(std::string_view word, std::string_view upperCaseName) {
  if (word.size() != upperCaseName.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upperCaseName[i]) return false;
  }
  return true;
}

struct Located {
  bool usable = false;  // the name completed and its directory was found
  std::string completed;
  std::string hostPath;
  HostName name;    // in the working directory: below the directory the run holds
  HostFacts entry;  // what stands at the name itself, a link not followed
};

Located locate(DosMachine& machine, std::string_view name) {
  Located located;
  OpenPath resolved = resolveOpenPath(machine.faults, name, machine.drives, machine.current);
  if (resolved.failure != Failure::None) return located;
  located.usable = true;
  located.completed = std::move(resolved.dosPath);
  located.hostPath = std::move(resolved.hostPath);
  located.name = std::move(resolved.hostName);
  located.entry = resolved.entry;
  return located;
}

bool exists(const Located& file) {
  return file.usable && file.entry.kind != HostEntry::Missing;
}

// Why the housekeeping leaves what stands at a name alone; empty for a plain file of its own.
// A link would move or delete what it leads to in the eyes of whoever planted it; a second
// hard link is another name of a file that may be someone else's.
std::string refusal(const Located& entry) {
  return hostErrorReason(notAPlainFile(entry.entry));
}

CommandOutcome leftAlone(const Located& file, HostError error, std::string reason) {
  return CommandOutcome{true, file.completed, file.hostPath, error, std::move(reason)};
}

// The directory an entry is named in, for the host calls.
HostName directoryOf(const HostName& name) {
  const std::size_t slash = name.path.find_last_of('/');
  if (slash == std::string::npos) return HostName(name.at, ".");
  return HostName(name.at, slash == 0 ? "/" : name.path.substr(0, slash));
}

// In a sticky directory only the entry's owner, the directory's and root may move or
// delete it. Foreseen from the facts, as the host would decide; a look that fails foresees
// nothing, and the command meets what it meets.
std::string stickyRefusal(DosMachine& machine, const Located& entry) {
  HostFacts directory;
  if (hostLook(machine.faults, directoryOf(entry.name), directory)) return {};
  const unsigned user = hostEffectiveUser();
  if ((directory.permissions & 01000) == 0 || user == 0 || entry.entry.owner == user ||
      directory.owner == user) {
    return {};
  }
  return refusalReason(Refusal::StickyOtherOwner, std::to_string(entry.entry.owner));
}

CommandOutcome moveFile(DosMachine& machine, std::string_view fromName, std::string_view toName,
                        CommandEffect effect) {
  Located from = locate(machine, fromName);
  if (!exists(from)) return {};
  if (std::string why = refusal(from); !why.empty()) return leftAlone(from, {}, why);
  Located to = locate(machine, toName);
  if (!to.usable) return leftAlone(from, {}, refusalReason(Refusal::NewNameUnknown));
  // What the move would replace is deleted by it: the same refusals hold for it. Into a
  // directory it would go inside, where whoever made the directory could take it.
  if (std::string why = refusal(to); !why.empty()) {
    return leftAlone(from, {}, refusalReason(Refusal::NewNameRefused, to.completed + " " + why));
  }
  if (effect == CommandEffect::Foresee) {
    if (std::string why = stickyRefusal(machine, from); !why.empty()) {
      return leftAlone(from, {}, why);
    }
    if (std::string why = exists(to) ? stickyRefusal(machine, to) : ""; !why.empty()) {
      return leftAlone(from, {}, refusalReason(Refusal::NewNameRefused, to.completed + " " + why));
    }
    return {};
  }
  if (HostError error = hostRename(machine.faults, from.name, to.name)) {
    return leftAlone(from, error, {});
  }
  return {};
}

CommandOutcome deleteFile(DosMachine& machine, std::string_view name, CommandEffect effect) {
  Located file = locate(machine, name);
  if (!exists(file)) return {};
  if (std::string why = refusal(file); !why.empty()) return leftAlone(file, {}, why);
  if (effect == CommandEffect::Foresee) {
    std::string why = stickyRefusal(machine, file);
    return why.empty() ? CommandOutcome{} : leftAlone(file, {}, why);
  }
  if (HostError error = hostRemove(machine.faults, file.name)) return leftAlone(file, error, {});
  return {};
}

}  // namespace

CommandOutcome runBuiltinCommand(DosMachine& machine, std::string_view line, CommandEffect effect) {
  std::string_view rest = line;
  std::string_view command = nextWord(rest);
  if (isWord(command, "IF")) {
    if (!isWord(nextWord(rest), "EXIST")) return {};
    std::string_view name = nextWord(rest);
    if (name.empty() || noMoreWords(rest)) return {};
    Located file = locate(machine, name);
    if (!exists(file)) return {};
    // True for a file only; what else stands there is named, left as it is.
    if (file.entry.kind != HostEntry::File) return leftAlone(file, {}, refusal(file));
    return runBuiltinCommand(machine, rest, effect);
  }
  if (isWord(command, "MOVE")) {
    std::string_view from = nextWord(rest);
    std::string_view to = nextWord(rest);
    if (to.empty() || !noMoreWords(rest)) return {};
    return moveFile(machine, from, to, effect);
  }
  if (isWord(command, "DEL")) {
    std::string_view name = nextWord(rest);
    if (name.empty() || !noMoreWords(rest)) return {};
    return deleteFile(machine, name, effect);
  }
  return {};
}
