/*
 * Judges a finished run from what it printed and what it left on disk, and sets up mounts that
 * make file operations fail. Output is parsed strictly: the report and error-line parsers feed
 * statusForEnding, which works out the exit status the text calls for. Checks that can go wrong
 * return a string that is empty on success and otherwise says what is wrong. Tree snapshots are
 * taken before and after a run and then compared. For the mount helpers, privateMountNamespace has
 * to succeed first, and a TestMounts holder undoes what was mounted.
 */
#include "support/fault_checks.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "dos/host_errors.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "textio/run_failure.h"

namespace {

// Lines 3 and 4 of a block: a phone text, spaces to column 15, the entry number item.
bool entryLine(std::string_view text, std::string& phone, long& number) {
  // The phone takes indexes 0 to 13, index 14 is a space, the digits start at 15 and one space
  // ends the line. The shortest line is therefore 17 characters; one of 18 holds 18 - 14 - 2 = 2
  // digits.
  constexpr std::size_t kNumberColumn = 14;
  if (text.size() < kNumberColumn + 3 || text[kNumberColumn] != ' ' || !text.ends_with(' ')) {
    return false;
  }
  std::string_view digits = text.substr(kNumberColumn + 1, text.size() - kNumberColumn - 2);
  // Ten digits at most keep the sum below from overflowing a 64-bit long.
  if (digits.empty() || digits.size() > 10) return false;
  number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  std::string_view zone = text.substr(0, kNumberColumn);
  // Only trailing padding is cut. A leading space stays part of the phone, and a blank zone gives
  // an empty phone, which is accepted.
  std::size_t end = zone.find_last_not_of(' ');
  phone = end == std::string_view::npos ? "" : std::string(zone.substr(0, end + 1));
  return phone.size() <= 12;
}

bool startsWithBelow(const std::string& path, const std::string& folder) {
  // The slash keeps a sibling out: "bbs/MWORK2" starts with "bbs/MWORK" but is not below it.
  return path == folder || path.starts_with(folder + "/");
}

}  // namespace

ReportLine trailingFailureReport(std::string_view output) {
  constexpr std::string_view kMiddle = " in line No line number in module KELPAIR  at address ";
  constexpr std::size_t kAddressLength = 9;  // XXXX:XXXX
  ReportLine line;
  if (!output.ends_with("\r\n")) return line;
  std::string_view body = output.substr(0, output.size() - 2);
  // The report must follow an earlier line end, so output made of that single line counts as
  // having no report.
  std::size_t start = body.rfind("\r\n");
  if (start == std::string_view::npos) return line;
  std::string_view text = body.substr(start + 2);
  std::size_t middle = text.find(kMiddle);
  if (middle == std::string_view::npos) return line;
  std::string_view address = text.substr(middle + kMiddle.size());
  // The length is checked first, which makes reading index 4 valid.
  if (address.size() != kAddressLength || address[4] != ':') return line;
  for (std::size_t i = 0; i < kAddressLength; ++i) {
    if (i != 4 && !std::isxdigit(static_cast<unsigned char>(address[i]))) return line;
    // isxdigit also accepts a to f, so lower case is refused separately.
    if (std::islower(static_cast<unsigned char>(address[i]))) return line;
  }
  line.present = true;
  line.message = std::string(text.substr(0, middle));
  line.address = std::string(address);
  // Maps the message back to its number. An unknown message leaves the number at 0 while the line
  // still counts as present; if several numbers shared a text, the highest would win.
  for (int number = 1; number < 256; ++number) {
    if (line.message == failureMessage(static_cast<Failure>(number))) line.number = number;
  }
  return line;
}

// Stops at the first problem, so `lines` then holds just the lines before it. Empty input is sound
// and gives no lines.
std::string errorLinesProblem(std::string_view errors, std::vector<ErrorLine>& lines) {
  constexpr std::string_view kPrefix = "kelpair: ";
  lines.clear();
  while (!errors.empty()) {
    const std::size_t end = errors.find('\n');
    if (end == std::string_view::npos) return "a line without its line end";
    std::string_view text = errors.substr(0, end);
    errors.remove_prefix(end + 1);
    if (!text.starts_with(kPrefix)) return "a line without \"kelpair: \": " + std::string(text);
    text.remove_prefix(kPrefix.size());
    ErrorLine line;
    line.text = std::string(text);
    // "<message> (<number>) at XXXX:XXXX", then ": " and what was being done.
    const std::size_t at = text.find(") at ");
    // Takes the last " (" before ") at ", so a message may itself contain parentheses.
    const std::size_t open = at == std::string_view::npos ? at : text.rfind(" (", at);
    // ") at " is 5 characters and the address 9, so at + 14 guarantees a full address to cut out
    // and index.
    if (open != std::string_view::npos && text.size() >= at + 14) {
      std::string_view address = text.substr(at + 5, 9);
      bool wellFormed = address[4] == ':';
      for (std::size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (i != 4 && (!std::isxdigit(c) || std::islower(c))) wellFormed = false;
      }
      std::string_view number = text.substr(open + 2, at - open - 2);
      for (char c : number) {
        if (c < '0' || c > '9') wellFormed = false;
      }
      std::string_view rest = text.substr(at + 14);
      // A line that misses this form is no problem in itself: it is kept as plain text with
      // failure false.
      if (wellFormed && !number.empty() && (rest.empty() || rest.starts_with(": "))) {
        line.failure = true;
        line.number = std::stoi(std::string(number));
        line.message = std::string(text.substr(0, open));
        line.address = std::string(address);
        if (!rest.empty()) line.doing = std::string(rest.substr(2));
        // The number and the message have to agree, since callers rely on the number alone.
        if (line.message != failureMessage(static_cast<Failure>(line.number))) {
          return "the message of another failure: " + line.text;
        }
      }
    }
    lines.push_back(std::move(line));
  }
  return {};
}

