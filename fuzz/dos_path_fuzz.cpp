// Any bytes as a DOS path, completed the way every open completes it, and as a host name;
// then looked up in a small host tree full of names that share their DOS forms.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/cp437.h"
#include "dos/dos_path.h"
#include "fuzz_support.h"

namespace {

struct Current {
  char drive;
  const char* directory;
};

// Current directories of every depth, up to one that leaves little room for the path.
constexpr Current kCurrents[] = {
    {'C', ""},
    {'C', "BBS"},
    {'D', "TRIBBS\\MWORK"},
    {'C',
     "AAAAAAAA.AAA\\BBBBBBBB.BBB\\CCCCCCCC.CCC\\DDDDDDDD.DDD\\EEEEEEEE.EEE\\FFFFFFFF.FFF\\"
     "GGGGGGGG.GGG\\HHHHHHHH.HHH\\IIIIIIII"},
};

bool isBadByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 32 || std::strchr("*?\"+,:;<=>[]|/", c) != nullptr;
}

std::vector<std::string_view> partsOf(std::string_view below) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= below.size(); ++i) {
    if (i == below.size() || below[i] == '\\') {
      parts.push_back(below.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// What every completed path is: a drive, its root, then 8.3 upper-case name parts. Returns
// whether a part has the four-byte extension that only a dot put in by the form can have.
bool checkCompleted(const std::string& path) {
  FUZZ_CHECK(path.size() <= 129);
  FUZZ_CHECK(path.size() >= 3 && path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':' &&
             path[2] == '\\');
  std::string_view below = std::string_view(path).substr(3);
  if (below.empty()) return false;
  bool extensionOfFour = false;
  for (std::string_view part : partsOf(below)) {
    FUZZ_CHECK(!part.empty());
    FUZZ_CHECK(part != "." && part != "..");
    std::size_t dot = part.find('.');
    FUZZ_CHECK(dot != 0);
    FUZZ_CHECK(std::min(dot, part.size()) <= 8);
    if (dot != std::string_view::npos) {
      FUZZ_CHECK(part.find('.', dot + 1) == std::string_view::npos);
      FUZZ_CHECK(part.size() - dot - 1 >= 1 && part.size() - dot - 1 <= 4);
      extensionOfFour = extensionOfFour || part.size() - dot - 1 == 4;
    }
    for (char c : part) {
      FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
      FUZZ_CHECK(!isBadByte(c));
    }
  }
  return extensionOfFour;
}

// Entries whose DOS forms are shared, cut short or beyond ASCII; directories end with '/'.
constexpr const char* kTree[] = {
    "tribbs/",
    "tribbs/mwork/",
    "tribbs/mwork/users.dat",
    "tribbs/mwork/USERS.DAT.1",
    "TriBBS500/",
    "bbs-archive-old/",
    "bbs-archive-new/",
    "bbs-archive-old/MWORK/",
    "twinrep.lst",
    "TWINREP.LST.1",
    "twinrep.lst.2.gz",
    "Twinrep.lst",
    "bülletin/",
    "b\x81lletin/",
    "łódź/",
    "numlist.lst.mine",
    "longname.text",
    "longdirname.text/",
};

std::string scratchRoot() {
  char name[4096];
  return ::getcwd(name, sizeof name) != nullptr ? std::string(name) : std::string(".");
}

// The last name of a host path.
std::string_view lastName(std::string_view path) {
  return path.substr(path.rfind('/') + 1);
}

// The code page 437 capitals of a name, as the look-up compares whole names.
std::string capitals(std::string_view name) {
  std::string codes;
  switch (cp437FromUtf8(name, codes)) {
    case Utf8To437::Converted:
      break;
    case Utf8To437::NotUtf8:
      codes.assign(name);
      break;
    case Utf8To437::MissingCharacter:
      codes.assign(name);
      for (char& c : codes)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return codes;
  }
  for (char& c : codes)
    c = static_cast<char>(cp437UpperCase(static_cast<std::uint8_t>(c)));
  return codes;
}

// What a look-up may give: a host path under the drive's root, a file only by its whole
// name, a shared DOS form never taken for a directory, and the same answer every time.
void checkResolved(const CompletedPath& completed, const DriveMap& drives, const DosCurrent& dos,
                   const std::string& root) {
  FaultSeam seam;
  for (PathTarget target : {PathTarget::File, PathTarget::Directory}) {
    ResolvedPath resolved =
        resolveDosPath(seam, completed.path, drives, dos, target, completed.typedNames);
    ResolvedPath again =
        resolveDosPath(seam, completed.path, drives, dos, target, completed.typedNames);
    FUZZ_CHECK(resolved.failure == again.failure && resolved.hostPath == again.hostPath &&
               resolved.exists == again.exists && resolved.alike == again.alike);
    FUZZ_CHECK(resolved.failure == Failure::None || resolved.failure == Failure::PathNotFound ||
               resolved.failure == Failure::DeviceUnavailable);
    FUZZ_CHECK(resolved.alike.empty() || resolved.failure == Failure::PathNotFound);
    FUZZ_CHECK(resolved.alike.size() != 1);
    FUZZ_CHECK(std::is_sorted(resolved.alike.begin(), resolved.alike.end()));
    if (resolved.failure != Failure::None || completed.path[0] != 'D') continue;
    FUZZ_CHECK(resolved.hostPath.starts_with(root));
    const std::size_t cut = completed.path.rfind('\\');
    if (!resolved.exists || target != PathTarget::File || cut == 2) continue;
    const std::string_view typed =
        completed.typedNames.empty() ? std::string_view() : completed.typedNames.back();
    const std::string_view whole =
        typed.empty() ? std::string_view(completed.path).substr(cut + 1) : typed;
    std::string wholeCodes;
    if (cp437FromUtf8(whole, wholeCodes) != Utf8To437::Converted) wholeCodes.assign(whole);
    const std::string found(lastName(resolved.hostPath));
    FUZZ_CHECK(found == whole || capitals(found) == capitals(utf8From437(wholeCodes)) ||
               capitals(found) == capitals(whole));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory();
  for (const char* entry : kTree) {
    std::string name(entry);
    if (name.ends_with('/')) {
      ::mkdir(name.c_str(), 0755);
    } else {
      writeScratchFile(name, name);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Current& current = kCurrents[data[0] % std::size(kCurrents)];
  const std::string root = scratchRoot();
  DriveMap drives;
  drives.roots['C' - 'A'] = "/";
  drives.roots['D' - 'A'] = root;
  DosCurrent dos;
  dos.drive = current.drive;
  dos.directory = current.directory;
  dos.hostDirectory = current.drive == 'D' ? root + "/tribbs/mwork" : "/work";
  std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);

  // Host names come as any bytes: UTF-8 that converts to code page 437 converts back to itself.
  std::string codes;
  if (cp437FromUtf8(path, codes) == Utf8To437::Converted) FUZZ_CHECK(utf8From437(codes) == path);
  FUZZ_CHECK(dosFormOfName(path).size() <= path.size() + 1);

  CompletedPath completed = completeDosPath(path, drives, dos);
  FUZZ_CHECK(completed.failure == Failure::None || completed.failure == Failure::BadFileName ||
             completed.failure == Failure::DeviceUnavailable);
  if (completed.failure != Failure::None) return 0;
  bool extensionOfFour = checkCompleted(completed.path);

  // A completed path completes to itself (a four-byte extension is cut to three).
  CompletedPath again = completeDosPath(completed.path, drives, dos);
  FUZZ_CHECK(again.failure == Failure::None);
  if (!extensionOfFour) FUZZ_CHECK(again.path == completed.path);
  // Only the scratch tree is looked at: drive D: and the current directory below it.
  if (completed.path[0] == 'D') checkResolved(completed, drives, dos, root);
  return 0;
}
