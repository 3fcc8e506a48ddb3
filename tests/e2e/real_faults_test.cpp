// Real faults of this machine, not the fault seam: a disk that fills, read-only mounts,
// permission refusals, a low open-file limit, directories where files should be, a user
// file cut short under the scan, and termination signals in the middle of the work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "support/file_text.h"
#include "support/process.h"

namespace {

constexpr const char* kInput = "C:\\BBS\rk";
constexpr const char* kConfiguration = "C:\\BBS\r\n";
std::string fileOrEmpty(const std::string& path) {
  return fileExists(path) ? readFileBytes(path) : "";
}

// Ends the way a fault that the trap took ends: the prompt once, then the report.
void expectPromptThenReport(const ProcessResult& result, int number) {
  EXPECT_EQ(result.exitCode, number) << result.errors;
  EXPECT_FALSE(hasSanitizerReport(result.errors)) << result.errors;
  EXPECT_EQ(promptCount(result.output), 1) << result.output;
  ReportLine report = trailingFailureReport(result.output);
  EXPECT_TRUE(report.present) << result.output;
  EXPECT_EQ(report.number, number) << report.message;
}

void expectNormalEnd(const ProcessResult& result) {
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_FALSE(hasSanitizerReport(result.errors)) << result.errors;
  EXPECT_EQ(promptCount(result.output), 0) << result.output;
  EXPECT_TRUE(result.output.ends_with(kClosingEnd)) << result.output;
}

// Mounts made by a test live in a mount namespace of this process alone, so that none
// outlives the test or shows outside it.
class MountedFaults : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = privateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  }

  // A tmpfs of `bytes` over `directory`; false (with a failure) when mounting fails.
  bool mountTmpfs(const std::string& directory, std::size_t bytes) {
    const std::string why = ::mountTmpfs(mounts_, directory, "size=" + std::to_string(bytes));
    EXPECT_EQ(why, "");
    return why.empty();
  }

  // `directory` seen read-only through a bind mount onto itself.
  bool bindReadOnly(const std::string& directory) {
    const std::string why = mountReadOnly(mounts_, directory);
    EXPECT_EQ(why, "");
    return why.empty();
  }

  BbsTree tree_;
  TestMounts mounts_;
};

TEST_F(MountedFaults, DiskFullWhileTheListsAreWrittenLeadsToThePromptThenFileAlreadyOpen) {
  ASSERT_TRUE(mountTmpfs(tree_.work, 16 * 1024));
  tree_.configure(kConfiguration);
  const std::vector<std::string> fields = groupedPhones(2000, 2000);
  tree_.writeUsers(fields);
  const std::string users = readFileBytes(tree_.userFile());

  ProcessResult result = tree_.run(kInput, KELPAIR_BINARY);

  // The lists' 61 goes to the prompt; the restart meets the user file still open.
  expectPromptThenReport(result, 55);
  EXPECT_EQ(readFileBytes(tree_.workFile("KELVANE.CFG")), kConfiguration);
  EXPECT_EQ(readFileBytes(tree_.userFile()), users);
  // What reached the disk is the start of the lists, nothing else.
  const std::string list = listOf(listedPhones(fields));
  for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST"}) {
    std::string written = fileOrEmpty(tree_.workFile(name));
    EXPECT_LT(written.size(), list.size()) << name;
    EXPECT_TRUE(list.starts_with(written)) << name;
  }
}

// With the prompt already taken by a missing configuration, the full disk is reported.
TEST_F(MountedFaults, DiskFullAfterThePromptIsReportedAsDiskFull) {
  ASSERT_TRUE(mountTmpfs(tree_.work, 16 * 1024));
  tree_.writeUsers(groupedPhones(2000, 2000));

  ProcessResult result = tree_.run(kInput, KELPAIR_BINARY);

  expectPromptThenReport(result, 61);
  EXPECT_EQ(readFileBytes(tree_.workFile("KELVANE.CFG")), kConfiguration);
}

