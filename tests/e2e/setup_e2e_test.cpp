// The setup prompt through the real binary, standard input and output redirected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "support/run_output.h"

namespace {

// The usual tree, with a second BBS at C:\TRIBBS: its user file holds two records,
// the one at C:\BBS a single record, so the record total tells which was read.
struct SetupTree {
  BbsTree tree;
  std::string tribbs = tree.root / "tribbs";

  SetupTree() {
    makeDirectories(tribbs + "/MWORK");
    writeFileBytes(tribbs + "/MWORK/USERS.DAT", userFileWithPhones({"555-0100", "555-0101"}));
    tree.writeUsers({"555-0199"});
  }
  std::string configuration() const { return readFileBytes(tree.workFile("KELVANE.CFG")); }
  bool configured() const { return fileExists(tree.workFile("KELVANE.CFG")); }
};

// The run that goes on with C:\TRIBBS after the prompt, to the closing screen.
std::string tribbsRun() {
  return stagesOutput(2);
}

TEST(SetupPrompt, FirstRunSavesTheTypedDirectoryAndGoesOn) {
  SetupTree setup;

  ProcessResult result = setup.tree.run("C:\\TRIBBS\rk", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(setup.configuration(), "C:\\TRIBBS\r\n");
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput + "C:\\TRIBBS\r\n" + tribbsRun());
  EXPECT_FALSE(fileExists(setup.tree.workFile("NUMLIST.LST")));
}

TEST(SetupPrompt, AnEmptyLineMeansTheRootOfTheCurrentDrive) {
  SetupTree setup;
  makeDirectories(setup.tree.root / "MWORK");
  writeFileBytes(setup.tree.root / "MWORK/USERS.DAT", userFileWithPhones({"1", "2", "3"}));

  ProcessResult result = setup.tree.run("\rk", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(setup.configuration(), "\r\n");
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput + "\r\n" + stagesOutput(3));
}

TEST(SetupPrompt, AWrongDirectoryLeadsToThePromptOnce) {
  SetupTree setup;
  setup.tree.configure("C:\\NOWHERE\r\n");

  ProcessResult result = setup.tree.run("C:\\TRIBBS\rk", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(setup.configuration(), "C:\\TRIBBS\r\n");
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput + "C:\\TRIBBS\r\n" + tribbsRun());
  // The run recovered from the wrong directory and ended normally: nothing to tell.
  EXPECT_EQ(result.errors, "");
}

TEST(SetupPrompt, AWrongDirectoryTwiceEndsWithTheReport) {
  SetupTree setup;
  setup.tree.configure("C:\\NOWHERE\r\n");

  ProcessResult result = setup.tree.run("C:\\ELSEWHERE\rk", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 76);
  EXPECT_EQ(setup.configuration(), "C:\\ELSEWHERE\r\n");
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput + "C:\\ELSEWHERE\r\n" +
                               failureReportOutput("Path not found", "0003:0001"));
}

// A configuration that cannot be read is replaced by the typed directory, and the run
// goes on with it; an unreadable one must not keep its channel busy.
struct UnusableConfiguration {
  const char* name;
  bool present;
  std::string bytes;
};

void PrintTo(const UnusableConfiguration& c, std::ostream* out) {
  *out << c.name;
}

class UnusableConfigurations : public testing::TestWithParam<UnusableConfiguration> {};

TEST_P(UnusableConfigurations, AreReplacedByTheTypedDirectory) {
  SetupTree setup;
  if (GetParam().present) setup.tree.configure(GetParam().bytes);

  ProcessResult result = setup.tree.run("C:\\TRIBBS\rk", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(setup.configuration(), "C:\\TRIBBS\r\n");
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput + "C:\\TRIBBS\r\n" + tribbsRun());

  ProcessResult again = setup.tree.run("k", KELPAIR_BINARY);
  EXPECT_EQ(again.output, kBannerOutput + tribbsRun());
}

