// The whole run through the real binary, standard input and output redirected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace {

const std::string kBanner =
    " Kelvane Pairscan Utility 1.00  TriBBS 5.0 \r\n"
    " Rebuilt for Linux terminals by the kelpair developers\r\n";
const std::string kFrame =
    " Checking for Duplicate Telephone Numbers... \r\n"
    "\r\n"
    "      Total User Records: \r\n"
    " Searching Record Number: \r\n"
    "  Checking Record Number: \r\n"
    " Duplicate Numbers Found: \r\n";
const std::string kPrompt =
    "\r\n Please indicate the drive and path\r\n to the main TriBBS subdirectory: ";

std::string closingScreen(bool pairs) {
  std::string text = "\r\n\r\n\r\n                          Done!\r\n\r\n\r\n";
  if (pairs) text += " Duplicate entries may be found in the TWINREP.LST file...\r\n";
  return text + "\r\n Press <ANY KEY> to Exit... \r\n";
}

// The counts of rows 12 and 13 as a redirected stream shows them: each count a print
// item that starts a new line when it no longer fits in 80 columns.
std::string countItems(int records) {
  std::string text;
  int column = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int n = 1; n <= records; ++n) {
      std::string item = " " + std::to_string(n) + " ";
      if (column > 0 && static_cast<int>(item.size()) > 80 - column) {
        text += "\r\n";
        column = 0;
      }
      text += item;
      column += static_cast<int>(item.size());
    }
  }
  return text;
}

std::string report(const std::string& message, const std::string& address) {
  return "\r\n" + message + " in line No line number in module KELPAIR  at address " + address +
         "\r\n";
}

TEST(RunEndToEnd, NormalRunWritesTheWholeStreamAndTidiesUp) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({" 555-555-0100", " 555-555-0199"});
  writeFileBytes(tree.workFile("TWINREP.LST"), "old report");
  writeFileBytes(tree.workFile("NUMLIST.LST"), "old list");
  writeFileBytes(tree.workFile("NUMLIST.DTA"), "stale");
  writeFileBytes(tree.workFile("PAIRSCAN.LST"), "stale copy");

  ProcessResult result = tree.run("k", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kFrame + " 2 \r\n" + countItems(2) + closingScreen(false));
  EXPECT_EQ(readFileBytes(tree.workFile("TWINREP.BAK")), "old report");
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.BAK")), "old list");
  for (const char* gone : {"TWINREP.LST", "NUMLIST.LST", "PAIRSCAN.LST", "NUMLIST.DTA"}) {
    EXPECT_FALSE(fileExists(tree.workFile(gone))) << gone;
  }
}

TEST(RunEndToEnd, ExhaustedInputEndsQuietlyAndLeavesTheListsInPlace) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({" 555-555-0100", std::string(13, ' '), std::string("555-0100\0\0\0\0\0", 13),
                   "555-0100     "});

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  // Records 3 and 4 read back as the same text, so the search reports them.
  EXPECT_EQ(result.output,
            kBanner + kFrame + " 4 \r\n" + " 1  2  3  4  1  2  3  1 \r\n 4 " + closingScreen(true));
  std::string expected = "555-555-0100  , 1 \r\n" + std::string(14, ' ') + ", 2 \r\n" +
                         std::string("555-0100\0\0\0\0", 12) + "      , 3 \r\n" +
                         "555-0100      , 4 \r\n";
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.LST")), expected);
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), expected);
}

TEST(RunEndToEnd, PhonesThatWouldNotReadBackAreWrittenWithSpaces) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({"555,0100", "555\r0100",
                   "555\x1a"
                   "0100",
                   "\"5550100", "\"\"5"});

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.LST")),
            "555 0100      , 1 \r\n"
            "555 0100      , 2 \r\n"
            "555 0100      , 3 \r\n"
            " 5550100      , 4 \r\n"
            "  5           , 5 \r\n");
}

struct UserFileSize {
  friend void PrintTo(const UserFileSize& c, std::ostream* out) { *out << c.bytes << " bytes"; }
  std::size_t bytes;
  int records;
};

class UserFileSizes : public testing::TestWithParam<UserFileSize> {};

TEST_P(UserFileSizes, WholeRecordsOnlyAreCounted) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  std::string file = userFileWithPhones({"1", "2", "3"});
  writeFileBytes(tree.userFile(), file.substr(0, GetParam().bytes));

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  int records = GetParam().records;
  EXPECT_EQ(result.output, kBanner + kFrame + " " + std::to_string(records) + " \r\n" +
                               countItems(records) + closingScreen(false));
  std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  EXPECT_EQ(list.size(), static_cast<std::size_t>(records) * 20);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UserFileSizes,
                         testing::Values(UserFileSize{0, 0}, UserFileSize{255, 0},
                                         UserFileSize{256, 1}, UserFileSize{300, 1},
                                         UserFileSize{512, 2}));

