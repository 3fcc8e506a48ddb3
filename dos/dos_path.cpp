#include "dos/dos_path.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>
#include <vector>

#include "dos/cp437.h"
#include "dos/failures.h"
#include "dos/host_errors.h"
#include "host/host_fs.h"

// Decisions the DOS path form leaves open, made here once:
// - The empty path names no file: 64 "Bad file name".
// - Empty parts are dropped, so "C:\TRIBBS\\MWORK" and a path ending in a separator
//   complete like the same path without the extra separator ("C:\TRIBBS\" is C:\TRIBBS,
//   "\" is the drive root C:\). Such a path names the directory itself.
// - A part with a dot of its own keeps eight bytes before that dot (LONGNAMES.TXT gives
//   LONGNAME.TXT), as DOS itself cuts it; a part ending in a dot loses it (FOO. is FOO).
// - The current drive always has a current directory, mapped or not; only another
//   drive that is not mapped makes a drive-relative path fail with 68.
// - Only the typed part of a path is checked for bad bytes: the current directory comes
//   from the host and is taken as it stands.
// - A path through the current directory's parts is looked up through the working
//   directory and its host parents, not by DOS name from the root.
// - Keys and KELVANE.CFG give code page 437 bytes, host names are UTF-8. A host name's DOS
//   form is made from its code page 437 characters, upper-cased by cp437UpperCase (a to z
//   and the accented letters whose capital code page 437 has), so a typed 0x81 or 0x9A finds
//   "bülletin". A name with a character code page 437 lacks has no DOS form: only the name
//   as typed finds it. A name that is not UTF-8 is taken as code page 437 bytes as they
//   stand, as archives from DOS unpack.
// - A typed part beyond ASCII is matched as typed too, whole: read as UTF-8 when it is (a
//   piped line), else as code page 437. The completed path upper-cases only a to z, so
//   0x81 and 0x9A stay apart there; only the look-up takes them as one letter.
// - A file created under a name beyond ASCII gets the UTF-8 of that name's DOS form.

namespace {

constexpr std::size_t kMaxCompletedPathBytes = 129;
constexpr std::size_t kBaseBytes = 8;
// Up to four bytes follow a dot that the cut puts in, three a dot that the path has.
constexpr std::size_t kInsertedExtensionBytes = 4;
constexpr std::size_t kWrittenExtensionBytes = 3;
constexpr std::string_view kDriveVariable = "KELPAIR_DRIVE_";

using Failure::BadFileName, Failure::DeviceUnavailable, Failure::PathNotFound;

constexpr std::string_view kDosSeparators = "\\/";

bool isSeparator(char c) {
  return kDosSeparators.find(c) != std::string_view::npos;
}

char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isBadByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte < 32) return true;
  for (char bad : std::string_view("*?\"+,:;<=>[]|")) {
    if (c == bad) return true;
  }
  return false;
}

int driveIndex(char drive) {
  return drive - 'A';
}

bool isDriveLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

std::string dosUpperCase(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), upperCase);
  return upper;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Code page 437 codes in the letter case of DOS forms.
std::string cp437Capitals(std::string_view codes) {
  std::string upper(codes);
  for (char& c : upper)
    c = static_cast<char>(cp437UpperCase(static_cast<std::uint8_t>(c)));
  return upper;
}

// The code page 437 codes of a host name; false when it has a character code page 437 lacks.
bool hostNameCodes(std::string_view name, std::string& codes) {
  switch (cp437FromUtf8(name, codes)) {
    case Utf8To437::Converted:
      return true;
    case Utf8To437::NotUtf8:
      codes.assign(name);
      return true;
    case Utf8To437::MissingCharacter:
      break;
  }
  return false;
}

// Typed text as code page 437 codes: a piped line may bring UTF-8, keys bring the codes.
std::string typedCodes(std::string_view typed) {
  std::string codes;
  if (cp437FromUtf8(typed, codes) != Utf8To437::Converted) codes.assign(typed);
  return codes;
}