TEST_F(MountedFaults, DiskFullWhileTheReportIsWrittenKeepsWholeBlocks) {
  ASSERT_TRUE(mountTmpfs(tree_.work, 32 * 1024));
  tree_.configure(kConfiguration);
  const std::vector<std::string> fields = groupedPhones(200, 1);
  tree_.writeUsers(fields);

  ProcessResult result = tree_.run(kInput, KELPAIR_BINARY);

  expectPromptThenReport(result, 55);
  const std::string report = fileOrEmpty(tree_.workFile("TWINREP.LST"));
  EXPECT_GT(report.size(), 0u);
  EXPECT_EQ(wholeBlocksProblem(report), "");
  // The blocks of entry 1 come first: (1, 2), (1, 3), ...
  const std::vector<std::string> blocks = pairBlocks(report);
  for (std::size_t i = 0; i < blocks.size() && i < 199; ++i) {
    EXPECT_EQ(blocks[i], pairBlock(listedPhone(fields[0]), 1, static_cast<std::int64_t>(i) + 2))
        << "block " << i + 1;
  }
}

TEST_F(MountedFaults, ReadOnlyWorkDirectoryIsPermissionDenied) {
  tree_.configure(kConfiguration);
  tree_.writeUsers(groupedPhones(20, 10));
  ASSERT_TRUE(bindReadOnly(tree_.work));

  ProcessResult result = tree_.run(kInput, KELPAIR_BINARY);

  // The lists cannot be made (70, to the prompt), nor can the configuration be saved.
  expectPromptThenReport(result, 70);
  EXPECT_EQ(readFileBytes(tree_.workFile("KELVANE.CFG")), kConfiguration);
  EXPECT_FALSE(fileExists(tree_.workFile("NUMLIST.LST")));
}

TEST_F(MountedFaults, ReadOnlyUserFileIsScannedAsItIs) {
  tree_.configure(kConfiguration);
  tree_.writeUsers(groupedPhones(20, 10));
  const std::string users = readFileBytes(tree_.userFile());
  ASSERT_TRUE(bindReadOnly(tree_.bbs + "/MWORK"));

  ProcessResult result = tree_.run(kInput, KELPAIR_BINARY);

  expectNormalEnd(result);
  EXPECT_EQ(readFileBytes(tree_.userFile()), users);
  EXPECT_EQ(pairBlocks(readFileBytes(tree_.workFile("TWINREP.LST"))).size(), 10u);
}

TEST_F(MountedFaults, MissingUserFileOnAReadOnlyMountCannotBeCreated) {
  tree_.configure(kConfiguration);
  ASSERT_TRUE(bindReadOnly(tree_.bbs + "/MWORK"));

  ProcessResult result = tree_.run(kInput, KELPAIR_BINARY);

  expectPromptThenReport(result, 70);
  EXPECT_FALSE(fileExists(tree_.userFile()));
}

// kelpair --check foresees what these mounts do to a run, and changes nothing on them.
struct MountedCheckCase {
  const char* name;
  enum { SmallWorkDisk, ReadOnlyWork, ReadOnlyMworkWithoutUsers } mount;
  const char* failure;  // the number and message
  const char* path;     // below the root
};

void PrintTo(const MountedCheckCase& c, std::ostream* out) {
  *out << c.name;
}

class MountedCheck : public MountedFaults, public testing::WithParamInterface<MountedCheckCase> {};

