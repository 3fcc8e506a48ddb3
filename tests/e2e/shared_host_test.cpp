// What a multi-user host adds: files that are not files, links aimed at other files, a
// second run in the same directory, and signals that must end the run wherever it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "support/file_text.h"
#include "support/file_watch.h"

namespace {

constexpr const char* kConfiguration = "C:\\BBS\r\n";
// Typed at the prompt of a run without KELVANE.CFG, then the key for the closing screen:
// the first failure is the prompt's, so the refusal under test is the one reported.
constexpr const char* kTypedDirectory = "C:\\BBS\rk";

void makeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void makeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

void expectReport(const ProcessResult& result, int number, const std::string& address) {
  EXPECT_EQ(result.exitCode, number) << "signal " << result.signal;
  EXPECT_FALSE(hasSanitizerReport(result.errors)) << result.errors;
  ReportLine report = trailingFailureReport(result.output);
  ASSERT_TRUE(report.present) << result.output;
  EXPECT_EQ(report.number, number) << report.message;
  if (!address.empty()) {
    EXPECT_EQ(report.address, address);
  }
}

// Where a file the run opens is a FIFO, a socket or a device (reached through a link), the
// open is refused at once as an access error: nothing blocks, nothing spins.
struct SpecialFileCase {
  const char* name;
  const char* file;  // below the tree's root
  const char* kind;  // "fifo", "socket", or a device the file links to
  bool configured;
  const char* address;  // of the refused open
};

class SpecialFiles : public testing::TestWithParam<SpecialFileCase> {};

TEST_P(SpecialFiles, AreRefusedAtTheOpenWithoutBlocking) {
  const SpecialFileCase& c = GetParam();
  BbsTree tree;
  tree.writeUsers(groupedPhones(40, 10));
  if (c.configured) tree.configure(kConfiguration);
  const std::string path = tree.root / c.file;
  std::filesystem::remove(path);
  const std::string kind = c.kind;
  if (kind == "fifo") {
    makeFifo(path);
  } else if (kind == "socket") {
    makeSocket(path);
  } else {
    makeLink(kind, path);
  }

  ProcessResult result = tree.run(kTypedDirectory, KELPAIR_BINARY);

  expectReport(result, 75, c.address);
  EXPECT_EQ(kindOf(path), kind == "fifo" || kind == "socket" ? kind : "link");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFiles,
    testing::Values(
        // The prompt saves the typed directory: the configuration read was the first failure.
        SpecialFileCase{"ConfigurationFifo", "work/KELVANE.CFG", "fifo", true, "0006:0004"},
        SpecialFileCase{"ConfigurationZero", "work/KELVANE.CFG", "/dev/zero", true, "0006:0004"},
        SpecialFileCase{"ConfigurationFull", "work/KELVANE.CFG", "/dev/full", true, "0006:0004"},
        SpecialFileCase{"UserFileFifo", "bbs/MWORK/USERS.DAT", "fifo", false, "0003:0001"},
        SpecialFileCase{"UserFileSocket", "bbs/MWORK/USERS.DAT", "socket", false, "0003:0001"},
        SpecialFileCase{"UserFileZero", "bbs/MWORK/USERS.DAT", "/dev/zero", false, "0003:0001"},
        // A link where the start moves or deletes: it stays, and the start stops.
        SpecialFileCase{"PhoneListZero", "work/NUMLIST.LST", "/dev/zero", false, "0009:0022"},
        SpecialFileCase{"CheckCopyZero", "work/PAIRSCAN.LST", "/dev/zero", false, "0009:0024"},
        // What the start can neither move nor delete stops it before it changes anything.
        SpecialFileCase{"CheckCopyFifo", "work/PAIRSCAN.LST", "fifo", false, "0009:0024"},
        SpecialFileCase{"ReportFifo", "work/TWINREP.LST", "fifo", false, "0009:0021"}),
    [](const testing::TestParamInfo<SpecialFileCase>& info) {
      return std::string(info.param.name);
    });

// A file the run writes is never written through a link in its place, whether the link
// leads to a file or to nothing yet; files the run only reads are read through links.
struct LinkCase {
  const char* name;
  const char* file;     // in the working directory
  bool targetExists;    // the link leads to a file outside, else to a name not yet there
  const char* address;  // of the refused open
};

class WrittenThroughALink : public testing::TestWithParam<LinkCase> {};

TEST_P(WrittenThroughALink, IsRefusedAndTheTargetIsUntouched) {
  const LinkCase& c = GetParam();
  BbsTree tree;
  tree.writeUsers(groupedPhones(40, 10));
  makeDirectories(tree.root / "outside");
  const std::string target = tree.root / "outside/target";
  const std::string targetBytes = std::string("C:\\NOWHERE\r\n") + '\x1a' + "kept";
  if (c.targetExists) writeFileBytes(target, targetBytes);
  makeLink(target, tree.workFile(c.file));

  ProcessResult result = tree.run(kTypedDirectory, KELPAIR_BINARY);

  expectReport(result, 75, c.address);
  if (c.targetExists) {
    EXPECT_EQ(readFileBytes(target), targetBytes);
  } else {
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WrittenThroughALink,
    testing::Values(
        // Read through the link (C:\NOWHERE is not found), then the prompt's save is refused.
        LinkCase{"Configuration", "KELVANE.CFG", true, "0006:0004"},
        LinkCase{"ConfigurationToNothing", "KELVANE.CFG", false, "0006:0004"},
        // A link where the start moves or deletes a work file: neither followed nor touched,
        // and the start stops.
        LinkCase{"PhoneListToNothing", "NUMLIST.LST", false, "0009:0022"},
        LinkCase{"CheckCopyToNothing", "PAIRSCAN.LST", false, "0009:0024"},
        LinkCase{"ReportToNothing", "TWINREP.LST", false, "0009:0021"},
        LinkCase{"Report", "TWINREP.LST", true, "0009:0021"},
        LinkCase{"PhoneList", "NUMLIST.LST", true, "0009:0022"},
        LinkCase{"StaleWorkFile", "NUMLIST.DTA", true, "0009:0023"},
        LinkCase{"CheckCopy", "PAIRSCAN.LST", true, "0009:0024"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(ReadThroughALink, TheConfigurationAndTheUserFileStillWork) {
  BbsTree tree;
  makeDirectories(tree.root / "elsewhere");
  writeFileBytes(tree.root / "elsewhere/USERS.DAT", userFileWithPhones(groupedPhones(40, 10)));
  makeLink(tree.root / "elsewhere/USERS.DAT", tree.userFile());
  writeFileBytes(tree.root / "elsewhere/KELVANE.CFG", kConfiguration);
  makeLink(tree.root / "elsewhere/KELVANE.CFG", tree.workFile("KELVANE.CFG"));

  ProcessResult result = tree.run("k", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(promptCount(result.output), 0) << result.output;
  EXPECT_TRUE(result.output.ends_with(kClosingEnd)) << result.output;
  // Ten numbers shared by four records each: six pairs apiece.
  EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 60u);
  EXPECT_EQ(kindOf(tree.workFile("KELVANE.CFG")), "link");
}

ProcessResult runCheck(const BbsTree& tree) {
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.arguments = {"--check"};
  return runProcess(spec);
}

// Log rotation, editors and archives leave names whose 8.3 forms are the run's own files. A
// file is found by its whole name only: none of them is read, moved, deleted or written,
// and a report kept under such a name is safe from the next run.
TEST(ExactNames, LookAlikesOfTheRunsFilesAreLeftAlone) {
  BbsTree tree;
  tree.writeUsers(groupedPhones(40, 10));
  const std::vector<std::string> lookAlikes = {
      "kelvane.cfg.orig", "TWINREP.LST.1",     "twinrep.lst.2.gz", "pairscan.lst.orig",
      "NUMLIST.LST.mine", "numlist.dta-notes", "TWINREP.BAK.old",  "numlist.bak~"};
  for (const std::string& name : lookAlikes) {
    writeFileBytes(tree.workFile(name), name == "kelvane.cfg.orig" ? "C:\\NOWHERE\r\n" : name);
  }
  writeFileBytes(tree.workFile("TWINREP.BAK"), "the previous backup");

  const ProcessResult checked = runCheck(tree);
  EXPECT_EQ(checked.exitCode, 1);
  for (const char* line :
       {"configuration exists: no", "TWINREP.LST: absent; a run writes it when it finds a pair",
        "NUMLIST.LST: absent; a run writes it and deletes it after the final key",
        "PAIRSCAN.LST: absent; a run writes it and deletes it after the final key",
        "NUMLIST.BAK: absent", "NUMLIST.DTA: absent"}) {
    EXPECT_TRUE(hasLine(checked.output, line)) << line << "\n" << checked.output;
  }

  // No KELVANE.CFG: the prompt asks, and the typed directory is saved as KELVANE.CFG.
  ProcessResult result = tree.run(kTypedDirectory, KELPAIR_BINARY);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(promptCount(result.output), 1);
  EXPECT_TRUE(result.output.ends_with(kClosingEnd)) << result.output;
  for (const std::string& name : lookAlikes) {
    EXPECT_EQ(readFileBytes(tree.workFile(name)),
              name == "kelvane.cfg.orig" ? "C:\\NOWHERE\r\n" : name)
        << name;
  }
  EXPECT_EQ(readFileBytes(tree.workFile("KELVANE.CFG")), kConfiguration);
  EXPECT_EQ(readFileBytes(tree.workFile("TWINREP.BAK")), "the previous backup");
  EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 60u);
  EXPECT_FALSE(fileExists(tree.workFile("NUMLIST.LST")));
  EXPECT_FALSE(fileExists(tree.workFile("PAIRSCAN.LST")));

  // The report kept as TWINREP.LST.june: the next run has no report to move aside.
  ASSERT_EQ(
      ::rename(tree.workFile("TWINREP.LST").c_str(), tree.workFile("TWINREP.LST.june").c_str()), 0);
  const std::string kept = readFileBytes(tree.workFile("TWINREP.LST.june"));
  result = tree.run("k", KELPAIR_BINARY);
  EXPECT_TRUE(result.output.ends_with(kClosingEnd)) << result.output;
  EXPECT_EQ(readFileBytes(tree.workFile("TWINREP.LST.june")), kept);
  EXPECT_EQ(readFileBytes(tree.workFile("TWINREP.BAK")), "the previous backup");
  EXPECT_EQ(readFileBytes(tree.workFile("TWINREP.LST")), kept);
}

// A user file that is missing is created empty, whatever stands beside it under a longer name.
TEST(ExactNames, AMissingUserFileIsNotALookAlike) {
  BbsTree tree;
  tree.configure(kConfiguration);
  const std::string lookAlike = tree.bbs + "/MWORK/USERS.DAT.1";
  writeFileBytes(lookAlike, userFileWithPhones(groupedPhones(40, 10)));

  ProcessResult result = tree.run("k", KELPAIR_BINARY);

  EXPECT_TRUE(result.output.ends_with(kClosingEnd)) << result.output;
  EXPECT_EQ(readFileBytes(tree.userFile()), "");
  EXPECT_EQ(readFileBytes(lookAlike), userFileWithPhones(groupedPhones(40, 10)));
  EXPECT_FALSE(fileExists(tree.workFile("TWINREP.LST")));
}

// A directory on the way may be its 8.3 form only when one entry alone has that form: of
// two alike it is neither, a run meets 76, and the check names both.
TEST(ExactNames, TwoDirectoriesOfOneDosFormAreNeither) {
  BbsTree tree;
  for (const auto& [name, groups] : {std::pair{"bbs-archive-old", 10}, {"bbs-archive-new", 20}}) {
    makeDirectories(tree.root / name + "/MWORK");
    writeFileBytes(tree.root / name + "/MWORK/USERS.DAT",
                   userFileWithPhones(groupedPhones(40, groups)));
  }
  // Cut to BBS-ARCH.IVE-, the DOS form of both, and the whole name of neither.
  tree.configure("C:\\BBS-ARCHIVE-X\r\n");

  const ProcessResult checked = runCheck(tree);
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_TRUE(hasLine(checked.output, "failure: 76 Path not found")) << checked.output;
  EXPECT_TRUE(hasLine(checked.output, "same DOS name: " + tree.root / "bbs-archive-new" + " and " +
                                          tree.root / "bbs-archive-old"))
      << checked.output;

  // The prompt takes the 76; the name typed in full finds its own directory.
  ProcessResult result = tree.run("C:\\BBS-ARCHIVE-NEW\rk", KELPAIR_BINARY);
  EXPECT_EQ(promptCount(result.output), 1) << result.output;
  EXPECT_TRUE(result.output.ends_with(kClosingEnd)) << result.output;
  // Twenty numbers shared by two records each.
  EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 20u);
}

// The run works relative to its working directory, held open from the start: one it cannot
// open is the start's failure, reported before the screen is cleared, with nothing touched.
TEST(WorkDirectoryHeld, OneTheRunCannotOpenEndsItAtTheStart) {
  // Root reads any directory: as root the run is another user's.
  const bool asRoot = ::geteuid() == 0;
  BbsTree tree(asRoot ? Reach::AllUsers : Reach::Owner);
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(40, 10));
  writeFileBytes(tree.workFile("TWINREP.LST"), "old report");
  ProcessSpec spec = tree.spec("k", KELPAIR_BINARY);
  if (asRoot) {
    spec.program = copyProgram(KELPAIR_BINARY, tree.root.path);
    spec.runAsUser = kNobody;
  }
  const auto before = treeSnapshot(tree.root.path);
  // Written and searched, but not read: the directory cannot be opened.
  ASSERT_EQ(::chmod(tree.work.c_str(), 0333), 0);

  ProcessResult result = runProcess(spec);

  ASSERT_EQ(::chmod(tree.work.c_str(), 0755), 0);
  expectReport(result, 75, "0009:0020");
  EXPECT_EQ(result.output,
            "\r\nPath/File access error in line No line number in module KELPAIR  at address "
            "0009:0020\r\n");
  EXPECT_EQ(changesOutside(before, treeSnapshot(tree.root.path), {}), std::vector<std::string>{});
}

// The working directory is held from the start: moved away and replaced by a link, or its
// parent swapped for another, while the run waits at the prompt, it still gets every file
// the run writes, and the name it had gets none.
struct SwapCase {
  const char* name;
  bool parentSwapped;  // else the directory itself is moved and a link put in its place
};

class WorkDirectorySwapped : public testing::TestWithParam<SwapCase> {};

TEST_P(WorkDirectorySwapped, TheRunWritesWhereItStarted) {
  BbsTree tree;
  tree.writeUsers(groupedPhones(40, 10));
  const std::string parent = tree.root / "parent";
  const std::string started = parent + "/work";
  makeDirectories(started);
  makeDirectories(tree.root / "elsewhere");
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.directory = started;
  RunningProcess run = startProcess(spec);
  ASSERT_TRUE(readProcessUntil(run, kPromptText).ends_with(kPromptText))
      << "the run did not reach the prompt";

  std::string held;
  if (GetParam().parentSwapped) {
    held = tree.root / "parent.old/work";
    ASSERT_EQ(::rename(parent.c_str(), (tree.root / "parent.old").c_str()), 0);
    makeDirectories(started);
  } else {
    held = tree.root / "moved";
    ASSERT_EQ(::rename(started.c_str(), held.c_str()), 0);
    makeLink(tree.root / "elsewhere", started);
  }
  const ProcessResult ended = finishProcess(run, "C:\\BBS\rk");

  EXPECT_EQ(ended.exitCode, 0) << ended.output;
  EXPECT_EQ(readFileBytes(held + "/KELVANE.CFG"), kConfiguration);
  EXPECT_EQ(pairBlocks(readFileBytes(held + "/TWINREP.LST")).size(), 60u);
  EXPECT_FALSE(fileExists(held + "/NUMLIST.LST"));
  for (const char* name : {"KELVANE.CFG", "TWINREP.LST", "NUMLIST.LST", "PAIRSCAN.LST"}) {
    EXPECT_FALSE(fileExists(tree.root / "elsewhere/" + name)) << name;
    EXPECT_FALSE(fileExists(started + "/" + name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Swaps, WorkDirectorySwapped,
                         testing::Values(SwapCase{"MovedAndLinked", false},
                                         SwapCase{"ParentSwapped", true}),
                         [](const testing::TestParamInfo<SwapCase>& info) {
                           return std::string(info.param.name);
                         });

// A link at a backup's name is neither followed nor moved into nor replaced: the move is
// refused, the work file is still there, and the start stops before anything is written.
struct BackupLinkCase {
  const char* name;
  const char* moved;   // the work file the start moves
  const char* backup;  // its backup's name, where the link stands
  bool toDirectory;    // the link leads to a directory, else to a file
  const char* address;
};

class LinkAtABackup : public testing::TestWithParam<BackupLinkCase> {};

TEST_P(LinkAtABackup, IsNotFollowedAndStopsTheStart) {
  const BackupLinkCase& c = GetParam();
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(40, 10));
  makeDirectories(tree.root / "outside");
  // What a move into the link's directory would replace.
  writeFileBytes(tree.root / "outside/" + c.moved, "theirs");
  writeFileBytes(tree.root / "outside/victim", "theirs too");
  writeFileBytes(tree.workFile(c.moved), "the earlier run's");
  makeLink(c.toDirectory ? tree.root / "outside" : tree.root / "outside/victim",
           tree.workFile(c.backup));
  const auto outside = treeSnapshot(tree.root / "outside");
  const ProcessResult checked = runCheck(tree);
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_TRUE(hasLine(checked.output, std::string(c.backup) + ": present, a symbolic link"))
      << checked.output;
  EXPECT_TRUE(hasLine(checked.output, "failure: 75 Path/File access error")) << checked.output;

  ProcessResult result = tree.run("k", KELPAIR_BINARY);

  expectReport(result, 75, c.address);
  EXPECT_EQ(result.output, failureReportOutput("Path/File access error", c.address));
  EXPECT_NE(result.errors.find(std::string("moving aside C:\\WORK\\") + c.moved), std::string::npos)
      << result.errors;
  EXPECT_EQ(readFileBytes(tree.workFile(c.moved)), "the earlier run's");
  EXPECT_EQ(kindOf(tree.workFile(c.backup)), "link");
  EXPECT_TRUE(treeSnapshot(tree.root / "outside") == outside);
}

INSTANTIATE_TEST_SUITE_P(Backups, LinkAtABackup,
                         testing::Values(BackupLinkCase{"ReportIntoADirectory", "TWINREP.LST",
                                                        "TWINREP.BAK", true, "0009:0021"},
                                         BackupLinkCase{"ReportOverAFile", "TWINREP.LST",
                                                        "TWINREP.BAK", false, "0009:0021"},
                                         BackupLinkCase{"PhoneListIntoADirectory", "NUMLIST.LST",
                                                        "NUMLIST.BAK", true, "0009:0022"}),
                         [](const testing::TestParamInfo<BackupLinkCase>& info) {
                           return std::string(info.param.name);
                         });

// A file with a second name (a hard link) may be another user's: the start neither moves
// nor deletes it nor moves over it, and stops; nothing is written to it.
struct HardLinkCase {
  const char* name;
  const char* file;     // in the working directory, a second name of a file outside
  const char* address;  // of the start line that leaves it
  const char* moved;    // a work file the start moves over it, when it is a backup
};

class HardLinkAtTheStart : public testing::TestWithParam<HardLinkCase> {};

TEST_P(HardLinkAtTheStart, IsLeftAloneAndStopsTheStart) {
  const HardLinkCase& c = GetParam();
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(40, 10));
  makeDirectories(tree.root / "outside");
  writeFileBytes(tree.root / "outside/theirs", "theirs", 0600);
  ASSERT_EQ(::link((tree.root / "outside/theirs").c_str(), tree.workFile(c.file).c_str()), 0);
  if (*c.moved != '\0') writeFileBytes(tree.workFile(c.moved), "the earlier run's");
  const ProcessResult checked = runCheck(tree);
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_TRUE(hasLine(checked.output,
                      std::string(c.file) + ": present, a file with another name (a hard link)"))
      << checked.output;
  EXPECT_TRUE(checkLine(checked.output, "when run").ends_with("(exit status 75)"))
      << checked.output;

  ProcessResult result = tree.run("k", KELPAIR_BINARY);

  expectReport(result, 75, c.address);
  EXPECT_EQ(result.output, failureReportOutput("Path/File access error", c.address));
  EXPECT_NE(result.errors.find("a hard link"), std::string::npos) << result.errors;
  EXPECT_EQ(readFileBytes(tree.workFile(c.file)), "theirs");
  EXPECT_EQ(readFileBytes(tree.root / "outside/theirs"), "theirs");
}

INSTANTIATE_TEST_SUITE_P(
    Files, HardLinkAtTheStart,
    testing::Values(HardLinkCase{"Report", "TWINREP.LST", "0009:0021", ""},
                    HardLinkCase{"PhoneList", "NUMLIST.LST", "0009:0022", ""},
                    HardLinkCase{"StaleWorkFile", "NUMLIST.DTA", "0009:0023", ""},
                    HardLinkCase{"CheckCopy", "PAIRSCAN.LST", "0009:0024", ""},
                    HardLinkCase{"ReportBackup", "TWINREP.BAK", "0009:0021", "TWINREP.LST"}),
    [](const testing::TestParamInfo<HardLinkCase>& info) { return std::string(info.param.name); });

// A second name of another file put where the run writes, after the start: refused at the
// open, before a byte is written to it.
struct WrittenHardLinkCase {
  const char* name;
  const char* file;
  const char* address;
};

class HardLinkWhereTheRunWrites : public testing::TestWithParam<WrittenHardLinkCase> {};

TEST_P(HardLinkWhereTheRunWrites, IsRefusedAtTheOpen) {
  const WrittenHardLinkCase& c = GetParam();
  BbsTree tree;
  tree.writeUsers(groupedPhones(40, 10));
  makeDirectories(tree.root / "outside");
  const std::string theirs = tree.root / "outside/theirs";
  writeFileBytes(theirs, "C:\\NOWHERE\r\n", 0600);
  RunningProcess run = startProcess(tree.spec("", KELPAIR_BINARY));
  // No KELVANE.CFG: the run waits at the prompt, its start done.
  ASSERT_TRUE(readProcessUntil(run, kPromptText).ends_with(kPromptText));
  ASSERT_EQ(::link(theirs.c_str(), tree.workFile(c.file).c_str()), 0);
  const ProcessResult ended = finishProcess(run, "C:\\BBS\rk");

  EXPECT_EQ(ended.exitCode, 75);
  const ReportLine report = trailingFailureReport(ended.output);
  EXPECT_EQ(report.number, 75);
  EXPECT_EQ(report.address, c.address);
  EXPECT_EQ(readFileBytes(theirs), "C:\\NOWHERE\r\n");
}

INSTANTIATE_TEST_SUITE_P(Files, HardLinkWhereTheRunWrites,
                         testing::Values(
                             // The prompt's save is the restart's first step.
                             WrittenHardLinkCase{"Configuration", "KELVANE.CFG", "0006:0004"},
                             WrittenHardLinkCase{"PhoneList", "NUMLIST.LST", "0003:0004"},
                             WrittenHardLinkCase{"CheckCopy", "PAIRSCAN.LST", "0003:0004"},
                             WrittenHardLinkCase{"Report", "TWINREP.LST", "0005:0001"}),
                         [](const testing::TestParamInfo<WrittenHardLinkCase>& info) {
                           return std::string(info.param.name);
                         });

mode_t modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The lists and the report copy every user's phone number: they get no permission bit
// that the user file lacks (and none the umask takes away). KELVANE.CFG holds none.
class PhoneFileModes : public testing::TestWithParam<mode_t> {};

// Under the umask as well: 0666 less the umask less what the user file lacks.
TEST(PhoneFileModesUnderAUmask, LoseTheUmasksBitsToo) {
  BbsTree tree;
  tree.writeUsers(groupedPhones(40, 10));
  ASSERT_EQ(::chmod(tree.userFile().c_str(), 0640), 0);
  const mode_t umaskOfTheTest = ::umask(027);
  ProcessResult result = tree.run("C:\\BBS\r", KELPAIR_BINARY);
  ::umask(umaskOfTheTest);
  ASSERT_NE(result.output.find(kClosingEnd), std::string::npos) << result.output;
  EXPECT_EQ(modeOf(tree.workFile("TWINREP.LST")), 0640u);
  EXPECT_EQ(modeOf(tree.workFile("NUMLIST.LST")), 0640u);
  EXPECT_EQ(modeOf(tree.workFile("KELVANE.CFG")), 0640u);
}

TEST_P(PhoneFileModes, HaveNoBitTheUserFileLacks) {
  BbsTree tree;
  tree.writeUsers(groupedPhones(40, 10));
  ASSERT_EQ(::chmod(tree.userFile().c_str(), GetParam()), 0);

  // Standard input runs out at the closing screen: the lists stay for a look. No umask
  // takes a bit away, so that only the user file's mode can.
  const mode_t umaskOfTheTest = ::umask(0);
  ProcessResult result = tree.run("C:\\BBS\r", KELPAIR_BINARY);
  ::umask(umaskOfTheTest);

  ASSERT_NE(result.output.find(kClosingEnd), std::string::npos) << result.output;
  for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST", "TWINREP.LST"}) {
    EXPECT_EQ(modeOf(tree.workFile(name)), 0666 & GetParam()) << name;
  }
  EXPECT_EQ(modeOf(tree.workFile("KELVANE.CFG")), 0666u);
}

INSTANTIATE_TEST_SUITE_P(UserFileModes, PhoneFileModes,
                         testing::Values(0600, 0640, 0644, 0440, 0604),
                         [](const testing::TestParamInfo<mode_t>& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Mode%04o",
                                         static_cast<unsigned>(info.param));
                           return std::string(name);
                         });

// In a sticky directory that others write to, another user's work file cannot be moved or
// deleted by this run. The start that did not take effect stops the run: it neither reads
// planted lists back as its own nor appends to an old report, and writes nothing.
struct PlantedCase {
  const char* name;
  const char* file;
  const char* address;
};

class PlantedInAStickyDirectory : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedInAStickyDirectory, StopsTheRunAtItsStart) {
  const PlantedCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  BbsTree tree(Reach::AllUsers);
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(40, 10));
  ASSERT_EQ(::chmod(tree.work.c_str(), 01777), 0);
  // Forged entries that all share one number, writable by everyone.
  std::string forged;
  for (int k = 1; k <= 100; ++k)
    forged += "555-0000000   , " + std::to_string(k) + " \r\n";
  writeFileBytes(tree.workFile(c.file), forged, 0666);
  ProcessSpec spec = tree.spec("k", KELPAIR_BINARY);
  spec.program = copyProgram(KELPAIR_BINARY, tree.root.path);
  spec.runAsUser = kNobody;

  ProcessResult result = runProcess(spec);

  expectReport(result, 75, c.address);
  EXPECT_EQ(result.output, failureReportOutput("Path/File access error", c.address));
  EXPECT_NE(result.errors.find(std::string("C:\\WORK\\") + c.file), std::string::npos)
      << result.errors;
  // Foreseen before any line took effect.
  EXPECT_NE(result.errors.find("still be there after IF EXIST"), std::string::npos)
      << result.errors;
  EXPECT_EQ(readFileBytes(tree.workFile(c.file)), forged);
  for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST", "TWINREP.LST"}) {
    if (std::string(name) != c.file) {
      EXPECT_FALSE(fileExists(tree.workFile(name))) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PlantedInAStickyDirectory,
                         testing::Values(PlantedCase{"Report", "TWINREP.LST", "0009:0021"},
                                         PlantedCase{"PhoneList", "NUMLIST.LST", "0009:0022"},
                                         PlantedCase{"StaleWorkFile", "NUMLIST.DTA", "0009:0023"},
                                         PlantedCase{"CheckCopy", "PAIRSCAN.LST", "0009:0024"}),
                         [](const testing::TestParamInfo<PlantedCase>& info) {
                           return std::string(info.param.name);
                         });