// The 8.3 cut of one upper-case name part.
std::string truncatedPart(std::string_view part) {
  std::size_t dot = part.find('.');
  std::string form;
  if (dot == std::string_view::npos) {
    if (part.size() <= kBaseBytes) return std::string(part);
    form = part.substr(0, kBaseBytes);
    form += '.';
    form += part.substr(kBaseBytes, kInsertedExtensionBytes);
    return form;
  }
  form = part.substr(0, std::min(dot, kBaseBytes));
  std::string_view extension = part.substr(dot + 1, kWrittenExtensionBytes);
  if (!extension.empty()) {
    form += '.';
    form += extension;
  }
  return form;
}

// The DOS form of a host name, from its code page 437 codes; false when it has none.
bool hostDosForm(std::string_view name, std::string& form) {
  std::string codes;
  if (!hostNameCodes(name, codes)) return false;
  form = truncatedPart(cp437Capitals(codes));
  return true;
}

// The host name a missing last part is created under.
std::string createdName(std::string_view part) {
  std::string codes;
  if (isAscii(part) || !hostNameCodes(part, codes)) return std::string(part);
  return utf8From437(cp437Capitals(codes));
}

// The non-empty parts of `text` between any of the `separators`.
std::vector<std::string_view> splitParts(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The host path below `root` when `root` covers `path` at a component boundary.
bool coveredBy(const std::string& root, const std::string& path, std::string_view& below) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  if (root.back() == '/' || path.size() == root.size() || path[root.size()] == '/') {
    below = std::string_view(path).substr(root.size());
    return true;
  }
  return false;
}

