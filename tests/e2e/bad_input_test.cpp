// Input a user can get wrong: a damaged user file, a KELVANE.CFG of any bytes, keys at
// random at the prompt, and standard streams that are closed or broken. Each ends in its
// failure or goes on soundly; none crashes or hangs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"

namespace {

constexpr const char* kConfiguration = "C:\\BBS\r\n";

void expectSoundEnd(const ProcessResult& result) {
  EXPECT_EQ(result.exitCode, statusForEnding(result.output, result.errors)) << result.output;
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(hasSanitizerReport(result.errors)) << result.errors;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string randomBytes(std::mt19937& random, std::size_t count) {
  std::string bytes(count, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Every byte value at the start, in the middle and at the end of a telephone field, each
// field told apart by its own hexadecimal tag: the lists still read back one entry a line.
TEST(DamagedUserFile, EveryByteValueInTheTelephoneFieldKeepsTheListsInStep) {
  BbsTree tree;
  tree.configure(kConfiguration);
  std::vector<std::string> fields;
  for (int value = 0; value < 256; ++value) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "%02X", value);
    const char byte = static_cast<char>(value);
    fields.push_back(std::string(1, byte) + "A" + tag + "-555-01");
    fields.push_back(std::string("B") + tag + "-55" + byte + "-0100");
    fields.push_back(std::string("C") + tag + "-555-010" + byte);
  }
  tree.writeUsers(fields);
  const std::string users = readFileBytes(tree.userFile());

  // No key: the run stops at the closing screen and leaves the lists to be looked at.
  ProcessResult result = tree.run("", KELPAIR_BINARY);

  expectSoundEnd(result);
  EXPECT_EQ(promptCount(result.output), 0);
  EXPECT_TRUE(result.output.ends_with(kClosingEnd)) << result.output.substr(0, 2000);
  // Each tag is its own text, so no two entries pair up.
  EXPECT_FALSE(fileExists(tree.workFile("TWINREP.LST")));
  const std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  EXPECT_EQ(countOf(list, "\r\n"), fields.size());
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), list);
  EXPECT_EQ(readFileBytes(tree.userFile()), users);
}

struct UserFileCase {
  const char* name;
  std::string bytes;
  std::size_t records;
};

class DamagedUserFiles : public testing::TestWithParam<UserFileCase> {};

TEST_P(DamagedUserFiles, AreScannedRecordByRecord) {
  BbsTree tree;
  tree.configure(kConfiguration);
  writeFileBytes(tree.userFile(), GetParam().bytes);

  ProcessResult result = tree.run("", KELPAIR_BINARY);

  expectSoundEnd(result);
  EXPECT_EQ(promptCount(result.output), 0);
  EXPECT_TRUE(result.output.ends_with(kClosingEnd));
  const std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  EXPECT_EQ(countOf(list, "\r\n"), GetParam().records);
  EXPECT_EQ(readFileBytes(tree.userFile()), GetParam().bytes);
  if (fileExists(tree.workFile("TWINREP.LST"))) {
    // Any pair is a whole block of two entries whose texts read back alike.
    const std::string report = readFileBytes(tree.workFile("TWINREP.LST"));
    EXPECT_EQ(report.find("DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n"), 0u);
    EXPECT_TRUE(report.ends_with("\r\n\r\n"));
  }
}

std::string garbageRecords(unsigned seed, std::size_t records) {
  std::mt19937 random(seed);
  return randomBytes(random, records * 256);
}

INSTANTIATE_TEST_SUITE_P(
    Garbage, DamagedUserFiles,
    testing::Values(UserFileCase{"RandomRecords", garbageRecords(1, 300), 300},
                    UserFileCase{"AllEndMarks", std::string(40 * 256, '\x1a'), 40},
                    UserFileCase{"AllQuotes", std::string(40 * 256, '"'), 40},
                    UserFileCase{"AllCommas", std::string(40 * 256, ','), 40},
                    UserFileCase{"AllNuls", std::string(40 * 256, '\0'), 40},
                    UserFileCase{"LastRecordPartial", garbageRecords(2, 20) + "\x1a\r\n,\"", 20},
                    UserFileCase{
                        "PartialFieldAtTheEnd",
                        userFileWithPhones({"555-0100", "555-0101"}) + std::string(85, 'x'), 2}),
    [](const testing::TestParamInfo<UserFileCase>& info) { return std::string(info.param.name); });

// KELVANE.CFG of any bytes: read as its first item, and a directory that does not lead
// to a user file goes to the prompt, which saves the typed directory.
struct ConfigurationCase {
  const char* name;
  std::string bytes;
  bool promptShown;
  int reportNumber;  // 0: the run goes on to the closing screen
};

class DamagedConfigurations : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(DamagedConfigurations, EndInTheirFailureOrGoOn) {
  const ConfigurationCase& c = GetParam();
  BbsTree tree;
  tree.configure(c.bytes);
  tree.writeUsers({" 555-0100", " 555-0100"});

  ProcessResult result = tree.run("C:\\BBS\rk", KELPAIR_BINARY);

  expectSoundEnd(result);
  EXPECT_EQ(promptCount(result.output), c.promptShown ? 1 : 0);
  ReportLine report = trailingFailureReport(result.output);
  if (c.reportNumber == 0) {
    EXPECT_FALSE(report.present) << report.message;
    EXPECT_TRUE(result.output.ends_with(kClosingEnd));
    EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 1u);
  } else {
    EXPECT_EQ(report.number, c.reportNumber) << report.message;
  }
  if (c.promptShown && c.reportNumber == 0) {
    EXPECT_EQ(readFileBytes(tree.workFile("KELVANE.CFG")), kConfiguration);
  } else {
    EXPECT_EQ(readFileBytes(tree.workFile("KELVANE.CFG")), c.bytes);
  }
}