// The end relies on nothing, but a work file its housekeeping leaves is said on standard
// error: here the check copy replaced by a link while the run waits for its final key.
TEST(EndHousekeeping, AWorkFileItLeavesIsSaidOnStandardError) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(40, 10));
  makeDirectories(tree.root / "outside");
  writeFileBytes(tree.root / "outside/theirs", "theirs");
  const std::string errors = tree.root / "errors.out";
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.errorFile = errors;
  RunningProcess run = startProcess(spec);
  ASSERT_TRUE(readProcessUntil(run, kClosingEnd).ends_with(kClosingEnd));
  ASSERT_EQ(::unlink(tree.workFile("PAIRSCAN.LST").c_str()), 0);
  makeLink(tree.root / "outside/theirs", tree.workFile("PAIRSCAN.LST"));
  const ProcessResult ended = finishProcess(run, "k");

  EXPECT_EQ(ended.exitCode, 0);
  EXPECT_EQ(readFileBytes(errors),
            "kelpair: housekeeping did not take effect: IF EXIST PAIRSCAN.LST DEL PAIRSCAN.LST: "
            "deleting C:\\WORK\\PAIRSCAN.LST (" +
                tree.workFile("PAIRSCAN.LST") + "): is a symbolic link\n");
  EXPECT_EQ(kindOf(tree.workFile("PAIRSCAN.LST")), "link");
  EXPECT_EQ(readFileBytes(tree.root / "outside/theirs"), "theirs");
  EXPECT_FALSE(fileExists(tree.workFile("NUMLIST.LST")));
}