std::string hostJoin(const std::string& directory, std::string_view name) {
  std::string joined = directory;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// A host directory or entry on the way: where the host calls find it, and its host path.
struct HostPlace {
  HostName name;
  std::string shown;
};

HostPlace placeOfPath(std::string path) {
  return HostPlace{HostName(path), path};
}

HostPlace below(const HostPlace& place, std::string_view part) {
  HostPlace next{HostName(place.name.at, place.name.path == "." ? std::string(part)
                                                                : hostJoin(place.name.path, part)),
                 hostJoin(place.shown, part)};
  return next;
}

// The current directory's parts stand for known host directories: the working directory
// and its parents. A path through them is taken through the same host directories, as
// their DOS names may be cut short or shared with a sibling; the working directory itself
// through the descriptor the run holds, never by its name again. Sets where the look-up
// starts: `base`, and the first part of `parts` to look up below it.
bool startNearWorkingDirectory(const std::vector<std::string_view>& parts, char drive,
                               const DriveMap& drives, const DosCurrent& current, HostPlace& base,
                               std::size_t& first) {
  if (drive != current.drive) return false;
  std::vector<std::string_view> currentParts = splitParts(current.directory, "\\");
  std::size_t common = 0;
  while (common < currentParts.size() && common < parts.size() &&
         cp437Capitals(parts[common]) == cp437Capitals(currentParts[common])) {
    ++common;
  }
  if (common == currentParts.size()) {
    base = current.heldDirectory >= 0
               ? HostPlace{HostName(current.heldDirectory, "."), current.hostDirectory}
               : placeOfPath(current.hostDirectory);
    first = common;
    return true;
  }
  if (common == 0) return false;
  // A parent is known only when the current directory was taken from the working
  // directory below this drive's root.
  const std::string& root = drives.roots[driveIndex(drive)];
  std::string_view below;
  if (!coveredBy(root, current.hostDirectory, below)) return false;
  std::vector<std::string_view> hostParts = splitParts(below, "/");
  if (hostParts.size() != currentParts.size()) return false;
  std::string parent = root;
  for (std::size_t i = 0; i < common; ++i) {
    if (dosFormOfName(hostParts[i]) != currentParts[i]) return false;
    parent = hostJoin(parent, hostParts[i]);
  }
  base = placeOfPath(std::move(parent));
  first = common;
  return true;
}

// A working directory that no drive covers becomes the root of a drive of its own, so
// that C:\ and the other mapped drives keep their roots.
char driveOfItsOwn(const DriveMap& drives) {
  for (char drive = 'Z'; drive >= 'A'; --drive) {
    if (drives.roots[driveIndex(drive)].empty()) return drive;
  }
  return 'C';
}

// Listing a directory takes a file handle. When none is left for the last part's
// look-up, the open that follows cannot have one either: the part is taken as not found,
// so the open reports the lack of a handle as its own failure (53, 67 or 75).
bool lastPartWantsAHandle(HostError error, bool last) {
  return last && (error.code == EMFILE || error.code == ENFILE);
}

// What one part of a path met among the entries of its directory.
struct PartMatch {
  HostError error;   // the look-up itself failed
  std::string name;  // the entry's own name; empty when none matched
  HostFacts entry;
  std::vector<std::string> alike;  // two or more names of the part's DOS form, none its whole name
};

// Whether a host name is `whole` letter case aside: its code page 437 capitals, or for a name
// with a character code page 437 lacks, its bytes with A to Z in capitals.
bool isWholeName(const std::string& name, const std::string& wantedCodes,
                 const std::string& wanted) {
  std::string codes;
  return hostNameCodes(name, codes) ? cp437Capitals(codes) == wantedCodes
                                    : dosUpperCase(name) == wanted;
}

// The one match function: the entry of `directory` a part names. Its whole name (the name as
// typed, or the part itself) byte for byte, else in any letter case (the first in sorted order
// of those), else, when `byForm`, the one entry whose DOS form is the part. Two or more of
// that form and none of the whole name is no match: they are named instead.
PartMatch matchPart(FaultSeam& seam, const HostPlace& directory, std::string_view part,
                    std::string_view typed, bool byForm, bool last, HostLinks links) {
  PartMatch match;
  const std::string_view whole = typed.empty() ? part : typed;
  // The whole name byte for byte needs no listing. A name typed longer than any host name
  // can be is no entry's, but a directory of its DOS form may still be there.
  match.error = hostLook(seam, below(directory, whole).name, match.entry, links);
  if (match.error.code == ENAMETOOLONG && !typed.empty()) match.error = {};
  if (match.error) return match;
  if (match.entry.kind != HostEntry::Missing) {
    match.name = whole;
    return match;
  }
  std::vector<std::string> names;
  if (HostError error = hostListDirectory(seam, directory.name, names)) {
    if (!lastPartWantsAHandle(error, last)) match.error = error;
    return match;
  }
  const std::string wanted = dosUpperCase(whole);
  const std::string wantedCodes = cp437Capitals(typedCodes(whole));
  const std::string wantedForm = cp437Capitals(part);
  const std::string* wholeName = nullptr;
  std::vector<std::string> sameForm;
  std::string form;
  for (const std::string& name : names) {
    if (isWholeName(name, wantedCodes, wanted)) {
      if (wholeName == nullptr || name < *wholeName) wholeName = &name;
    } else if (byForm && hostDosForm(name, form) && form == wantedForm) {
      sameForm.push_back(name);
    }
  }
  if (wholeName != nullptr) {
    match.name = *wholeName;
  } else if (sameForm.size() == 1) {
    match.name = std::move(sameForm.front());
  } else {
    std::sort(sameForm.begin(), sameForm.end());
    if (sameForm.size() > 1) match.alike = std::move(sameForm);
    return match;
  }
  match.error = hostLook(seam, below(directory, match.name).name, match.entry, links);
  return match;
}

// The host path a failed look-up names: as far as it was found, then the parts from `from`
// on as they were named, so that a failure can say where.
std::string pathAsFarAsFound(std::string path, const std::vector<std::string_view>& parts,
                             std::size_t from) {
  for (std::size_t i = from; i < parts.size(); ++i)
    path = hostJoin(path, createdName(parts[i]));
  return path;
}

}  // namespace

