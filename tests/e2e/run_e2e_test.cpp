// The whole run through the real binary, standard input and output redirected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/run_output.h"

namespace {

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
  EXPECT_EQ(result.output, runOutput(2));
  EXPECT_EQ(readFileBytes(tree.workFile("TWINREP.BAK")), "old report");
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.BAK")), "old list");
  // PAIRSCAN.LST and NUMLIST.DTA were seeded as stale leftovers, so their absence shows that old
  // copies do not outlive the run either.
  for (const char* gone : {"TWINREP.LST", "NUMLIST.LST", "PAIRSCAN.LST", "NUMLIST.DTA"}) {
    EXPECT_FALSE(fileExists(tree.workFile(gone))) << gone;
  }
}

TEST(RunEndToEnd, ExhaustedInputEndsQuietlyAndLeavesTheListsInPlace) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  // The third field needs its explicit length of 13, because a plain literal would end at the
  // first NUL. It holds eight characters and five NULs, the fourth the same text padded with
  // blanks.
  tree.writeUsers({" 555-555-0100", std::string(13, ' '), std::string("555-0100\0\0\0\0\0", 13),
                   "555-0100     "});

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  // Records 3 and 4 read back as the same text, so the search reports them.
  EXPECT_EQ(result.output, runOutput(4, {{3, 4}}));
  // A line is the phone padded to 14 columns, then a comma, the record number and CR LF. Record 1
  // loses its leading blank, and the all-blank record 2 still gets a line. In record 3 four NULs
  // stay in the file without counting towards the padding, so that line is 24 bytes long instead
  // of 20.
  std::string expected = "555-555-0100  , 1 \r\n" + std::string(14, ' ') + ", 2 \r\n" +
                         std::string("555-0100\0\0\0\0", 12) + "      , 3 \r\n" +
                         "555-0100      , 4 \r\n";
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.LST")), expected);
  // PAIRSCAN.LST must match NUMLIST.LST byte for byte, NULs included.
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), expected);
}

// Comma, carriage return, 0x1A and the double quote each become one space, so the length and the
// columns stay the same: two quotes before a 5 give two spaces and the 5.
TEST(RunEndToEnd, PhonesThatWouldNotReadBackAreWrittenWithSpaces) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  // The literal with \x1a is split because a hex escape takes in every hex digit that follows, and
  // 0100 would become part of it.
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
  // GoogleTest finds PrintTo by argument-dependent lookup and uses it to show the parameter in
  // failure messages.
  friend void PrintTo(const UserFileSize& c, std::ostream* out) { *out << c.bytes << " bytes"; }
  std::size_t bytes;
  int records;
};

class UserFileSizes : public testing::TestWithParam<UserFileSize> {};

TEST_P(UserFileSizes, WholeRecordsOnlyAreCounted) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  std::string file = userFileWithPhones({"1", "2", "3"});
  // Cutting a three-record file gives sizes on and off a record boundary. A record takes 256
  // bytes, so 255 bytes count as 0 records, and 300 count as 1 with the last 44 ignored.
  writeFileBytes(tree.userFile(), file.substr(0, GetParam().bytes));

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  int records = GetParam().records;
  EXPECT_EQ(result.output, runOutput(records));
  std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  // Each line takes 20 bytes: 14 for the phone, 2 for the comma and blank, 1 digit, 1 blank and CR
  // LF. This holds only while record numbers have a single digit.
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

  EXPECT_EQ(result.output, runOutput(0));
  EXPECT_EQ(readFileBytes(tree.userFile()), "");
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.LST")), "");
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), "");
}

TEST(RunEndToEnd, CountsWrapAtTheEightiethColumnOfTheStream) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  std::vector<std::string> fields;
  // The phones run from 555-0110 to 555-0149 and must all differ, since the expected output is
  // built without any matching pairs.
  for (int n = 0; n < 40; ++n)
    fields.push_back("555-01" + std::to_string(10 + n));
  tree.writeUsers(fields);

  ProcessResult result = tree.run("k", KELPAIR_BINARY);

  EXPECT_EQ(result.output, runOutput(40));
}

struct ConfigurationCase {
  friend void PrintTo(const ConfigurationCase& c, std::ostream* out) { *out << c.name; }
  const char* name;
  std::string bytes;     // KELVANE.CFG
  std::string location;  // where the tree's MWORK goes, below the root ("" is the root)
  // The drive letter is the first character and the path starts at the third, so "D=ddrive" maps
  // D: to ddrive below the root.
  std::string drive;     // an extra drive mapping, "D=<below root>"
};

class ConfigurationForms : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(ConfigurationForms, FindTheUserFile) {
  const ConfigurationCase& c = GetParam();
  BbsTree tree;
  std::string directory = c.location.empty() ? tree.root.path : tree.root / c.location;
  makeDirectories(directory + "/MWORK");
  // Seven records make the right file recognisable by its count; a user file newly created in the
  // wrong place would give 0.
  writeFileBytes(directory + "/MWORK/USERS.DAT",
                 userFileWithPhones({"1", "2", "3", "4", "5", "6", "7"}));
  std::string bytes = c.bytes;
  if (bytes.find("<root>") != std::string::npos) {
    bytes.replace(bytes.find("<root>"), 6, tree.root.path);
    // This replaces the whole environment, so it has to come before the drive mapping is appended,
    // or that mapping would be lost.
    tree.environment = {"LANG=C.UTF-8"};  // drive C: is the host root itself
  }
  if (!c.drive.empty()) {
    tree.environment.push_back("KELPAIR_DRIVE_" + c.drive.substr(0, 1) + "=" +
                               (tree.root / c.drive.substr(2)));
  }
  tree.configure(bytes);

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  EXPECT_EQ(result.output, runOutput(7)) << c.name;
}

// An empty first line leads to MWORK directly below the root, while the relative name BBS2 is
// looked up below work. Text after a comma or on a second line is ignored.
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
      // GoogleTest accepts only letters, digits and underscores here, so "comma cut" becomes
      // comma_cut. Names must stay unique after this change.
      std::string name;
      for (char ch : std::string(info.param.name))
        name += std::isalnum(ch) ? ch : '_';
      return name;
    });

TEST(RunEndToEnd, MissingMworkGoesToThePromptThenReportsAWrongDirectory) {
  BbsTree tree;
  tree.configure("C:\\NOPE\r\n");

  // The lone carriage return answers the prompt with an empty line. That answer is stored in
  // KELVANE.CFG before the path fails, which is why the file holds just CR LF afterwards.
  ProcessResult result = tree.run("\r", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 76);
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput + "\r\n" +
                               failureReportOutput("Path not found", "0003:0001"));
  EXPECT_EQ(readFileBytes(tree.workFile("KELVANE.CFG")), "\r\n");
}

// The report names the end of the input; the status, the missing KELVANE.CFG.
TEST(RunEndToEnd, MissingConfigurationWithNoInputReportsInputPastEnd) {
  BbsTree tree;

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 53);
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput +
                               failureReportOutput("Input past end of file", "0007:0003"));
  EXPECT_FALSE(fileExists(tree.workFile("KELVANE.CFG")));
}

}  // namespace