std::vector<ErrorLine> failureLines(const std::vector<ErrorLine>& lines) {
  std::vector<ErrorLine> failures;
  for (const ErrorLine& line : lines) {
    if (line.failure) failures.push_back(line);
  }
  return failures;
}

int statusForEnding(std::string_view output, std::string_view errors) {
  if (ReportLine report = trailingFailureReport(output); report.present) {
    std::vector<ErrorLine> lines;
    // Any other address settles the status by the report itself. At this one standard error is
    // consulted: a report numbered 62 with a first failure line numbered 57 gives 57. If standard
    // error is malformed or names no failure, the report's number stands.
    if (report.address != "0007:0003" || !errorLinesProblem(errors, lines).empty()) {
      return report.number;
    }
    const std::vector<ErrorLine> failures = failureLines(lines);
    return failures.empty() ? report.number : failures.front().number;
  }
  return output.ends_with("*Break*") ? 130 : 0;
}

int promptCount(std::string_view output) {
  int count = 0;
  for (std::size_t at = output.find(kPromptText); at != std::string_view::npos;
       at = output.find(kPromptText, at + 1)) {
    ++count;
  }
  return count;
}

std::string wholeBlocksProblem(std::string_view report) {
  std::size_t at = 0;
  int block = 1;
  while (at < report.size()) {
    std::string where = "block " + std::to_string(block) + ": ";
    // substr shortens at the end of the text instead of throwing, so a report cut inside a block
    // head fails the comparison and is reported.
    if (report.substr(at, kBlockHead.size()) != kBlockHead) return where + "no block head";
    at += kBlockHead.size();
    std::string phones[2];
    long numbers[2] = {0, 0};
    for (int line = 0; line < 2; ++line) {
      std::size_t end = report.find("\r\n", at);
      if (end == std::string_view::npos) return where + "cut in an entry line";
      std::string_view text = report.substr(at, end - at);
      if (!entryLine(text, phones[line], numbers[line])) return where + "bad entry line";
      at = end + 2;
    }
    // `at` may now equal the report's size; substr then gives an empty string, which counts as a
    // missing closing line.
    if (report.substr(at, 2) != "\r\n") return where + "no closing empty line";
    at += 2;
    if (phones[0] != phones[1]) return where + "two different phones";
    // Equal numbers are refused too, as an entry cannot pair with itself.
    if (numbers[0] >= numbers[1]) return where + "entries out of order";
    ++block;
  }
  return "";
}

std::vector<std::string> pairBlocks(std::string_view report) {
  std::vector<std::string> blocks;
  std::size_t at = 0;
  while (at < report.size()) {
    // Searching from at + 1 skips the head that starts this block. The blocks joined together give
    // back the whole report, so text before the first head would form a block of its own.
    std::size_t next = report.find(kBlockHead, at + 1);
    if (next == std::string_view::npos) next = report.size();
    blocks.emplace_back(report.substr(at, next - at));
    at = next;
  }
  return blocks;
}

bool hasSanitizerReport(std::string_view errors) {
  for (std::string_view mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error",
                                "SUMMARY: UndefinedBehaviorSanitizer"}) {
    if (errors.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

std::map<std::string, std::string> treeSnapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ignored;
  // With an error code the iterator becomes the end iterator on failure instead of throwing. A
  // missing root thus gives an empty map, and an error midway gives the entries found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::string below = std::filesystem::relative(it->path(), root, ignored).string();
    // A link is what it says, never what it leads to; a FIFO is never opened.
    if (it->is_symlink(ignored)) {
      // Links have to be sorted out before the tests below, because is_directory and
      // is_regular_file follow them.
      entries[below] =
          "<link to " + std::filesystem::read_symlink(it->path(), ignored).string() + ">";
    } else if (it->is_directory(ignored)) {
      entries[below] = "<dir>";
    } else if (!it->is_regular_file(ignored)) {
      entries[below] = "<not a file>";
    } else {
      try {
        // A file that cannot be read gets a marker, so one failure does not lose the rest of the
        // snapshot.
        entries[below] = readFileBytes(it->path().string());
      } catch (...) {
        entries[below] = "<unreadable>";
      }
    }
  }
  return entries;
}