// A user file longer than a DOS file length holds (2 GiB and more, over 8,388,607 records)
// is refused at its open, never read in part as if it were the whole; --check says why.
// The file is sparse: its records are holes that take no room on the disk.
class TooLongUserFile : public testing::TestWithParam<long long> {};

TEST_P(TooLongUserFile, IsRefusedAtItsOpen) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(40, 10));
  ASSERT_EQ(::truncate(tree.userFile().c_str(), GetParam()), 0);

  const ProcessResult checked = runCheck(tree);
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_TRUE(hasLine(checked.output, "user file bytes: " + std::to_string(GetParam())))
      << checked.output;
  EXPECT_TRUE(hasLine(checked.output,
                      "user records: more than 8,388,607, the most a user file "
                      "holds"))
      << checked.output;
  EXPECT_TRUE(hasLine(checked.output, "failure: 75 Path/File access error")) << checked.output;

  // The prompt takes the first refusal; the same file is refused again after it.
  ProcessResult result = tree.run(kTypedDirectory, KELPAIR_BINARY);

  expectReport(result, 75, "0003:0001");
  EXPECT_EQ(promptCount(result.output), 1);
  EXPECT_EQ(result.output.find("Total User Records"), std::string::npos);
  EXPECT_NE(result.errors.find("more than the 8,388,607 records a user file holds"),
            std::string::npos)
      << result.errors;
  for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST", "TWINREP.LST"}) {
    EXPECT_FALSE(fileExists(tree.workFile(name))) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, TooLongUserFile,
                         testing::Values(1LL << 31, (1LL << 31) + 256 * 40, 5LL << 30),
                         [](const testing::TestParamInfo<long long>& info) {
                           return "Bytes" + std::to_string(info.param);
                         });