DriveMap driveMapFromEnvironment(char** environment) {
  DriveMap drives;
  drives.roots[driveIndex('C')].assign(1, '/');
  std::array<bool, 26> seen{};
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with(kDriveVariable)) continue;
    text.remove_prefix(kDriveVariable.size());
    if (text.size() < 2 || !isDriveLetter(text[0]) || text[1] != '=') continue;
    int drive = driveIndex(text[0]);
    // The first entry of a name is the one that counts, as with getenv.
    if (seen[drive]) continue;
    seen[drive] = true;
    std::string root(text.substr(2));
    while (root.size() > 1 && root.back() == '/')
      root.pop_back();
    drives.roots[drive] = root;
  }
  return drives;
}

HostError currentDosLocation(FaultSeam& seam, const DriveMap& drives, DosCurrent& current) {
  current = DosCurrent{};
  std::string working;
  if (HostError error = hostCurrentDirectory(seam, working)) {
    // The working directory still takes relative host paths, but its name is unknown.
    current.hostDirectory.assign(1, '.');
    current.drive = driveOfItsOwn(drives);
    return error;
  }
  current.hostDirectory = working;
  int best = -1;
  std::size_t bestLength = 0;
  std::string_view bestBelow;
  for (int drive = 0; drive < 26; ++drive) {
    std::string_view below;
    const std::string& root = drives.roots[drive];
    if (!coveredBy(root, working, below)) continue;
    if (best < 0 || root.size() > bestLength) {
      best = drive;
      bestLength = root.size();
      bestBelow = below;
    }
  }
  if (best < 0) {
    current.drive = driveOfItsOwn(drives);
    return {};
  }
  current.drive = static_cast<char>('A' + best);
  for (std::string_view part : splitParts(bestBelow, "/")) {
    if (!current.directory.empty()) current.directory += '\\';
    current.directory += dosFormOfName(part);
    if (current.unnameable.empty() && std::any_of(part.begin(), part.end(), [](char c) {
          return isSeparator(c) || isBadByte(c);
        })) {
      current.unnameable = part;
    }
  }
  return {};
}

std::string dosFormOfName(std::string_view name) {
  std::string form;
  // The working directory's parts need a name all the same: their bytes as they stand.
  if (!hostDosForm(name, form)) form = truncatedPart(dosUpperCase(name));
  return form;
}

namespace {

// "C:\DIR\SUB\": the current directory as completed paths begin with it.
std::string currentDirectoryPrefix(const DosCurrent& current) {
  std::string prefix;
  prefix.reserve(current.directory.size() + 4);
  prefix += current.drive;
  prefix += ":\\";
  for (char c : current.directory) {
    if (c != '\\' || prefix.back() != '\\') prefix += c;
  }
  if (prefix.back() != '\\') prefix += '\\';
  return prefix;
}

// A name that the path form leaves as it is, apart from its letter case: no drive, no
// directory, at most eight bytes, a dot and three more, nothing bad.
bool isPlainDosName(std::string_view path) {
  const std::size_t dot = path.find('.');
  const std::size_t base = dot == std::string_view::npos ? path.size() : dot;
  if (base == 0 || base > kBaseBytes) return false;
  if (dot != std::string_view::npos) {
    const std::size_t extension = path.size() - dot - 1;
    if (extension == 0 || extension > kWrittenExtensionBytes) return false;
    if (path.find('.', dot + 1) != std::string_view::npos) return false;
  }
  for (char c : path) {
    if (isSeparator(c) || isBadByte(upperCase(c))) return false;
  }
  return isAscii(path);
}

CompletedPath breaksTheForm(std::string why) {
  CompletedPath failed;
  failed.failure = Failure::BadFileName;
  failed.why = std::move(why);
  return failed;
}

CompletedPath tooLong(std::size_t bytes) {
  return breaksTheForm("its DOS form would be " + std::to_string(bytes) + " bytes, more than the " +
                       std::to_string(kMaxCompletedPathBytes) + " a DOS path holds");
}

std::string badByteReason(char c) {
  if (static_cast<unsigned char>(c) < 32) return "DOS names cannot hold a control byte";
  return std::string("DOS names cannot hold the character ") + c;
}

}  // namespace

