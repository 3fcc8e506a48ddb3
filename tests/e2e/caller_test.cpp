// What a script or cron is told of a run: its exit status and one line on standard error
// for each failure, while the screen's stream on standard output stays what it always was.
// Each run here is started as cron starts it: an environment of the drive alone, no
// terminal, standard input a pipe (`echo |`) or empty.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "support/run_output.h"

namespace {

constexpr const char* kConfiguration = "C:\\BBS\r\n";
// What `echo | kelpair` gives the run: one line feed, which is a key but ends no empty line.
constexpr const char* kEcho = "\n";
const std::string kNoLine =
    "kelpair: Input past end of file (62) at 0007:0003: reading the typed line: standard "
    "input ended\n";

ProcessSpec cronSpec(const BbsTree& tree, const std::string& input,
                     const std::string& program = KELPAIR_BINARY) {
  ProcessSpec spec = tree.spec(input, program);
  spec.environment = {tree.environment.front()};
  return spec;
}

struct CronCase {
  const char* name;
  std::function<void(const BbsTree&)> prepare;
  std::string input;
  int status;
  // The whole standard output, made when the test runs: the pieces it is made of are
  // constants of another file.
  std::string (*output)();
  std::string errors;  // the whole standard error; "{root}" stands for the tree's root
  // A file mode refuses what the case needs: as root, the run drops to another user.
  bool refusedByMode = false;
};

void PrintTo(const CronCase& c, std::ostream* out) {
  *out << c.name;
}

class CronRuns : public testing::TestWithParam<CronCase> {};

TEST_P(CronRuns, ExitWithTheStatusOfTheirEndAndNameEveryFailure) {
  const CronCase& c = GetParam();
  const bool otherUser = c.refusedByMode && ::geteuid() == 0;
  BbsTree tree(otherUser ? Reach::AllUsers : Reach::Owner);
  c.prepare(tree);
  ProcessSpec spec = cronSpec(
      tree, c.input, otherUser ? copyProgram(KELPAIR_BINARY, tree.root.path) : KELPAIR_BINARY);
  if (otherUser) spec.runAsUser = kNobody;

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, c.status) << result.errors;
  EXPECT_EQ(result.output, c.output());
  EXPECT_EQ(result.errors, withRoot(c.errors, tree));
}

std::string twoRecords() {
  return kBannerOutput + stagesOutput(2, {{1, 2}});
}

std::string promptWithoutLine() {
  return kBannerOutput + kPromptOutput + failureReportOutput("Input past end of file", "0007:0003");
}

