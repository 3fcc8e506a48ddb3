// The crontab line of README.md, taken from it as written and run as cron runs a job: an
// environment of cron's few variables alone, no terminal, standard input at its end, and
// what it writes to standard output and standard error the mail. Only the work directory
// and the program's path are put in for the README's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "support/file_watch.h"

namespace {

constexpr std::string_view kReadmeDirectory = "/srv/bbs/kelpair";
constexpr std::string_view kReadmeProgram = "/usr/bin/kelpair";

// The command of the first crontab line in README's section on cron, after its five time
// fields; "" when there is none.
std::string readmeCronCommand() {
  std::istringstream readme(readFileBytes(std::string(KELPAIR_SOURCE_DIR) + "/README.md"));
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) inSection = line == "## Running from cron";
    if (!inSection) continue;
    std::istringstream fields(line);
    std::string minute, hour, day, month, weekday;
    if (!(fields >> minute >> hour >> day >> month >> weekday) || weekday != "*") continue;
    std::string command;
    std::getline(fields, command);
    return command.substr(command.find_first_not_of(' '));
  }
  return "";
}

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The README's line for this tree's work directory and this build's program.
std::string cronCommand(const BbsTree& tree) {
  std::string command = readmeCronCommand();
  EXPECT_NE(command.find(kReadmeDirectory), std::string::npos) << command;
  EXPECT_NE(command.find(kReadmeProgram), std::string::npos) << command;
  replaceAll(command, kReadmeDirectory, tree.work);
  replaceAll(command, kReadmeProgram, KELPAIR_BINARY);
  return command;
}

// What cron gives a job: its shell, its PATH and the user's home, nothing of this process.
ProcessSpec cronJob(const BbsTree& tree, const std::string& command) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", command};
  spec.directory = tree.root / "home";
  spec.environment = {"SHELL=/bin/sh", "PATH=/usr/bin:/bin", "HOME=" + (tree.root / "home"),
                      "LOGNAME=root"};
  return spec;
}

// A BBS named by its host path, as a sysop writes KELVANE.CFG for cron: no drive map.
void prepareBoard(const BbsTree& tree, const std::vector<std::string>& phones) {
  makeDirectories(tree.root / "home");
  tree.configure(tree.bbs + "\r\n");
  tree.writeUsers(phones);
}

// The manual page gives the same line, whole on one line as cron takes it.
TEST(CronRecipe, TheManualPageHasTheReadmeLine) {
  const std::string command = readmeCronCommand();
  ASSERT_NE(command, "");
  const std::string page = readFileBytes(std::string(KELPAIR_SOURCE_DIR) + "/doc/kelpair.1.in");
  EXPECT_NE(page.find("\n17 3 * * *  " + command + "\n"), std::string::npos) << command;
}

TEST(CronRecipe, AGoodRunMailsNothing) {
  BbsTree tree;
  prepareBoard(tree, groupedPhones(30, 10));

  ProcessResult job = runProcess(cronJob(tree, cronCommand(tree)));

  EXPECT_EQ(job.exitCode, 0) << job.errors;
  EXPECT_EQ(job.output + job.errors, "");
  EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 30u);
  EXPECT_FALSE(fileExists(tree.workFile("NUMLIST.LST")));
}

// The work directory's file system is full: the failure reaches the mail, and the status is
// the full disk's.
TEST(CronRecipe, AFullWorkDirectoryMailsTheFailure) {
  if (std::string why = privateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  BbsTree tree;
  TestMounts mounts;
  ASSERT_EQ(mountTmpfs(mounts, tree.work, "size=16k"), "");
  prepareBoard(tree, groupedPhones(2000, 2000));

  ProcessResult job = runProcess(cronJob(tree, cronCommand(tree)));

  EXPECT_EQ(job.exitCode, 61) << job.errors;
  EXPECT_EQ(job.output, "");
  std::vector<ErrorLine> lines;
  ASSERT_EQ(errorLinesProblem(job.errors, lines), "") << job.errors;
  const std::vector<ErrorLine> failures = failureLines(lines);
  ASSERT_FALSE(failures.empty()) << job.errors;
  EXPECT_EQ(failures.front().number, 61) << job.errors;
}

// A second night's run starts while the first still works: it mails that the directory is
// busy and changes nothing of what the first has written; the first goes on to its end.
TEST(CronRecipe, AnOverlappingRunLosesNothingOfTheFirst) {
  BbsTree tree;
  // One number for all: the search writes blocks long enough to be caught at.
  prepareBoard(tree, groupedPhones(600, 1));
  const std::string command = cronCommand(tree);
  const std::string mail = tree.root / "first-mail";

  // The first run, in a process group of its own so that it can be stopped whole.
  ProcessSpec firstJob = cronJob(tree, command);
  firstJob.inputFile = "/dev/null";
  firstJob.outputFile = mail;
  firstJob.errorsToOutput = true;
  firstJob.ownProcessGroup = true;
  RunningProcess first = startProcess(firstJob);
  // The phone list is there from the scan to the end: the lock is held all that time.
  const std::string list = tree.workFile("NUMLIST.LST");
  ASSERT_TRUE(waitForFileSize(list, 1, 60)) << "the first run wrote no phone list";
  ASSERT_TRUE(stopGroup(first.pid, 60)) << "the first run did not stop";
  const bool caught = fileExists(list);
  const auto before = treeSnapshot(tree.work);

  ProcessResult second = caught ? runProcess(cronJob(tree, command)) : ProcessResult{};
  const auto after = treeSnapshot(tree.work);
  ::kill(-first.pid, SIGCONT);
  const ProcessResult firstEnded = waitForEnd(first, 60);
  ASSERT_TRUE(caught) << "the first run ended before it was stopped";

  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.output + second.errors,
            "kelpair: another run is using the directory " + tree.work + "\n");
  EXPECT_TRUE(before == after) << "the second run changed the work directory";
  EXPECT_EQ(firstEnded.exitCode, 0);
  EXPECT_EQ(readFileBytes(mail), "");
  EXPECT_EQ(pairBlocks(readFileBytes(tree.workFile("TWINREP.LST"))).size(), 600u * 599 / 2);
}

}  // namespace
