// Writes a small demo BBS beside a work directory, so the utility can be tried without a
// BBS: <dir>/bbs/MWORK/USERS.DAT with a few hundred users, some sharing telephone
// numbers (and the odd cases: empty phones, trailing spaces, a letter-case difference),
// and <dir>/work/KELVANE.CFG pointing at <dir>/bbs.
//   kelpair_demo <dir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string record(int number, const std::string& name, const std::string& field) {
  std::string bytes(256, '\0');
  bytes.replace(0, name.size(), name);
  std::string phone = field.substr(0, 13);
  phone.resize(13, ' ');
  bytes.replace(78, 13, phone);
  bytes[100] = static_cast<char>(number % 256);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelpair_demo <dir>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  fs::path root = fs::absolute(argv[1]);
  fs::create_directories(root / "bbs" / "MWORK");
  fs::create_directories(root / "work");

  const std::vector<std::string> odd = {
      "",              // no phone given
      " 555-010-2000",  // the same number as a later one, typed with a leading space
      "555-010-2000   ",  // trailing spaces: still the same number
      "ext. 22a", "EXT. 22A",  // letter case differs: not a pair
      "",              // a second empty phone pairs with the first
  };
  std::ofstream users(root / "bbs" / "MWORK" / "USERS.DAT", std::ios::binary | std::ios::trunc);
  int number = 0;
  for (int k = 0; k < 300; ++k) {
    std::string phone;
    if (k % 50 < static_cast<int>(odd.size())) {
      phone = odd[k % 50];
    } else if (k % 23 == 0) {
      phone = "555-231-" + std::to_string(1000 + k % 7);  // a few households share a line
    } else {
      phone = "555-" + std::to_string(100 + k % 900) + "-" + std::to_string(4000 + k);
    }
    ++number;
    users << record(number, "DEMO USER " + std::to_string(number), phone);
  }
  std::ofstream config(root / "work" / "KELVANE.CFG", std::ios::binary | std::ios::trunc);
  config << (root / "bbs").string() << "\r\n";
  std::printf("%s\n", (root / "work").c_str());
  return users && config ? 0 : 1;
}