void configured(const BbsTree& tree) {
  tree.configure(kConfiguration);
  tree.writeUsers({"555-0100", "555-0100"});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CronRuns,
    testing::Values(
        // A run that succeeds says nothing on standard error.
        CronCase{"GoodRun", configured, kEcho, 0, twoRecords, ""},
        // Standard input exhausted at the closing screen: no failure, but the lists stay.
        CronCase{"QuietEndAtTheClosingScreen", configured, "", 0, twoRecords,
                 "kelpair: standard input ended at the closing screen: NUMLIST.LST and "
                 "PAIRSCAN.LST left in {root}/work\n"},
        // The wrong directory goes to the prompt, which finds no line to read: the status
        // is the failure that brought the prompt up.
        CronCase{"WrongDirectory", [](const BbsTree& t) { t.configure("C:\\NOPE\r\n"); }, kEcho, 76,
                 promptWithoutLine,
                 "kelpair: Path not found (76) at 0003:0001: opening C:\\NOPE\\MWORK\\USERS.DAT "
                 "({root}/NOPE/MWORK/USERS.DAT): no such directory\n" +
                     kNoLine},
        CronCase{"WrongDirectoryTypedAgain", [](const BbsTree& t) { t.configure("C:\\NOPE\r\n"); },
                 "C:\\ELSEWHAT\r", 76,
                 [] {
                   return kBannerOutput + kPromptOutput + "C:\\ELSEWHAT\r\n" +
                          failureReportOutput("Path not found", "0003:0001");
                 },
                 "kelpair: Path not found (76) at 0003:0001: opening C:\\NOPE\\MWORK\\USERS.DAT "
                 "({root}/NOPE/MWORK/USERS.DAT): no such directory\n"
                 "kelpair: Path not found (76) at 0003:0001: opening "
                 "C:\\ELSEWHAT\\MWORK\\USERS.DAT ({root}/ELSEWHAT/MWORK/USERS.DAT): no such "
                 "directory\n"},
        // MWORK is there, but not a directory.
        CronCase{"FileWhereADirectoryShouldBe",
                 [](const BbsTree& t) {
                   t.configure(kConfiguration);
                   std::filesystem::remove_all(t.bbs + "/MWORK");
                   writeFileBytes(t.bbs + "/MWORK", "");
                 },
                 kEcho, 76, promptWithoutLine,
                 "kelpair: Path not found (76) at 0003:0001: opening C:\\BBS\\MWORK\\USERS.DAT "
                 "({root}/bbs/MWORK/USERS.DAT): not a directory\n" +
                     kNoLine},
        CronCase{"UnreadableUserFile",
                 [](const BbsTree& t) {
                   configured(t);
                   ASSERT_EQ(::chmod(t.userFile().c_str(), 0), 0);
                 },
                 kEcho, 75, promptWithoutLine,
                 "kelpair: Path/File access error (75) at 0003:0001: opening "
                 "C:\\BBS\\MWORK\\USERS.DAT ({root}/bbs/MWORK/USERS.DAT): permission denied\n" +
                     kNoLine,
                 true},
        CronCase{"UnmappedDrive", [](const BbsTree& t) { t.configure("E:\\BBS\r\n"); }, kEcho, 68,
                 promptWithoutLine,
                 "kelpair: Device unavailable (68) at 0003:0001: opening "
                 "E:\\BBS\\MWORK\\USERS.DAT: the drive is not mapped (KELPAIR_DRIVE_<letter> is "
                 "not set)\n" +
                     kNoLine},
        // A directory that could steer a terminal is shown with its control bytes escaped.
        CronCase{"ControlBytesInTheDirectory",
                 [](const BbsTree& t) { t.configure("C:\\X\x1b[2J\r\n"); }, kEcho, 64,
                 promptWithoutLine,
                 "kelpair: Bad file name (64) at 0003:0001: opening "
                 "C:\\X\\x1b[2J\\MWORK\\USERS.DAT: DOS names cannot hold a control byte\n" +
                     kNoLine},
        // KELVANE.CFG holds code page 437, as typed at the prompt: the line shows the letter.
        CronCase{"DirectoryBeyondAscii",
                 [](const BbsTree& t) { t.configure("C:\\B\x81LLETIN\r\n"); }, kEcho, 76,
                 promptWithoutLine,
                 "kelpair: Path not found (76) at 0003:0001: opening "
                 "C:\\BüLLETIN\\MWORK\\USERS.DAT ({root}/BÜLLETIN/MWORK/USERS.DAT): no such "
                 "directory\n" +
                     kNoLine},
        CronCase{"EmptyConfiguration", [](const BbsTree& t) { t.configure(""); }, kEcho, 62,
                 promptWithoutLine,
                 "kelpair: Input past end of file (62) at 0002:0002: reading C:\\WORK\\KELVANE.CFG "
                 "({root}/work/KELVANE.CFG): the file ends before the item\n" +
                     kNoLine},
        // The prompt after a missing configuration, answered as a pipe answers it: the line
        // feed ends the line, and the run that ends normally says nothing of the prompt.
        CronCase{"LineFromAPipeAtThePrompt",
                 [](const BbsTree& t) {
                   t.writeUsers({"555-0100", "555-0100"});
                 },
                 "C:\\BBS\n\n", 0,
                 [] {
                   return kBannerOutput + kPromptOutput + "C:\\BBS\r\n" + stagesOutput(2, {{1, 2}});
                 },
                 ""},
        // Without a key for the closing screen the end is quiet, not normal: the failure the
        // prompt recovered from is told, before the lists left behind.
        CronCase{"QuietEndAfterThePrompt",
                 [](const BbsTree& t) {
                   t.writeUsers({"555-0100", "555-0100"});
                 },
                 "C:\\BBS\r", 0,
                 [] {
                   return kBannerOutput + kPromptOutput + "C:\\BBS\r\n" + stagesOutput(2, {{1, 2}});
                 },
                 "kelpair: File not found (53) at 0002:0001: opening C:\\WORK\\KELVANE.CFG "
                 "({root}/work/KELVANE.CFG): no such file\n"
                 "kelpair: standard input ended at the closing screen: NUMLIST.LST and "
                 "PAIRSCAN.LST left in {root}/work\n"},
        // A user file created empty is said: a wrong directory with an MWORK of its own would
        // otherwise pass for a board without users.
        CronCase{"CreatedUserFile", [](const BbsTree& t) { t.configure(kConfiguration); }, kEcho, 0,
                 [] { return kBannerOutput + stagesOutput(0); },
                 "kelpair: created the user file C:\\BBS\\MWORK\\USERS.DAT "
                 "({root}/bbs/MWORK/USERS.DAT) empty, as none was there: 0 records\n"},
        // The prompt after a missing configuration, ended by Ctrl-C: *Break* is no failure,
        // but the one that brought the prompt is named.
        CronCase{"BreakAtThePrompt", [](const BbsTree&) {}, "C:\\B\x03", 130,
                 [] { return kBannerOutput + kPromptOutput + "C:\\B*Break*"; },
                 "kelpair: File not found (53) at 0002:0001: opening C:\\WORK\\KELVANE.CFG "
                 "({root}/work/KELVANE.CFG): no such file\n"}),
    [](const testing::TestParamInfo<CronCase>& info) { return std::string(info.param.name); });