TEST_P(MountedCheck, NamesTheFailureOfTheRun) {
  const MountedCheckCase& c = GetParam();
  tree_.configure(kConfiguration);
  if (c.mount != MountedCheckCase::ReadOnlyMworkWithoutUsers)
    tree_.writeUsers(groupedPhones(2000, 2000));
  switch (c.mount) {
    case MountedCheckCase::SmallWorkDisk:
      ASSERT_TRUE(mountTmpfs(tree_.work, 16 * 1024));
      tree_.configure(kConfiguration);
      break;
    case MountedCheckCase::ReadOnlyWork:
      ASSERT_TRUE(bindReadOnly(tree_.work));
      break;
    case MountedCheckCase::ReadOnlyMworkWithoutUsers:
      ASSERT_TRUE(bindReadOnly(tree_.bbs + "/MWORK"));
      break;
  }
  ProcessSpec spec = tree_.spec("", KELPAIR_BINARY);
  spec.arguments = {"--check"};

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("\nfailure: " + std::string(c.failure) + "\n"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("\nfailure path: " + (tree_.root / c.path) + "\n"),
            std::string::npos)
      << result.output;
  if (c.mount == MountedCheckCase::ReadOnlyMworkWithoutUsers) {
    EXPECT_FALSE(fileExists(tree_.userFile()));
  }
  EXPECT_FALSE(fileExists(tree_.workFile("NUMLIST.LST")));
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, MountedCheck,
    testing::Values(
        // Two lists of 2,000 lines need about 100 KB.
        MountedCheckCase{"SmallWorkDisk", MountedCheckCase::SmallWorkDisk, "61 Disk full", "work"},
        MountedCheckCase{"ReadOnlyWork", MountedCheckCase::ReadOnlyWork, "70 Permission denied",
                         "work"},
        MountedCheckCase{"ReadOnlyMworkWithoutUsers", MountedCheckCase::ReadOnlyMworkWithoutUsers,
                         "70 Permission denied", "bbs/MWORK"}),
    [](const testing::TestParamInfo<MountedCheckCase>& info) {
      return std::string(info.param.name);
    });

// Permission refusals, with the run dropping root first: root ignores permission bits.
// KELVANE.CFG is the other user's to rewrite, so that the prompt a refusal brings up saves
// the typed directory and the restart meets the refused step again; its first text ends
// in a backslash, which the saved one does not.
constexpr const char* kSharedConfiguration = "C:\\BBS\\\r\n";

struct RefusalCase {
  const char* name;
  const char* refused;  // below the root: the entry whose permission bits are cut
  mode_t mode;
  int failure;          // 0: the run goes to its normal end
  const char* address;  // the failure report's: the step the restart ended at
  bool scanned;         // the user file was opened and the progress frame drawn
  bool saved;           // the prompt saved the typed directory
};