// A second run in a directory that a run is using leaves everything as it is.
TEST(OneRunPerDirectory, ASecondRunBesideOneAtTheClosingScreenTouchesNothing) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(40, 10));
  RunningProcess first = startProcess(tree.spec("", KELPAIR_BINARY));
  ASSERT_TRUE(readProcessUntil(first, kClosingEnd).ends_with(kClosingEnd))
      << "the first run did not reach its closing screen";
  const auto before = treeSnapshot(tree.root.path);

  ProcessResult second = tree.run("k", KELPAIR_BINARY);

  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(second.errors, "kelpair: another run is using the directory " +
                               std::filesystem::canonical(tree.work).string() + "\n");
  EXPECT_EQ(changesOutside(before, treeSnapshot(tree.root.path), {}), std::vector<std::string>{});
  ProcessSpec check = tree.spec("", KELPAIR_BINARY);
  check.arguments = {"--check"};
  const ProcessResult checked = runProcess(check);
  EXPECT_NE(checked.output.find("\nanother run: using this directory now"), std::string::npos)
      << checked.output;

  EXPECT_EQ(finishProcess(first, "k").exitCode, 0)
      << "the first run did not end normally after its key";
  EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 60u);
}

TEST(OneRunPerDirectory, OfTwoRunsStartedTogetherOneRunsAndTheOtherStops) {
  BbsTree tree;
  tree.configure(kConfiguration);
  // Long enough that the two runs overlap: 100,000 records, two to a number.
  tree.writeUsers(groupedPhones(100000, 50000));
  ProcessResult results[2];
  std::thread other([&] { results[1] = tree.run("k", KELPAIR_BINARY); });
  results[0] = tree.run("k", KELPAIR_BINARY);
  other.join();

  const int stopped = results[0].exitCode == 1 ? 0 : 1;
  EXPECT_EQ(results[stopped].exitCode, 1);
  EXPECT_NE(results[stopped].errors.find("another run is using the directory"), std::string::npos);
  EXPECT_EQ(results[stopped].output, "");
  EXPECT_EQ(results[1 - stopped].exitCode, 0);
  EXPECT_TRUE(results[1 - stopped].output.ends_with(kClosingEnd));
  const std::string report = readFileBytes(tree.workFile("TWINREP.LST"));
  EXPECT_EQ(wholeBlocksProblem(report), "");
  EXPECT_EQ(pairBlocks(report).size(), 50000u);
  EXPECT_FALSE(fileExists(tree.workFile("TWINREP.BAK")));
}

