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
  HostName name;  // in the working directory: below the directory the run holds
  HostEntry kind = HostEntry::Missing;  // what stands at the name itself, a link not followed
  std::uint64_t links = 0;
};

Located locate(DosMachine& machine, std::string_view name) {
  Located located;
  OpenPath resolved = resolveOpenPath(machine.faults, name, machine.drives, machine.current);
  if (resolved.failure != Failure::None) return located;
  located.usable = true;
  located.completed = std::move(resolved.dosPath);
  located.hostPath = std::move(resolved.hostPath);
  located.name = std::move(resolved.hostName);
  located.kind = resolved.kind;
  located.links = resolved.links;
  return located;
}

// Why the housekeeping leaves what stands at a name alone; empty for a plain file of its own.
// A link would move or delete what it leads to in the eyes of whoever planted it; a second
// hard link is another name of a file that may be someone else's.
std::string refusal(const Located& entry) {
  switch (entry.kind) {
    case HostEntry::Missing:
      return {};
    case HostEntry::File:
      return entry.links > 1 ? "has another name (a hard link)" : "";
    case HostEntry::Directory:
      return "is a directory";
    case HostEntry::Link:
      return "is a symbolic link";
    case HostEntry::Other:
      break;
  }
  return "is not a regular file";
}

CommandOutcome leftAlone(const Located& file, HostError error, std::string reason) {
  return CommandOutcome{true, file.completed, file.hostPath, error, std::move(reason)};
}

CommandOutcome moveFile(DosMachine& machine, std::string_view fromName, std::string_view toName) {
  Located from = locate(machine, fromName);
  if (!from.usable || from.kind == HostEntry::Missing) return {};
  if (std::string why = refusal(from); !why.empty()) return leftAlone(from, {}, why);
  Located to = locate(machine, toName);
  if (!to.usable) return leftAlone(from, {}, "its new name cannot be looked up");
  if (to.kind == HostEntry::Directory) {
    // Moving into a directory keeps the file's own name there.
    std::string inside = to.completed;
    if (inside.back() != '\\') inside += '\\';
    inside += from.completed.substr(from.completed.rfind('\\') + 1);
    to = locate(machine, inside);
    if (!to.usable || to.kind == HostEntry::Directory) {
      return leftAlone(from, {}, "its new name is a directory");
    }
  }
  // What the move would replace is deleted by it: the same refusals hold for it.
  if (to.kind == HostEntry::Link || (to.kind == HostEntry::File && to.links > 1)) {
    return leftAlone(from, {}, "its new name " + to.completed + " " + refusal(to));
  }
  if (HostError error = hostRename(machine.faults, from.name, to.name)) {
    return leftAlone(from, error, {});
  }
  return {};
}

CommandOutcome deleteFile(DosMachine& machine, std::string_view name) {
  Located file = locate(machine, name);
  if (!file.usable || file.kind == HostEntry::Missing) return {};
  if (std::string why = refusal(file); !why.empty()) return leftAlone(file, {}, why);
  if (HostError error = hostRemove(machine.faults, file.name)) return leftAlone(file, error, {});
  return {};
}

}  // namespace

CommandOutcome runBuiltinCommand(DosMachine& machine, std::string_view line) {
  std::string_view rest = line;
  std::string_view command = nextWord(rest);
  if (isWord(command, "IF")) {
    if (!isWord(nextWord(rest), "EXIST")) return {};
    std::string_view name = nextWord(rest);
    if (name.empty() || noMoreWords(rest)) return {};
    Located file = locate(machine, name);
    if (!file.usable || file.kind == HostEntry::Missing) return {};
    // True for a file only; what else stands there is named, left as it is.
    if (file.kind != HostEntry::File) return leftAlone(file, {}, refusal(file));
    return runBuiltinCommand(machine, rest);
  }
  if (isWord(command, "MOVE")) {
    std::string_view from = nextWord(rest);
    std::string_view to = nextWord(rest);
    if (to.empty() || !noMoreWords(rest)) return {};
    return moveFile(machine, from, to);
  }
  if (isWord(command, "DEL")) {
    std::string_view name = nextWord(rest);
    if (name.empty() || !noMoreWords(rest)) return {};
    return deleteFile(machine, name);
  }
  return {};
}
