// Writes a demo BBS, so the utility can be tried without one:
//   <dir>/tribbs/MWORK/USERS.DAT  the user file, 300 users unless told otherwise
//   <dir>/work/KELVANE.CFG        the setting: ..\TRIBBS, the BBS beside the work directory
// and prints the work directory. Most users have a number of their own; some households
// share one, and the first 300 records hold the odd cases a real user file has: empty
// phones, the same number with other padding, and numbers that differ in letter case.
//   kelpair_demo <dir> [records]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kRecordSize = 256;
constexpr std::size_t kPhoneOffset = 78;
constexpr std::size_t kPhoneSize = 13;
constexpr long long kDefaultRecords = 300;
// A user file holds at most 2^31 - 1 bytes.
constexpr long long kMostRecords = 8388607;

// Telephone fields as they stand in the file, all 13 bytes, by record number.
struct OddField {
  long long record;
  std::string_view field;
};
constexpr OddField kOddFields[] = {
    // No phone given: the two read back alike and are a pair.
    {17, std::string_view("             ", 13)},
    {204, std::string_view("             ", 13)},
    // One number with three paddings: spaces, fewer spaces, NUL bytes. All one text.
    {42, std::string_view(" 555-0100    ", 13)},
    {133, std::string_view("  555-0100   ", 13)},
    {250, std::string_view("555-0100\0\0\0\0\0", 13)},
    // Letter case counts: these two are not a pair.
    {61, std::string_view(" 555-0142 EXT", 13)},
    {187, std::string_view(" 555-0142 ext", 13)},
};

constexpr std::string_view kFirstNames[] = {
    "ALICE", "BOB",  "CAROL", "DAVE",  "ERIN",   "FRANK",  "GRACE", "HEIDI",
    "IVAN",  "JUDY", "KEN",   "LINDA", "MIKE",   "NANCY",  "OSCAR", "PEGGY",
    "QUINN", "RUTH", "SAM",   "TRENT", "URSULA", "VICTOR", "WENDY", "XAVIER",
};
constexpr std::string_view kLastNames[] = {
    "SMITH",  "JONES",   "BROWN",   "TAYLOR", "WILSON", "DAVIES", "EVANS",
    "THOMAS", "JOHNSON", "ROBERTS", "WALKER", "WRIGHT", "HALL",
};

// A number of the record's own: 7919 is prime to 10^7, so no two records below 10^7 meet.
std::string ownNumber(long long record) {
  const long long digits = record * 7919 % 10000000;
  char text[16];
  std::snprintf(text, sizeof text, " 555-%03lld-%04lld", digits / 10000, digits % 10000);
  return text;
}

// Households: some records take the number of an earlier one, some of those in turn.
std::string phoneField(long long record) {
  for (const OddField& odd : kOddFields) {
    if (odd.record == record) return std::string(odd.field);
  }
  if (record % 37 == 0) return phoneField(record - 11);
  if (record % 53 == 0) return phoneField(record - 30);
  return ownNumber(record);
}

void writeRecord(std::string& block, long long record) {
  std::string bytes(kRecordSize, ' ');
  const std::size_t names = record - 1;
  std::string name(kFirstNames[names % std::size(kFirstNames)]);
  name += ' ';
  name += kLastNames[names / std::size(kFirstNames) % std::size(kLastNames)];
  bytes.replace(0, name.size(), name);
  std::string phone = phoneField(record);
  phone.resize(kPhoneSize, ' ');
  bytes.replace(kPhoneOffset, kPhoneSize, phone);
  block += bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: kelpair_demo <dir> [records]\n");
    return 2;
  }
  const long long records = argc == 3 ? std::atoll(argv[2]) : kDefaultRecords;
  if (records < 0 || records > kMostRecords) {
    std::fprintf(stderr, "kelpair_demo: records must be 0 to %lld\n", kMostRecords);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = fs::absolute(argv[1]);
  std::error_code error;
  fs::create_directories(root / "tribbs" / "MWORK", error);
  fs::create_directories(root / "work", error);

  std::ofstream users(root / "tribbs" / "MWORK" / "USERS.DAT", std::ios::binary | std::ios::trunc);
  std::string block;
  for (long long record = 1; record <= records && users; ++record) {
    writeRecord(block, record);
    if (block.size() >= (1 << 20)) {
      users.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  users.write(block.data(), static_cast<std::streamsize>(block.size()));
  users.close();

  // A relative DOS path works wherever the demo lies; an absolute one would have to
  // pass the DOS path rules (129 bytes, no name starting with a dot).
  std::ofstream config(root / "work" / "KELVANE.CFG", std::ios::binary | std::ios::trunc);
  config << "..\\TRIBBS\r\n";
  config.close();
  if (!users || !config) {
    std::fprintf(stderr, "kelpair_demo: cannot write the demo under %s\n", root.c_str());
    return 1;
  }
  std::printf("%s\n", (root / "work").c_str());
  return 0;
}