// The report replaced by a link while the run writes it: no later block goes through it.
TEST(ReportReplacedByALink, MidRunSendsNothingIntoTheLinksTarget) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(4000, 40));
  makeDirectories(tree.root / "outside");
  const std::string victim = tree.root / "outside/victim";
  const std::string victimBytes = std::string("keep this\r\n") + '\x1a' + " and this";
  writeFileBytes(victim, victimBytes);
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.outputFile = "/dev/null";
  RunningProcess run = startProcess(spec);
  const std::string report = tree.workFile("TWINREP.LST");
  ASSERT_TRUE(waitForFileSize(report, 64 * 1024 + 1, 60));

  stopWhile(run.pid, [&] {
    ASSERT_EQ(::rename(report.c_str(), (tree.root / "outside/moved").c_str()), 0);
    makeLink(victim, report);
  });
  // Without input the run ends at its closing screen, or after the prompt a refusal brings.
  const ProcessResult ended = waitForEnd(run, 60);

  EXPECT_EQ(ended.exitCode, 0) << "signal " << ended.signal;
  EXPECT_TRUE(readFileBytes(victim) == victimBytes) << "the link's target was written";
  EXPECT_EQ(kindOf(report), "link");
}

// A terminating signal ends the run within moments wherever it is, and the files hold
// what was written up to then, in whole lines and blocks.
struct Moment {
  const char* name;
  int signal;
};