std::vector<std::string> changesOutside(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after,
                                        const std::vector<std::string>& folders) {
  std::vector<std::string> changed;
  auto inside = [&](const std::string& path) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return startsWithBelow(path, folder); });
  };
  // New and altered entries come first, in path order; the second pass adds the removed ones,
  // which a walk over `after` cannot see.
  for (const auto& [path, bytes] : after) {
    auto old = before.find(path);
    if (!inside(path) && (old == before.end() || old->second != bytes)) changed.push_back(path);
  }
  for (const auto& [path, bytes] : before) {
    if (!inside(path) && !after.contains(path)) changed.push_back(path + " (removed)");
  }
  return changed;
}

// Unlike treeSnapshot, this throws when the walk or a read fails, and its keys are paths that
// include the root. Two listings are therefore comparable only for the same root.
TreeListing listTree(const std::string& root) {
  TreeListing listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    // An entry that cannot be looked at is listed with no mode, and so differs.
    if (::lstat(entry.path().c_str(), &info) != 0) info = {};
    // lstat describes a link itself, so a link's target is not read here. The zeroed mode of a
    // failed lstat is not a regular file either, so that entry gets empty bytes.
    const std::string bytes = S_ISREG(info.st_mode) ? readFileBytes(entry.path()) : "";
    listing[entry.path().string()] = {static_cast<unsigned>(info.st_mode),
                                      bytes,
                                      info.st_mtim.tv_sec,
                                      info.st_mtim.tv_nsec,
                                      info.st_ctim.tv_sec,
                                      info.st_ctim.tv_nsec};
  }
  return listing;
}

std::vector<std::string> traceLines(const std::string& path) {
  std::vector<std::string> lines;
  // A missing file reads like an empty one. A final line without its line end still counts, and a
  // closing line end adds no empty line.
  std::istringstream in(fileExists(path) ? readFileBytes(path) : "");
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<int> failuresForErrno(int error) {
  std::vector<int> numbers;
  for (HostStep step : {HostStep::OpenForReading, HostStep::OpenForWriting, HostStep::OpenForAppend,
                        HostStep::OpenBinary, HostStep::Create, HostStep::Read, HostStep::Write,
                        HostStep::Close, HostStep::Resolve}) {
    // Several steps can map one errno to the same number; each number is kept once, in the order
    // the steps first give it.
    int number = failureNumber(failureForHostError(step, HostError{error}));
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
      numbers.push_back(number);
    }
  }
  return numbers;
}

std::string privateMountNamespace() {
  if (::geteuid() != 0)
    return "mounts need root; this test runs as uid " + std::to_string(::geteuid());
  // This must come before the propagation change below, which would otherwise alter the mounts of
  // the namespace the process started in.
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace of its own (unshare: ") + std::strerror(errno) +
           "); needs CAP_SYS_ADMIN";
  }
  // A new namespace copies the propagation type of its mounts, so shared ones would still pass new
  // mounts back. MS_REC covers the mounts below the root as well.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  }
  return "";
}

TestMounts::~TestMounts() {
  // Last first, because a later mount may lie on or inside an earlier one. MNT_DETACH takes a
  // mount out of the tree even while a file on it is still open.
  for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
    ::umount2(it->c_str(), MNT_DETACH);
}

std::string mountTmpfs(TestMounts& mounts, const std::string& directory,
                       const std::string& options) {
  // Without a mode the root of a tmpfs is writable by everyone (01777); 0755 matches the tree's
  // other directories.
  const std::string all = options + ",mode=0755";
  if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, all.c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  // Recorded only after success, so the holder never unmounts something this call did not mount.
  mounts.mounted.push_back(directory);
  return "";
}

std::string mountReadOnly(TestMounts& mounts, const std::string& directory) {
  if (::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return std::string("bind mount: ") + std::strerror(errno);
  }
  // Recorded before the remount, so the bind mount is undone even if the next step fails.
  mounts.mounted.push_back(directory);
  // The first bind call ignores MS_RDONLY, so read-only takes a second call. MS_BIND limits the
  // change to this mount and leaves the underlying filesystem writable elsewhere.
  if (::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
      0) {
    return std::string("read-only remount: ") + std::strerror(errno);
  }
  return "";
}