CompletedPath completeDosPath(std::string_view path, const DriveMap& drives,
                              const DosCurrent& current) {
  CompletedPath result;
  // The work files' own names: the current directory and the name, as the parts below give.
  if (isPlainDosName(path)) {
    std::string completed = currentDirectoryPrefix(current);
    const std::size_t depth =
        static_cast<std::size_t>(std::count(completed.begin() + 3, completed.end(), '\\'));
    std::transform(path.begin(), path.end(), std::back_inserter(completed), upperCase);
    if (completed.size() > kMaxCompletedPathBytes) return tooLong(completed.size());
    result.path = std::move(completed);
    result.typedNames.resize(depth + 1);
    return result;
  }
  std::string text(path);
  std::transform(text.begin(), text.end(), text.begin(), upperCase);
  if (text.empty()) return breaksTheForm("the name is empty");
  char drive = current.drive;
  std::string_view rest = text;
  bool namedDrive = text.size() >= 2 && isDriveLetter(text[0]) && text[1] == ':';
  if (namedDrive) {
    drive = text[0];
    rest.remove_prefix(2);
  }
  for (char c : rest) {
    if (isBadByte(c)) return breaksTheForm(badByteReason(c));
  }
  bool fromRoot = !rest.empty() && isSeparator(rest[0]);
  bool onCurrentDrive = drive == current.drive;
  if (namedDrive && !fromRoot && !onCurrentDrive && drives.roots[driveIndex(drive)].empty()) {
    result.failure = Failure::DeviceUnavailable;
    result.why = std::string("the drive ") + drive + ": is not mapped (KELPAIR_DRIVE_" + drive +
                 " is not set)";
    return result;
  }

  std::vector<std::string> parts;
  std::vector<std::string> typed;
  if (!fromRoot && onCurrentDrive && !current.unnameable.empty()) {
    // Its parts would name other directories: "x\y" is no DOS name, but X and Y are.
    return breaksTheForm(refusalReason(Refusal::UnnameableDirectory, current.unnameable));
  }
  if (!fromRoot && onCurrentDrive) {
    for (std::string_view part : splitParts(current.directory, "\\")) {
      parts.emplace_back(part);
      typed.emplace_back();
    }
  }
  for (std::string_view part : splitParts(rest, kDosSeparators)) {
    if (part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return breaksTheForm("\"..\" goes above the root of the drive");
      parts.pop_back();
      typed.pop_back();
      continue;
    }
    // Upper-casing keeps every byte in place, so the typed name lies at the same offset.
    const std::string_view asTyped = path.substr(part.data() - text.data(), part.size());
    if (part[0] == '.') {
      return breaksTheForm("the name " + std::string(asTyped) + " begins with a dot");
    }
    if (std::count(part.begin(), part.end(), '.') > 1) {
      return breaksTheForm("the name " + std::string(asTyped) + " holds two dots");
    }
    parts.push_back(truncatedPart(part));
    typed.emplace_back(parts.back() == part && isAscii(part) ? std::string_view() : asTyped);
  }

  std::string completed{drive, ':', '\\'};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) completed += '\\';
    completed += parts[i];
  }
  if (completed.size() > kMaxCompletedPathBytes) return tooLong(completed.size());
  result.path = std::move(completed);
  result.typedNames = std::move(typed);
  return result;
}

