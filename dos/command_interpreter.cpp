#include "dos/command_interpreter.h"

#include <string>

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
  HostName name;  // in the working directory: below the directory the run holds
  HostEntry kind = HostEntry::Missing;
};

Located locate(DosMachine& machine, std::string_view name) {
  Located located;
  OpenPath resolved = resolveOpenPath(machine.faults, name, machine.drives, machine.current);
  if (resolved.failure != Failure::None) return located;
  located.usable = true;
  located.completed = std::move(resolved.dosPath);
  located.name = std::move(resolved.hostName);
  located.kind = resolved.kind;
  return located;
}

void moveFile(DosMachine& machine, std::string_view fromName, std::string_view toName) {
  Located from = locate(machine, fromName);
  if (!from.usable || from.kind != HostEntry::File) return;
  Located to = locate(machine, toName);
  if (!to.usable) return;
  if (to.kind == HostEntry::Directory) {
    // Moving into a directory keeps the file's own name there.
    std::string inside = to.completed;
    if (inside.back() != '\\') inside += '\\';
    inside += from.completed.substr(from.completed.rfind('\\') + 1);
    to = locate(machine, inside);
    if (!to.usable || to.kind == HostEntry::Directory) return;
  }
  hostRename(machine.faults, from.name, to.name);
}

void deleteFile(DosMachine& machine, std::string_view name) {
  Located file = locate(machine, name);
  if (!file.usable || file.kind != HostEntry::File) return;
  hostRemove(machine.faults, file.name);
}

}  // namespace

void runBuiltinCommand(DosMachine& machine, std::string_view line) {
  std::string_view rest = line;
  std::string_view command = nextWord(rest);
  if (isWord(command, "IF")) {
    if (!isWord(nextWord(rest), "EXIST")) return;
    std::string_view name = nextWord(rest);
    if (name.empty() || noMoreWords(rest)) return;
    Located file = locate(machine, name);
    if (file.usable && file.kind == HostEntry::File) runBuiltinCommand(machine, rest);
  } else if (isWord(command, "MOVE")) {
    std::string_view from = nextWord(rest);
    std::string_view to = nextWord(rest);
    if (to.empty() || !noMoreWords(rest)) return;
    moveFile(machine, from, to);
  } else if (isWord(command, "DEL")) {
    std::string_view name = nextWord(rest);
    if (name.empty() || !noMoreWords(rest)) return;
    deleteFile(machine, name);
  }
}