// A disk that fills while the lists are written: the prompt takes the 61 and finds no line,
// and the status says 61.
TEST(CronRun, OfAFullDiskNamesTheFullDiskAndExitsWithTheReportedFailure) {
  if (std::string why = privateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  BbsTree tree;
  ASSERT_EQ(::mount("tmpfs", tree.work.c_str(), "tmpfs", 0, "size=16k,mode=0755"), 0)
      << std::strerror(errno);
  tree.configure(kConfiguration);
  std::vector<std::string> phones;
  for (int k = 0; k < 2000; ++k)
    phones.push_back("555-" + std::to_string(100000 + k));
  tree.writeUsers(phones);

  ProcessResult result = runProcess(cronSpec(tree, kEcho));

  EXPECT_EQ(result.exitCode, 61) << result.errors;
  EXPECT_EQ(promptCount(result.output), 1);
  EXPECT_EQ(trailingFailureReport(result.output).number, 62);
  std::vector<ErrorLine> lines;
  ASSERT_EQ(errorLinesProblem(result.errors, lines), "");
  ASSERT_EQ(lines.size(), 2u) << result.errors;
  EXPECT_EQ(lines[0].number, 61) << lines[0].text;
  // Whichever list the full disk stopped, the line names it on both sides.
  const bool phoneList = lines[0].doing.starts_with("writing C:\\WORK\\NUMLIST.LST (" +
                                                    tree.workFile("NUMLIST.LST") + "): ");
  const bool checkCopy = lines[0].doing.starts_with("writing C:\\WORK\\PAIRSCAN.LST (" +
                                                    tree.workFile("PAIRSCAN.LST") + "): ");
  EXPECT_TRUE(phoneList || checkCopy) << lines[0].text;
  EXPECT_TRUE(lines[0].doing.ends_with("): no space left on the device")) << lines[0].text;
  EXPECT_EQ(lines[1].text + "\n", kNoLine.substr(9));
  ::umount2(tree.work.c_str(), MNT_DETACH);
}

// A read-only file system under the work directory: the start that must move an old report
// aside stops there, and without one the lists cannot be made and the prompt finds no line.
// Both exit with 70, which names the refusal; the failure line names the work directory's file.
TEST(CronRun, OnAReadOnlyFileSystemExitsWithPermissionDenied) {
  if (std::string why = privateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  for (const bool oldReport : {true, false}) {
    SCOPED_TRACE(oldReport ? "with an old report" : "without one");
    BbsTree tree;
    configured(tree);
    if (oldReport) writeFileBytes(tree.workFile("TWINREP.LST"), "old\r\n");
    TestMounts mounts;
    ASSERT_EQ(mountReadOnly(mounts, tree.work), "");

    ProcessResult result = runProcess(cronSpec(tree, kEcho));

    EXPECT_EQ(result.exitCode, 70) << result.errors;
    EXPECT_EQ(promptCount(result.output), oldReport ? 0 : 1);
    std::vector<ErrorLine> lines;
    ASSERT_EQ(errorLinesProblem(result.errors, lines), "");
    const std::vector<ErrorLine> failures = failureLines(lines);
    ASSERT_FALSE(failures.empty()) << result.errors;
    EXPECT_EQ(failures.front().number, 70);
    EXPECT_NE(failures.front().doing.find("(" + tree.work + "/"), std::string::npos)
        << failures.front().text;
  }
}

// The host path of a DOS path on drive C: of the tree, in upper case for comparing.
std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The faulty build fails one chosen operation as a full disk would: wherever the disk
// fills, the line names what was being done, to which file, on both sides.
TEST(CronRun, OfADiskThatFillsAnywhereNamesTheFileOnBothSides) {
  int named = 0;
  for (int at = 1; at <= 60; ++at) {
    BbsTree tree;
    configured(tree);
    ProcessSpec spec = cronSpec(tree, kEcho, KELPAIR_FAULTY_BINARY);
    spec.environment.push_back("KELPAIR_FAULT_AT=" + std::to_string(at));
    spec.environment.push_back("KELPAIR_FAULT_ERRNO=ENOSPC");
    ProcessResult result = runProcess(spec);
    std::vector<ErrorLine> lines;
    ASSERT_EQ(errorLinesProblem(result.errors, lines), "") << result.errors;
    const std::vector<ErrorLine> failures = failureLines(lines);
    if (failures.empty() || (failures[0].number != 61 && failures[0].number != 67)) continue;
    SCOPED_TRACE(failures[0].text);
    ++named;
    const std::string& doing = failures[0].doing;
    // Held from the start, the work directory has its host path alone.
    if (doing.starts_with("opening the work directory")) {
      EXPECT_EQ(doing,
                "opening the work directory (" + tree.work + "): no space left on the device");
      continue;
    }
    // "<action> C:\<path> (<root>/<path>): no space left on the device"
    const std::size_t dos = doing.find(" C:\\");
    const std::size_t host = doing.find(" (");
    const std::size_t end = doing.find("): ");
    ASSERT_TRUE(dos != std::string::npos && host != std::string::npos && end != std::string::npos);
    std::string dosPath = doing.substr(dos + 4, host - dos - 4);
    std::replace(dosPath.begin(), dosPath.end(), '\\', '/');
    EXPECT_EQ(upperCase(doing.substr(host + 2, end - host - 2)),
              upperCase(tree.root.path + "/" + dosPath));
    EXPECT_EQ(doing.substr(end + 3), "no space left on the device");
    EXPECT_EQ(result.exitCode, statusForEnding(result.output, result.errors));
  }
  EXPECT_GT(named, 3);
}

// `kelpair > log 2>&1`: standard error is the log the screen's stream goes to, so the
// lines wait for the end and follow the stream whole, not inside it.
TEST(CronRun, WithStandardErrorInTheSameLogPutsTheLinesAfterTheScreensStream) {
  BbsTree tree;
  tree.configure("C:\\NOPE\r\n");
  const std::string log = tree.root / "kelpair.log";
  const std::string input = tree.root / "input";
  writeFileBytes(input, kEcho);
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.environment = {tree.environment.front()};
  spec.inputFile = input;
  spec.outputFile = log;
  spec.errorsToOutput = true;

  EXPECT_EQ(runProcess(spec).exitCode, 76);
  EXPECT_EQ(readFileBytes(log), promptWithoutLine() +
                                    withRoot("kelpair: Path not found (76) at 0003:0001: opening "
                                             "C:\\NOPE\\MWORK\\USERS.DAT "
                                             "({root}/NOPE/MWORK/USERS.DAT): no such directory\n",
                                             tree) +
                                    kNoLine);
}

}  // namespace