class SignalWherever : public testing::TestWithParam<Moment> {};

// One number shared by 20,000 records: the first entry alone has 19,999 pairs, the second
// 19,998. The first entry's pass reads the check copy, whose reads take a signal too; the
// later entries' pairs come from the index, and the signal comes while they are written.
// The run is stopped to send it, so that its place is known: it must end at the next block.
TEST_P(SignalWherever, InsideTheReportOfOneBigGroup) {
  BbsTree tree;
  tree.configure(kConfiguration);
  const std::vector<std::string> fields = groupedPhones(20000, 1);
  tree.writeUsers(fields);
  const auto firstEntry =
      static_cast<long long>(entryBlocks(listedPhone(fields[0]), 1, 20000).size());
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.outputFile = "/dev/null";
  RunningProcess run = startProcess(spec);
  const std::string report = tree.workFile("TWINREP.LST");
  ASSERT_TRUE(waitForFileSize(report, firstEntry + 100 * 1024, 60));

  std::size_t written = 0;
  stopWhile(run.pid, [&] {
    written = pairBlocks(readFileBytes(report)).size();
    ::kill(run.pid, GetParam().signal);
  });
  const ProcessResult ended = waitForEnd(run, kHangSeconds);

  EXPECT_EQ(ended.signal, GetParam().signal) << "exit code " << ended.exitCode;
  const std::string left = readFileBytes(report);
  EXPECT_EQ(wholeBlocksProblem(left), "");
  // At most the block it was writing when stopped, then the signal is taken.
  EXPECT_LE(pairBlocks(left).size(), written + 1) << "blocks when the signal came: " << written;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWherever,
                         testing::Values(Moment{"Term", SIGTERM}, Moment{"Hangup", SIGHUP},
                                         Moment{"Quit", SIGQUIT}, Moment{"Interrupt", SIGINT}),
                         [](const testing::TestParamInfo<Moment>& info) {
                           return std::string(info.param.name);
                         });