ResolvedPath resolveDosPath(FaultSeam& seam, const std::string& completed, const DriveMap& drives,
                            const DosCurrent& current, PathTarget target,
                            const std::vector<std::string>& typedNames) {
  ResolvedPath result;
  Failure failure = Failure::None;
  std::vector<std::string_view> parts;
  HostPlace base;
  std::size_t first = 0;
  if (completed.size() < 3 || !isDriveLetter(completed[0]) || completed[1] != ':' ||
      completed[2] != '\\') {
    failure = Failure::BadFileName;
  } else {
    parts = splitParts(std::string_view(completed).substr(3), "\\");
    if (!startNearWorkingDirectory(parts, completed[0], drives, current, base, first)) {
      base = placeOfPath(drives.roots[driveIndex(completed[0])]);
      if (base.shown.empty()) failure = Failure::DeviceUnavailable;
    }
  }
  // Where a failed look-up stopped and what it met there.
  HostError error;
  std::string stopped;
  std::size_t stoppedBefore = 0;
  for (std::size_t i = first; failure == Failure::None && i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string_view typed = i < typedNames.size() ? typedNames[i] : std::string_view();
    // A file is its whole name only, and what stands there is told, never followed; a
    // directory may be its DOS form.
    const bool file = last && target == PathTarget::File;
    PartMatch match = matchPart(seam, base, parts[i], typed, !file, last,
                                file ? HostLinks::Refuse : HostLinks::Follow);
    if (match.error) {
      failure = failureForHostError(HostStep::Resolve, match.error);
      error = match.error;
      stopped = base.shown;
      stoppedBefore = i;
    } else if (!match.alike.empty()) {
      // Several only look like it: the directory named is not there.
      failure = Failure::PathNotFound;
      error = HostError{ENOENT};
      stopped = base.shown;
      stoppedBefore = i;
      for (const std::string& name : match.alike)
        result.alike.push_back(hostJoin(base.shown, name));
    } else if (last) {
      result.exists = !match.name.empty();
      result.entry = match.entry;
      HostPlace entry = below(base, result.exists ? match.name : createdName(parts[i]));
      result.name = std::move(entry.name);
      result.hostPath = std::move(entry.shown);
    } else if (match.entry.kind != HostEntry::Directory) {
      failure = Failure::PathNotFound;
      error = HostError{match.name.empty() ? ENOENT : ENOTDIR};
      stopped = match.name.empty() ? base.shown : hostJoin(base.shown, match.name);
      stoppedBefore = match.name.empty() ? i : i + 1;
    } else {
      base = below(base, match.name);
    }
  }
  if (failure != Failure::None) {
    // The one way out of a path that cannot be had: the failure, what it met and where, and
    // what shares a name.
    ResolvedPath failed;
    failed.failure = failure;
    failed.error = error;
    if (!stopped.empty())
      failed.hostPath = pathAsFarAsFound(std::move(stopped), parts, stoppedBefore);
    failed.alike = std::move(result.alike);
    return failed;
  }
  if (first == parts.size()) {
    result.name = std::move(base.name);
    result.hostPath = std::move(base.shown);
    result.exists = true;
    result.entry.kind = HostEntry::Directory;
  }
  return result;
}

OpenPath resolveOpenPath(FaultSeam& seam, std::string_view path, const DriveMap& drives,
                         const DosCurrent& current) {
  OpenPath result;
  CompletedPath completed = completeDosPath(path, drives, current);
  if (completed.failure != Failure::None) {
    result.failure = completed.failure;
    result.why = std::move(completed.why);
    // A name of the working directory is still a host file there, whatever its DOS form.
    if (isPlainDosName(path)) result.hostPath = hostJoin(current.hostDirectory, path);
    return result;
  }
  ResolvedPath resolved =
      resolveDosPath(seam, completed.path, drives, current, PathTarget::File, completed.typedNames);
  result.dosPath = std::move(completed.path);
  result.hostPath = std::move(resolved.hostPath);
  if (resolved.failure != Failure::None) {
    result.failure = resolved.failure;
    result.error = resolved.error;
    return result;
  }
  result.hostName = std::move(resolved.name);
  result.exists = resolved.exists;
  result.entry = resolved.entry;
  return result;
}

bool isNameOfFile(const std::string& hostName, std::string_view dosName) {
  return isWholeName(hostName, cp437Capitals(typedCodes(dosName)), dosUpperCase(dosName));
}