// Named in test listings by its case, not by its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class PermissionRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(PermissionRefusals, EndAtTheRefusedStep) {
  const RefusalCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  BbsTree tree(Reach::AllUsers);
  tree.configure(kSharedConfiguration);
  tree.writeUsers(groupedPhones(20, 10));
  const std::string users = readFileBytes(tree.userFile());
  // The build tree may lie where the other user cannot reach or run the binary.
  ProcessSpec spec = tree.spec(kInput, KELPAIR_BINARY);
  spec.program = copyProgram(KELPAIR_BINARY, tree.root.path);
  spec.runAsUser = kNobody;
  // Everything else is the other user's to read; the work directory is theirs to write.
  ASSERT_EQ(::chmod(tree.work.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(tree.workFile("KELVANE.CFG").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((tree.root / c.refused).c_str(), c.mode), 0);

  ProcessResult result = runProcess(spec);

  if (c.failure == 0) {
    expectNormalEnd(result);
    EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 10u);
  } else {
    expectPromptThenReport(result, c.failure);
    EXPECT_EQ(trailingFailureReport(result.output).address, c.address);
  }
  EXPECT_EQ(result.output.find("Total User Records") != std::string::npos, c.scanned)
      << result.output;
  EXPECT_EQ(readFileBytes(tree.workFile("KELVANE.CFG")),
            c.saved ? kConfiguration : kSharedConfiguration);
  EXPECT_FALSE(fileExists(tree.workFile("NUMLIST.LST")));
  EXPECT_FALSE(fileExists(tree.workFile("PAIRSCAN.LST")));
  EXPECT_EQ(readFileBytes(tree.userFile()), users);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PermissionRefusals,
    testing::Values(
        // The lists cannot be made after the user file was opened: the restart meets it
        // still open.
        RefusalCase{"WorkDirectoryNotWritable", "work", 0755, 55, "0003:0001", true, true},
        // Writing it is still allowed: the restart is refused the read again.
        RefusalCase{"ConfigurationNotReadable", "work/KELVANE.CFG", 0622, 75, "0002:0001", false,
                    true},
        // Then the prompt cannot save it either.
        RefusalCase{"ConfigurationNeitherReadableNorWritable", "work/KELVANE.CFG", 0600, 75,
                    "0006:0004", false, false},
        RefusalCase{"UserFileDirectoryNotSearchable", "bbs/MWORK", 0700, 75, "0003:0001", false,
                    true},
        RefusalCase{"UserFileNotReadable", "bbs/MWORK/USERS.DAT", 0600, 75, "0003:0001", false,
                    true},
        // Opened for reading only when writing is refused.
        RefusalCase{"UserFileReadOnly", "bbs/MWORK/USERS.DAT", 0444, 0, "", true, false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// With every handle but one taken, each open of the run fails in turn where the table says.
TEST(OpenFileLimit, EachOpenMeetsTheLimitInTurn) {
  BbsTree tree;
  tree.writeUsers(groupedPhones(20, 10));
  auto runWithLimit = [&](int limit, bool configured) {
    for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST", "TWINREP.LST", "KELVANE.CFG"}) {
      std::filesystem::remove(tree.workFile(name));
    }
    if (configured) tree.configure(kConfiguration);
    ProcessSpec spec = tree.spec(kInput, KELPAIR_BINARY);
    spec.openFileLimit = limit;
    // The leak checker needs handles of its own at exit.
    spec.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    return runProcess(spec);
  };
  // The handles the runtime holds before the run opens anything differ between builds.
  int enough = 0;
  for (int limit = 4; limit <= 64 && enough == 0; ++limit) {
    if (runWithLimit(limit, true).output.ends_with(kClosingEnd)) enough = limit;
  }
  ASSERT_GT(enough, 0) << "no limit up to 64 lets the run end normally";

  // The user file, both lists and the report are open together at most: one handle less
  // and the report's open fails. When that is the first failure it goes to the prompt,
  // which then finds no handle for the configuration (67). When a missing configuration
  // took the prompt first, the open's own failure is reported: 75 for an append.
  struct Step {
    int handlesLess;
    std::vector<const char*> made;  // work files that exist afterwards
    int afterThePrompt;
  };
  const Step steps[] = {
      {1, {"NUMLIST.LST", "PAIRSCAN.LST"}, 75}, {2, {"NUMLIST.LST"}, 75}, {3, {}, 75}, {4, {}, 67}};
  for (const Step& step : steps) {
    // A build whose runtime holds no handle of its own needs one free to load at all.
    if (enough - step.handlesLess < 4) continue;
    for (bool configured : {true, false}) {
      SCOPED_TRACE("limit " + std::to_string(enough - step.handlesLess) +
                   (configured ? ", configured" : ", first run"));
      ProcessResult result = runWithLimit(enough - step.handlesLess, configured);
      expectPromptThenReport(result, configured ? 67 : step.afterThePrompt);
      for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST", "TWINREP.LST"}) {
        bool made = std::find_if(step.made.begin(), step.made.end(), [&](const char* m) {
                      return std::strcmp(m, name) == 0;
                    }) != step.made.end();
        EXPECT_EQ(fileExists(tree.workFile(name)), made) << name;
      }
      // Only the configuration's own open failed: the scan never began.
      if (step.handlesLess == 4) {
        EXPECT_EQ(result.output.find("Total User Records"), std::string::npos);
      }
    }
  }
}

// A directory standing where the run wants a file is refused like any other open; where
// the start would have moved or deleted it, the start stops before it changes anything.
struct DirectoryCase {
  const char* name;  // below the root
  int failure;
  const char* atStart = "";  // the start line's address, where the start stops
};

class DirectoryInTheWay : public testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryInTheWay, IsRefused) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(20, 10));
  std::filesystem::remove(tree.root / GetParam().name);
  makeDirectories(tree.root / GetParam().name);

  ProcessResult result = tree.run(kInput, KELPAIR_BINARY);

  if (*GetParam().atStart != '\0') {
    EXPECT_EQ(result.exitCode, GetParam().failure);
    EXPECT_EQ(result.output, failureReportOutput("Path/File access error", GetParam().atStart));
  } else {
    expectPromptThenReport(result, GetParam().failure);
  }
  EXPECT_TRUE(std::filesystem::is_directory(tree.root / GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(
    WorkFiles, DirectoryInTheWay,
    testing::Values(DirectoryCase{"work/NUMLIST.LST", 75, "0009:0022"},
                    DirectoryCase{"work/PAIRSCAN.LST", 75, "0009:0024"},
                    DirectoryCase{"work/TWINREP.LST", 75, "0009:0021"},
                    // Refused before anything is open, and again when the prompt saves or reads it.
                    DirectoryCase{"work/KELVANE.CFG", 75},
                    DirectoryCase{"bbs/MWORK/USERS.DAT", 75}),
    [](const testing::TestParamInfo<DirectoryCase>& info) {
      std::string name;
      for (char c : std::string(info.param.name))
        name += std::isalnum(c) ? c : '_';
      return name;
    });

constexpr int kLargeUserFile = 200000;

// Cut short while the scan runs: the scan ends with the records the file still holds, and
// the records that are gone list nothing (as blank phones they would all pair with one
// another). A telephone field cut short gives the bytes it has.
struct CutCase {
  const char* name;
  int bytesOfLastRecord;  // what stays of record kept + 1
  bool lastRecordListed;
};

class UserFileCutShort : public testing::TestWithParam<CutCase> {};

TEST_P(UserFileCutShort, TheScanEndsWithTheRecordsThatAreLeft) {
  const CutCase& c = GetParam();
  BbsTree tree;
  tree.configure(kConfiguration);
  const std::vector<std::string> fields = groupedPhones(kLargeUserFile, kLargeUserFile);
  tree.writeUsers(fields);
  const int kept = kLargeUserFile - 20;
  // No key for the closing screen: the run ends there and leaves its lists in place.
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.signalWhenFile = tree.workFile("NUMLIST.LST");
  spec.signalAtSize = 64 * 1024;
  spec.truncateFile = tree.userFile();
  spec.truncateTo = static_cast<long long>(kept) * 256 + c.bytesOfLastRecord;

  ProcessResult result = runProcess(spec);

  ASSERT_TRUE(result.signalSent) << "the scan ended before the file could be cut";
  expectNormalEnd(result);
  const std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  std::vector<std::string> expected(fields.begin(), fields.begin() + kept);
  std::string lines = listOf(listedPhones(expected));
  // Six bytes of the field stay when the cut falls inside it: its space and five more.
  if (c.lastRecordListed) lines += listLine(fields[kept].substr(1, 5), numberItem(kept + 1));
  EXPECT_EQ(list, lines);
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), lines);
  // The total on the screen is still the one taken at the start.
  EXPECT_NE(result.output.find(" " + std::to_string(kLargeUserFile) + " "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(tree.workFile("TWINREP.LST")));
}

INSTANTIATE_TEST_SUITE_P(Cuts, UserFileCutShort,
                         testing::Values(CutCase{"InsideTheTelephoneField", 78 + 6, true},
                                         CutCase{"BeforeTheTelephoneField", 50, false},
                                         CutCase{"AtARecordEnd", 0, false}),
                         [](const testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

// SIGTERM and SIGHUP end the run by the signal, with the buffered text in the files.
class TerminationSignal : public testing::TestWithParam<int> {};

TEST_P(TerminationSignal, DuringTheScanLeavesWholeListLines) {
  BbsTree tree;
  tree.configure(kConfiguration);
  const std::vector<std::string> fields = groupedPhones(kLargeUserFile, kLargeUserFile);
  tree.writeUsers(fields);
  ProcessSpec spec = tree.spec(kInput, KELPAIR_BINARY);
  spec.signal = GetParam();
  spec.signalWhenFile = tree.workFile("NUMLIST.LST");
  spec.signalAtSize = 64 * 1024;

  ProcessResult result = runProcess(spec);

  ASSERT_TRUE(result.signalSent) << "the scan ended before the signal";
  EXPECT_EQ(result.signal, GetParam());
  EXPECT_FALSE(hasSanitizerReport(result.errors)) << result.errors;
  const std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), list);
  EXPECT_GE(list.size(), 64u * 1024u);
  // Every line written reached the file whole, not a 512-byte buffer's worth less.
  EXPECT_TRUE(list.ends_with("\r\n"));
  EXPECT_TRUE(listOf(listedPhones(fields)).starts_with(list));
  EXPECT_LT(list.size(), listOf(listedPhones(fields)).size());
}

TEST_P(TerminationSignal, DuringTheSearchLeavesWholeBlocks) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(2000, 20));
  ProcessSpec spec = tree.spec(kInput, KELPAIR_BINARY);
  spec.signal = GetParam();
  spec.signalWhenFile = tree.workFile("TWINREP.LST");
  spec.signalAtSize = 200 * 1024;

  ProcessResult result = runProcess(spec);

  ASSERT_TRUE(result.signalSent) << "the search ended before the signal";
  EXPECT_EQ(result.signal, GetParam());
  EXPECT_FALSE(hasSanitizerReport(result.errors)) << result.errors;
  const std::string report = readFileBytes(tree.workFile("TWINREP.LST"));
  EXPECT_EQ(wholeBlocksProblem(report), "");
  EXPECT_LT(pairBlocks(report).size(), 20u * 100u * 99u / 2u);
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.LST")),
            readFileBytes(tree.workFile("PAIRSCAN.LST")));
}