INSTANTIATE_TEST_SUITE_P(SetupPrompt, UnusableConfigurations,
                         testing::Values(UnusableConfiguration{"Missing", false, ""},
                                         UnusableConfiguration{"ZeroBytes", true, ""},
                                         UnusableConfiguration{"OnlySpaces", true, "    "},
                                         UnusableConfiguration{"EndMarkFirst", true,
                                                               "\x1a"
                                                               "C:\\BBS\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The report says 62, as it always did; the status says why the prompt came up: 53, no
// KELVANE.CFG.
TEST(SetupPrompt, InputEndingBeforeTheLineEndIsFailure62WithTheStatusOfTheFirstFailure) {
  for (const std::string input : {"", "C:\\TRI", "\n"}) {
    SCOPED_TRACE(input);
    SetupTree setup;

    ProcessResult result = setup.tree.run(input, KELPAIR_BINARY);

    EXPECT_EQ(result.exitCode, 53);
    EXPECT_EQ(result.output, kBannerOutput + kPromptOutput +
                                 failureReportOutput("Input past end of file", "0007:0003"));
    EXPECT_FALSE(setup.configured());
  }
}

TEST(SetupPrompt, CtrlCEndsTheRunWithBreakAfterTheEditedText) {
  SetupTree setup;
  setup.tree.configure("C:\\NOWHERE\r\n");

  ProcessResult result = setup.tree.run(
      "C:\\TRX\bI\x03"
      "BBS\rk",
      KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 130);
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput + "C:\\TRI*Break*");
  EXPECT_EQ(setup.configuration(), "C:\\NOWHERE\r\n");
}

TEST(SetupPrompt, CtrlCOnTheFirstRunWritesNoConfiguration) {
  SetupTree setup;

  ProcessResult result = setup.tree.run("\x03", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 130);
  EXPECT_EQ(result.output, kBannerOutput + kPromptOutput + "*Break*");
  EXPECT_FALSE(setup.configured());
}

// Redirected input bytes are keys: the stream shows the finished line once, and the
// configuration gets it exactly as edited.
struct RedirectedLine {
  const char* name;
  std::string input;
  std::string line;
  int status = 0;  // 76 when the line names no BBS directory
};

void PrintTo(const RedirectedLine& c, std::ostream* out) {
  *out << c.name;
}

class RedirectedLines : public testing::TestWithParam<RedirectedLine> {};

TEST_P(RedirectedLines, AreEditedLikeKeys) {
  SetupTree setup;

  ProcessResult result = setup.tree.run(GetParam().input, KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, GetParam().status);
  EXPECT_EQ(setup.configuration(), GetParam().line + "\r\n");
  EXPECT_EQ(result.output.substr(
                0, kBannerOutput.size() + kPromptOutput.size() + GetParam().line.size() + 2),
            kBannerOutput + kPromptOutput + GetParam().line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    SetupPrompt, RedirectedLines,
    testing::Values(
        RedirectedLine{"Plain", "C:\\TRIBBS\r", "C:\\TRIBBS"},
        // A line feed ends a line that holds something, as a pipe ends its lines;
        // on an empty line it does nothing; after a CR it is the closing key.
        RedirectedLine{"LineFeedEndsALine", "C:\\TRIBBS\nk", "C:\\TRIBBS"},
        RedirectedLine{"LineFeedEndsTheLineSoFar", "C:\\TRI\nBBS\n", "C:\\TRI", 76},
        RedirectedLine{"LineFeedOnAnEmptyLineDoesNothing", "\n\nC:\\TRIBBS\r", "C:\\TRIBBS"},
        RedirectedLine{"CarriageReturnThenLineFeed", "C:\\TRIBBS\r\n", "C:\\TRIBBS"},
        RedirectedLine{"Backspace", "C:\\TRIBX\bBS\r", "C:\\TRIBBS"},
        RedirectedLine{"EscStartsAgain",
                       "junk\x1b"
                       "C:\\TRIBBS\r",
                       "C:\\TRIBBS"},
        RedirectedLine{"InsertAfterHome",
                       "TRIBBS\x0b\x12"
                       "C:\\\r",
                       "C:\\TRIBBS"},
        RedirectedLine{"BellsAreNotWritten", "C:\\\x07TRIBBS\x07\r", "C:\\TRIBBS"},
        RedirectedLine{"TabIsSpaces", "a\tb\r", "a       b", 76},
        RedirectedLine{"CommaAndQuotesKept", " \"C:\\X\",Y \r", " \"C:\\X\",Y ", 76},
        RedirectedLine{"LongLineIsCut", std::string(300, 'x') + "\r", std::string(255, 'x'), 76}),
    [](const auto& info) { return std::string(info.param.name); });

// A BBS directory whose name has a letter beyond ASCII, "bülletin" on the host (UTF-8). Keys
// and KELVANE.CFG hold the code page 437 byte (ü 0x81, Ü 0x9A), a piped line may hold UTF-8;
// each finds it, in either letter case, whichever case the host name has.
struct NameBeyondAscii {
  const char* name;
  const char* hostName;
  bool configured;  // the line in KELVANE.CFG, else typed at the prompt
  std::string line;
};

void PrintTo(const NameBeyondAscii& c, std::ostream* out) {
  *out << c.name;
}

class NamesBeyondAscii : public testing::TestWithParam<NameBeyondAscii> {};

TEST_P(NamesBeyondAscii, FindTheDirectory) {
  const NameBeyondAscii& c = GetParam();
  SetupTree setup;
  const std::string board = setup.tree.root / c.hostName;
  makeDirectories(board + "/MWORK");
  writeFileBytes(board + "/MWORK/USERS.DAT", userFileWithPhones({"555-0100", "1", "555-0100"}));
  if (c.configured) setup.tree.configure(c.line + "\r\n");

  ProcessResult result = setup.tree.run(c.configured ? "k" : c.line + "\rk", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(setup.configuration(), c.line + "\r\n");
  const std::string prompt = c.configured ? "" : kPromptOutput + c.line + "\r\n";
  EXPECT_EQ(result.output, kBannerOutput + prompt + stagesOutput(3, {{1, 3}}));
  EXPECT_TRUE(fileExists(setup.tree.workFile("TWINREP.LST")));
  // The next run reads the saved line and finds the directory again.
  ProcessResult again = setup.tree.run("k", KELPAIR_BINARY);
  EXPECT_EQ(again.output, kBannerOutput + stagesOutput(3, {{1, 3}}));
}

INSTANTIATE_TEST_SUITE_P(
    SetupPrompt, NamesBeyondAscii,
    testing::Values(NameBeyondAscii{"ConfiguredCodePageByte", "bülletin", true, "C:\\b\x81lletin"},
                    NameBeyondAscii{"ConfiguredCapitalByte", "bülletin", true, "C:\\B\x9aLLETIN"},
                    NameBeyondAscii{"ConfiguredForCapitalHostName", "BÜLLETIN", true,
                                    "c:\\b\x81lletin"},
                    NameBeyondAscii{"TypedCodePageByte", "bülletin", false, "/b\x81lletin"},
                    NameBeyondAscii{"TypedCapitalByte", "bülletin", false, "/B\x9aLLETIN"},
                    NameBeyondAscii{"TypedForCapitalHostName", "BÜLLETIN", false, "/b\x81lletin"},
                    NameBeyondAscii{"PipedUtf8", "bülletin", false, "/bülletin"},
                    NameBeyondAscii{"PipedUtf8Capitals", "bülletin", false, "/BÜLLETIN"},
                    NameBeyondAscii{"PipedUtf8ForCapitalHostName", "BÜLLETIN", false, "/bülletin"}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk while the phone lists are written: the prompt comes, and after it the user
// file, still open, cannot be opened again.
TEST(SetupPrompt, AFullDiskWhileTheListsAreWrittenEndsWith55AfterThePrompt) {
  // Enough records that the lists hand a full buffer to the file inside the record loop.
  std::vector<std::string> phones;
  for (int n = 0; n < 100; ++n)
    phones.push_back("555-01" + std::to_string(10 + n));
  const std::string afterTotal = kFrameOutput + " 100 \r\n 1 ";

  bool found = false;
  for (int at = 1; at <= 200 && !found; ++at) {
    SetupTree setup;
    setup.tree.configure("C:\\TRIBBS\r\n");
    writeFileBytes(setup.tribbs + "/MWORK/USERS.DAT", userFileWithPhones(phones));
    setup.tree.environment.push_back("KELPAIR_FAULT_AT=" + std::to_string(at));
    setup.tree.environment.push_back("KELPAIR_FAULT_ERRNO=ENOSPC");

    ProcessResult result = setup.tree.run("C:\\TRIBBS\r", KELPAIR_FAULTY_BINARY);
    std::size_t prompt = result.output.find(kPromptOutput);
    // The first operation that fails once the record loop has begun is a list write.
    if (prompt == std::string::npos ||
        result.output.compare(kBannerOutput.size(), afterTotal.size(), afterTotal) != 0) {
      continue;
    }
    found = true;
    SCOPED_TRACE(at);
    EXPECT_EQ(result.exitCode, 55);
    EXPECT_EQ(
        result.output.substr(prompt),
        kPromptOutput + "C:\\TRIBBS\r\n" + failureReportOutput("File already open", "0003:0001"));
    EXPECT_EQ(setup.configuration(), "C:\\TRIBBS\r\n");
  }
  EXPECT_TRUE(found) << "no list write among the host operations";
}

}  // namespace

// Closing the user file on the closing screen fails (the first failure, the trap armed):
// the search is complete, so the run ends with the report rather than going back through
// the prompt, scanning again behind the lists on disk and pairing every record with itself.
TEST(SetupPrompt, AFailedCloseOfTheUserFileOnTheClosingScreenEndsWithTheReport) {
  const std::vector<std::string> phones = {"555-0100", "555-0199", "555-0100",
                                           "555-0142", "555-0177", "555-0188"};
  bool found = false;
  for (int at = 1; at <= 200 && !found; ++at) {
    SetupTree setup;
    setup.tree.configure("C:\\TRIBBS\r\n");
    writeFileBytes(setup.tribbs + "/MWORK/USERS.DAT", userFileWithPhones(phones));
    setup.tree.environment.push_back("KELPAIR_FAULT_AT=" + std::to_string(at));
    setup.tree.environment.push_back("KELPAIR_FAULT_ERRNO=EIO");
    ProcessResult result = setup.tree.run("C:\\TRIBBS\r\n", KELPAIR_FAULTY_BINARY);
    const ReportLine report = trailingFailureReport(result.output);
    if (!report.present || report.address != "0008:0002") continue;
    found = true;
    SCOPED_TRACE(at);
    EXPECT_EQ(report.message, "Device I/O error");
    EXPECT_EQ(result.exitCode, 57);
    EXPECT_EQ(promptCount(result.output), 0);
    const std::string twins = readFileBytes(setup.tree.workFile("TWINREP.LST"));
    EXPECT_EQ(pairBlocks(twins).size(), 1u) << twins;
  }
  EXPECT_TRUE(found) << "no failure at the close of the user file";
}
