// Any bytes as a DOS path, completed the way every open completes it, and as a host name.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Current& current = kCurrents[data[0] % std::size(kCurrents)];
  DriveMap drives;
  drives.roots['C' - 'A'] = "/";
  drives.roots['D' - 'A'] = "/srv/bbs";
  DosCurrent dos;
  dos.drive = current.drive;
  dos.directory = current.directory;
  dos.hostDirectory = "/work";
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
  return 0;
}