// Killed outright at any block of the search, the run leaves the report cut after the blocks
// written so far: each block reaches the file in one write, as soon as it is whole. The kill
// comes through the seam, just before a chosen write of the report.
TEST(KilledSearch, LeavesTheBlocksWrittenBeforeIt) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(300, 2));
  const std::string traceFile = tree.root / "trace";
  ProcessSpec traced = tree.spec(kInput, KELPAIR_FAULTY_BINARY);
  traced.environment.push_back("KELPAIR_FAULT_TRACE_FILE=" + traceFile);
  expectNormalEnd(runProcess(traced));
  const std::string report = tree.workFile("TWINREP.LST");
  const std::vector<std::string> blocks = pairBlocks(readFileBytes(report));
  ASSERT_EQ(blocks.size(), 2u * 150u * 149u / 2u);
  // The report's writes are the run's last, one a block: the operation number of each.
  std::vector<std::size_t> writes;
  const std::vector<std::string> trace = traceLines(traceFile);
  for (std::size_t at = 0; at < trace.size(); ++at) {
    if (trace[at] == "write") writes.push_back(at + 1);
  }
  ASSERT_GE(writes.size(), blocks.size()) << "fewer writes than blocks";
  writes.erase(writes.begin(), writes.end() - static_cast<std::ptrdiff_t>(blocks.size()));
  writes.push_back(writes.back() + 1);  // after the last block, before the report is closed

  // How many blocks are written when the kill comes: none, the first, all of entry 1's and
  // then entry 2's first too, both sides of 64 KiB (where a buffer would cut a block), half,
  // all but the last, all.
  for (const std::size_t written :
       {std::size_t{0}, std::size_t{1}, std::size_t{149}, std::size_t{150}, std::size_t{720},
        std::size_t{721}, blocks.size() / 2, blocks.size() - 1, blocks.size()}) {
    SCOPED_TRACE("killed with " + std::to_string(written) + " blocks written");
    // The run starts as the traced one did, so that its operations are numbered alike.
    for (const auto& entry : std::filesystem::directory_iterator(tree.work)) {
      if (entry.path().filename() != "KELVANE.CFG") std::filesystem::remove(entry.path());
    }
    ProcessSpec spec = tree.spec(kInput, KELPAIR_FAULTY_BINARY);
    spec.environment.push_back("KELPAIR_FAULT_AT=" + std::to_string(writes[written]));
    spec.environment.push_back("KELPAIR_FAULT_SIGNAL=SIGKILL");

    const ProcessResult result = runProcess(spec);

    EXPECT_EQ(result.signal, SIGKILL) << result.errors;
    std::string expected;
    for (std::size_t block = 0; block < written; ++block)
      expected += blocks[block];
    const std::string left = fileOrEmpty(report);
    EXPECT_EQ(wholeBlocksProblem(left), "");
    EXPECT_TRUE(left == expected) << left.size() << " bytes, not " << expected.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// Every other signal whose default would end the process takes the same way out.
INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, TerminationSignal,
                         testing::Values(SIGQUIT, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                         SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN,
                                         SIGRTMAX),
                         [](const testing::TestParamInfo<int>& info) {
                           return signalName(info.param);
                         });