// Standard output is a pipe that nobody reads: the run blocks in its write.
TEST(SignalInsideABlockingCall, AnOutputNobodyReadsDoesNotHoldTheRun) {
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(groupedPhones(100000, 100000));
  RunningProcess run = startProcess(tree.spec("", KELPAIR_BINARY));
  // The stream's writes are of 64 KiB and more, a page fills the pipe: from its first byte
  // on, the run is inside a write that cannot finish.
  ASSERT_GT(::fcntl(run.output, F_SETPIPE_SZ, 4096), 0);
  pollfd written{run.output, POLLIN, 0};
  ASSERT_EQ(::poll(&written, 1, 60 * 1000), 1) << "the run wrote nothing";

  ::kill(run.pid, SIGTERM);
  const ProcessResult ended = waitForEnd(run, kHangSeconds);

  EXPECT_EQ(ended.signal, SIGTERM) << "exit code " << ended.exitCode;
  const std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  EXPECT_TRUE(list.empty() || list.ends_with("\r\n"));
}

// KELVANE.CFG is 256 GiB (all holes) without a comma or a line end: its one item would be
// read to its end, which takes far longer than a run may go on after a signal.
TEST(SignalInsideALongRead, AnEndlessConfigurationItemDoesNotHoldTheRun) {
  BbsTree tree;
  const std::string configuration = tree.workFile("KELVANE.CFG");
  writeFileBytes(configuration, "C:\\BBS");
  ASSERT_EQ(::truncate(configuration.c_str(), 256LL << 30), 0);
  FileWatch read(configuration, IN_ACCESS);
  RunningProcess run = startProcess(tree.spec("", KELPAIR_BINARY));
  ASSERT_TRUE(waitForEvent(read, 60 * 1000)) << "the configuration was not read";

  ::kill(run.pid, SIGTERM);
  const ProcessResult ended = finishProcess(run, "", kHangSeconds);

  EXPECT_EQ(ended.signal, SIGTERM) << "exit code " << ended.exitCode;
  // What the stream held went out on the way out: the banner, and not yet the progress
  // frame that follows the configuration, so the signal came inside its read.
  const std::string& shown = ended.output;
  EXPECT_NE(shown.find("TriBBS"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Total User Records"), std::string::npos) << shown;
}

}  // namespace

namespace {

// Memory that runs out is failure 7, reported by the trap like any other failure, with
// the channels closed: no abort, no lost text.
TEST(OutOfMemory, IsAFailureOfTheRunNotACrash) {
  BbsTree tree;
  tree.writeUsers(groupedPhones(50, 50));
  auto runUnder = [&](long long bytes) {
    ProcessSpec spec = tree.spec(kTypedDirectory, KELPAIR_BINARY);
    spec.program = KELPAIR_PLAIN_BINARY;
    spec.addressSpaceLimit = bytes;
    for (const char* name : {"KELVANE.CFG", "TWINREP.LST", "TWINREP.BAK", "NUMLIST.BAK"})
      std::filesystem::remove(tree.workFile(name));
    return runProcess(spec);
  };
  // What the program needs to start and run a small file differs between builds.
  long long enough = 0;
  for (long long megabytes = 2; megabytes <= 128 && enough == 0; ++megabytes) {
    if (runUnder(megabytes << 20).output.ends_with(kClosingEnd)) enough = megabytes << 20;
  }
  ASSERT_GT(enough, 0) << "no limit up to 128 MiB lets a small run end normally";

  // 250,000 distinct numbers need several more MiB for the search's index than that.
  const int records = 250000;
  tree.writeUsers(groupedPhones(records, records));
  ProcessResult result = runUnder(enough + (4 << 20));

  expectReport(result, 7, "");
  EXPECT_EQ(trailingFailureReport(result.output).message, "Out of memory");
  EXPECT_EQ(result.output.find("Press <ANY KEY>"), std::string::npos);
  // The lists were closed by the way out: every line reached the files.
  const std::string list = readFileBytes(tree.workFile("NUMLIST.LST"));
  EXPECT_TRUE(list.ends_with(", " + std::to_string(records) + " \r\n"));
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")), list);
}

}  // namespace