TEST(RunEndToEnd, MissingUserFileIsCreatedEmptyWhenItsDirectoryExists) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  EXPECT_EQ(result.output, kBanner + kFrame + " 0 \r\n" + closingScreen(false));
  EXPECT_EQ(readFileBytes(tree.userFile()), "");
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.LST")), "");
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), "");
}

TEST(RunEndToEnd, CountsWrapAtTheEightiethColumnOfTheStream) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  std::vector<std::string> fields;
  for (int n = 0; n < 40; ++n)
    fields.push_back("555-01" + std::to_string(10 + n));
  tree.writeUsers(fields);

  ProcessResult result = tree.run("k", KELPAIR_BINARY);

  EXPECT_EQ(result.output, kBanner + kFrame + " 40 \r\n" + countItems(40) + closingScreen(false));
}

struct ConfigurationCase {
  friend void PrintTo(const ConfigurationCase& c, std::ostream* out) { *out << c.name; }
  const char* name;
  std::string bytes;     // KELVANE.CFG
  std::string location;  // where the tree's MWORK goes, below the root ("" is the root)
  std::string drive;     // an extra drive mapping, "D=<below root>"
};

class ConfigurationForms : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(ConfigurationForms, FindTheUserFile) {
  const ConfigurationCase& c = GetParam();
  BbsTree tree;
  std::string directory = c.location.empty() ? tree.root.path : tree.root / c.location;
  makeDirectories(directory + "/MWORK");
  writeFileBytes(directory + "/MWORK/USERS.DAT",
                 userFileWithPhones({"1", "2", "3", "4", "5", "6", "7"}));
  std::string bytes = c.bytes;
  if (bytes.find("<root>") != std::string::npos) {
    bytes.replace(bytes.find("<root>"), 6, tree.root.path);
    tree.environment = {"LANG=C.UTF-8"};  // drive C: is the host root itself
  }
  if (!c.drive.empty()) {
    tree.environment.push_back("KELPAIR_DRIVE_" + c.drive.substr(0, 1) + "=" +
                               (tree.root / c.drive.substr(2)));
  }
  tree.configure(bytes);

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  EXPECT_EQ(result.output, kBanner + kFrame + " 7 \r\n" + countItems(7) + closingScreen(false))
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ConfigurationForms,
    testing::Values(ConfigurationCase{"plain", "C:\\BBS\r\n", "bbs", ""},
                    ConfigurationCase{"trailing backslash", "C:\\BBS\\\r\n", "bbs", ""},
                    ConfigurationCase{"lower case", "c:\\bbs\r\n", "bbs", ""},
                    ConfigurationCase{"comma cut", "C:\\BBS,OLD\r\n", "bbs", ""},
                    ConfigurationCase{"quoted", "\"C:\\BBS\"\r\n", "bbs", ""},
                    ConfigurationCase{"spaces around", "   C:\\BBS   \r\nrest\r\n", "bbs", ""},
                    ConfigurationCase{"no line end", "C:\\BBS", "bbs", ""},
                    ConfigurationCase{"empty line", "\r\n", "", ""},
                    ConfigurationCase{"relative", "BBS2\r\n", "work/bbs2", ""},
                    ConfigurationCase{"linux path", "<root>/bbs\r\n", "bbs", ""},
                    ConfigurationCase{"drive only", "D:\r\n", "ddrive", "D=ddrive"},
                    ConfigurationCase{"mapped drive", "E:\\TRIBBS\r\n", "e/tribbs", "E=e"}),
    [](const testing::TestParamInfo<ConfigurationCase>& info) {
      std::string name;
      for (char ch : std::string(info.param.name))
        name += std::isalnum(ch) ? ch : '_';
      return name;
    });

TEST(RunEndToEnd, MissingMworkGoesToThePromptThenReportsAWrongDirectory) {
  BbsTree tree;
  tree.configure("C:\\NOPE\r\n");

  ProcessResult result = tree.run("\r", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kPrompt + "\r\n" + report("Path not found", "0003:0001"));
  EXPECT_EQ(readFileBytes(tree.workFile("KELVANE.CFG")), "\r\n");
}

TEST(RunEndToEnd, MissingConfigurationWithNoInputReportsInputPastEnd) {
  BbsTree tree;

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kPrompt + report("Input past end of file", "0007:0003"));
  EXPECT_FALSE(fileExists(tree.workFile("KELVANE.CFG")));
}

}  // namespace