// A file-size limit (ulimit -f) is a full disk: the write that meets it fails with 61 "Disk
// full" and the run ends as on a disk that filled at that size, never by SIGXFSZ.
TEST(FileSizeLimit, WhileTheReportIsWrittenIsDiskFullWithTheBlockCutBack) {
  BbsTree tree;
  // One number for 200 records: 19,900 blocks, far more than the limit holds.
  const std::vector<std::string> fields = groupedPhones(200, 1);
  tree.writeUsers(fields);
  tree.configure(kConfiguration);
  expectNormalEnd(tree.run(kInput, KELPAIR_BINARY));
  const std::string full = readFileBytes(tree.workFile("TWINREP.LST"));
  for (const char* name : {"KELVANE.CFG", "TWINREP.LST", "TWINREP.BAK"})
    std::filesystem::remove(tree.workFile(name));
  const long long limit = 100000;
  ProcessSpec spec = tree.spec(kInput, KELPAIR_BINARY);
  spec.fileSizeLimit = limit;

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.signal, 0);
  // The missing configuration took the prompt: the limit is the failure reported.
  expectPromptThenReport(result, 61);
  EXPECT_EQ(trailingFailureReport(result.output).address, "0005:0003");
  const std::string report = readFileBytes(tree.workFile("TWINREP.LST"));
  EXPECT_EQ(wholeBlocksProblem(report), "");
  // Every block that fitted whole, and nothing of the one that met the limit.
  std::string fitted;
  for (const std::string& block : pairBlocks(full)) {
    if (static_cast<long long>(fitted.size() + block.size()) > limit) break;
    fitted += block;
  }
  EXPECT_GT(fitted.size(), 0u);
  EXPECT_TRUE(report == fitted) << report.size() << " bytes, not " << fitted.size();
  // The lists fitted and are whole.
  EXPECT_EQ(readFileBytes(tree.workFile("NUMLIST.LST")), listOf(listedPhones(fields)));
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), listOf(listedPhones(fields)));
}

TEST(FileSizeLimit, WhileTheListsAreWrittenKeepsWhatFittedAsAFullDiskDoes) {
  BbsTree tree;
  tree.configure(kConfiguration);
  const std::vector<std::string> fields = groupedPhones(2000, 2000);
  tree.writeUsers(fields);
  const long long limit = 16 * 1024;
  ProcessSpec spec = tree.spec(kInput, KELPAIR_BINARY);
  spec.fileSizeLimit = limit;

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.signal, 0);
  // The lists' 61 goes to the prompt; the restart meets the user file still open.
  expectPromptThenReport(result, 55);
  EXPECT_EQ(readFileBytes(tree.workFile("KELVANE.CFG")), kConfiguration);
  // Each list holds its first bytes up to the limit; a list is not cut back.
  const std::string list = listOf(listedPhones(fields));
  for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST"}) {
    const std::string written = readFileBytes(tree.workFile(name));
    EXPECT_EQ(static_cast<long long>(written.size()), limit) << name;
    EXPECT_TRUE(list.starts_with(written)) << name;
  }
  EXPECT_FALSE(fileExists(tree.workFile("TWINREP.LST")));
}

}  // namespace