std::string everyByteValue() {
  std::string bytes;
  for (int value = 0; value < 256; ++value)
    bytes += static_cast<char>(value);
  return bytes;
}

std::string randomConfiguration() {
  std::mt19937 random(7);
  return randomBytes(random, 4096);
}

INSTANTIATE_TEST_SUITE_P(
    AnyBytes, DamagedConfigurations,
    testing::Values(
        // A lone end mark holds no item (62): the prompt replaces the file.
        ConfigurationCase{"LoneEndMark", "\x1a", true, 0},
        ConfigurationCase{"NoLineEnd", "C:\\BBS", false, 0},
        // Too long for a path (64), a control byte in it (64), or nothing behind it (76).
        ConfigurationCase{"VeryLongLine", std::string(100000, 'A') + "\r\n", true, 0},
        ConfigurationCase{"VeryLongLineWithoutEnd", std::string(70000, '\\'), true, 0},
        ConfigurationCase{"EveryByteValue", everyByteValue(), true, 0},
        ConfigurationCase{"Random", randomConfiguration(), true, 0},
        ConfigurationCase{"OnlyNuls", std::string(64, '\0'), true, 0},
        ConfigurationCase{"UnclosedQuote", "\"C:\\BBS", false, 0},
        ConfigurationCase{"QuoteAcrossLines", "\"C:\\BBS\r\nD:\\\"\r\n", true, 0}),
    [](const testing::TestParamInfo<ConfigurationCase>& info) {
      return std::string(info.param.name);
    });

// Keys at random at the prompt, standard input being a file: the line never passes 255
// characters, and Ctrl-C anywhere ends the run with "*Break*" and writes nothing.
TEST(RandomKeysAtThePrompt, NeverMakeALineLongerThan255) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::string keys = randomBytes(random, 3000);
    for (char& key : keys) {
      if (key == '\r' || key == '\n' || key == '\x03') key = 'x';
    }
    BbsTree tree;
    tree.writeUsers({" 555-0100"});

    ProcessResult result = tree.run(keys + "\rk", KELPAIR_BINARY);

    expectSoundEnd(result);
    EXPECT_EQ(promptCount(result.output), 1);
    const std::string configuration = readFileBytes(tree.workFile("KELVANE.CFG"));
    EXPECT_LE(configuration.size(), 255u + 2u);
    EXPECT_TRUE(configuration.ends_with("\r\n"));
    // Whatever directory came of it, the run ended in a report or went on to the end.
    EXPECT_TRUE(trailingFailureReport(result.output).present ||
                result.output.ends_with(kClosingEnd));
  }
}

TEST(RandomKeysAtThePrompt, CtrlCAnywhereBreaksWithoutSaving) {
  std::mt19937 random(11);
  std::string keys = randomBytes(random, 500);
  for (char& key : keys) {
    if (key == '\r' || key == '\n' || key == '\x03') key = 'y';
  }
  BbsTree tree;
  tree.writeUsers({" 555-0100"});

  ProcessResult result = tree.run(keys + "\x03" + "C:\\BBS\rk", KELPAIR_BINARY);

  expectSoundEnd(result);
  EXPECT_TRUE(result.output.ends_with("*Break*"))
      << result.output.substr(result.output.size() - 40);
  EXPECT_FALSE(fileExists(tree.workFile("KELVANE.CFG")));
}

// A standard input that is not open at all reads as one that has run out.
TEST(ClosedStandardInput, EndsQuietlyAtTheClosingScreen) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers({" 555-0100", " 555-0100"});
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.closeInput = true;
  spec.timeoutSeconds = 20;

  ProcessResult result = runProcess(spec);

  expectSoundEnd(result);
  EXPECT_TRUE(result.output.ends_with(kClosingEnd));
  EXPECT_TRUE(fileExists(tree.workFile("NUMLIST.LST")));
  EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 1u);
}

TEST(ClosedStandardInput, AtThePromptIsInputPastEnd) {
  BbsTree tree;
  tree.writeUsers({" 555-0100"});
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.closeInput = true;
  spec.timeoutSeconds = 20;

  ProcessResult result = runProcess(spec);

  expectSoundEnd(result);
  EXPECT_EQ(promptCount(result.output), 1);
  EXPECT_EQ(trailingFailureReport(result.output).number, 62);
  EXPECT_FALSE(fileExists(tree.workFile("KELVANE.CFG")));
}

// Standard output that cannot be written does not stop the run, and what it would have
// shown goes nowhere else.
class UnwritableStandardOutput : public testing::TestWithParam<bool> {};

TEST_P(UnwritableStandardOutput, LeavesTheRunAndItsFilesAsTheyWouldBe) {
  BbsTree tree;
  tree.configure(kConfiguration);
  std::vector<std::string> fields;
  for (int k = 0; k < 300; ++k)
    fields.push_back(" 555-01" + std::to_string(10 + k % 150));
  tree.writeUsers(fields);
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  if (GetParam()) {
    spec.closeOutput = true;
  } else {
    spec.brokenOutputPipe = true;
  }

  ProcessResult result = runProcess(spec);

  expectSoundEnd(result);
  const std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  EXPECT_EQ(countOf(list, "\r\n"), fields.size());
  EXPECT_EQ(list.find("Kelvane"), std::string::npos);
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), list);
  const std::string report = readFileBytes(tree.workFile("TWINREP.LST"));
  EXPECT_EQ(wholeBlocksProblem(report), "");
  EXPECT_EQ(pairBlocks(report).size(), 150u);
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableStandardOutput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "NotOpen" : "ClosedPipe");
                         });

}  // namespace
