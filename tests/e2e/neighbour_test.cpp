// What another user of the host can do to a run, and cannot: files put in the run's way
// after its start, a reader's lock, moves into directories, names that differ in letter case
// alone, a KELVANE.CFG of someone else's, a working directory no DOS path can name, signals
// left ignored, group bits, and control bytes in the lines for the caller. Each case says who
// runs the utility: whoever runs the tests, or the sysop (uid 1001) beside a neighbour (uid
// 1002), which only root can arrange.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "support/bbs_tree.h"
#include "support/fault_checks.h"

namespace {

constexpr const char* kConfiguration = "C:\\BBS\r\n";
constexpr uid_t kSysop = 1001;
constexpr uid_t kNeighbour = 1002;
constexpr gid_t kBoardGroup = 1003;  // the BBS's group, of which the sysop is no member
// In a table of cases, the user or group of whoever runs the utility, whoever that is: a
// case made of it alone needs no root to be made.
constexpr unsigned kTheRunner = ~0U - 1;

// Who runs the utility: whoever runs the tests, or the sysop.
enum class Runner { Tester, Sysop };

const char* runnerName(Runner runner) {
  return runner == Runner::Tester ? "Tester" : "Sysop";
}

bool isRoot() {
  return ::geteuid() == 0;
}

// Whoever runs the tests, and the sysop when root can make a child his.
std::vector<Runner> everyRunner() {
  if (!isRoot()) return {Runner::Tester};
  return {Runner::Tester, Runner::Sysop};
}

// A scratch tree every user can reach, its work directory the runner's.
struct Scene {
  BbsTree tree{Reach::AllUsers};
  Runner runner;
  std::string program;

  explicit Scene(Runner who) : runner(who) {
    program = who == Runner::Tester ? KELPAIR_BINARY : copyProgram(KELPAIR_BINARY, tree.root.path);
    tree.writeUsers(groupedPhones(40, 10));
    if (who == Runner::Sysop) give(tree.work, kSysop);
  }

  uid_t user() const { return runner == Runner::Sysop ? kSysop : ::geteuid(); }
  gid_t group() const { return runner == Runner::Sysop ? kSysop : ::getegid(); }
  // A case's user or group, kTheRunner standing for the runner's.
  uid_t userOf(unsigned who) const { return who == kTheRunner ? user() : who; }
  gid_t groupOf(unsigned who) const { return who == kTheRunner ? group() : who; }

  ProcessSpec spec(const std::string& input, std::vector<std::string> arguments = {}) const {
    ProcessSpec spec = tree.spec(input, program);
    spec.arguments = std::move(arguments);
    spec.timeoutSeconds = 30;
    if (runner == Runner::Sysop) spec.runAsUser = static_cast<int>(kSysop);
    return spec;
  }

  ProcessResult run(const std::string& input) const { return runProcess(spec(input)); }
  // KELVANE.CFG, the runner's own to rewrite.
  void configure(const std::string& bytes) const {
    plant(tree.workFile("KELVANE.CFG"), bytes, user(), 0644);
  }
  ProcessResult check() const { return runProcess(spec("", {"--check"})); }

  // A file of `owner` (when root can make it so) with these bytes and this mode.
  void plant(const std::string& path, const std::string& bytes, uid_t owner = kNeighbour,
             mode_t mode = 0666) const {
    writeFileBytes(path, bytes, mode);
    give(path, owner);
  }

  static void give(const std::string& path, uid_t owner, gid_t group = static_cast<gid_t>(-1)) {
    if (isRoot()) {
      ASSERT_EQ(::lchown(path.c_str(), owner, group == static_cast<gid_t>(-1) ? owner : group), 0)
          << path;
    }
  }
};

// The failure lines of a run's standard error, sound or not.
std::vector<ErrorLine> failuresOf(const ProcessResult& result) {
  std::vector<ErrorLine> lines;
  EXPECT_EQ(errorLinesProblem(result.errors, lines), "") << result.errors;
  return failureLines(lines);
}

// Forged phone-list lines that all share one number: read back, they would pair.
std::string forgedList() {
  std::string list;
  for (int k = 1; k <= 30; ++k)
    list += "555-6666666   , " + std::to_string(k) + " \r\n";
  return list;
}

const std::string kForgedReport =
    "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n555-6666666    1 \r\n"
    "555-6666666    2 \r\n\r\n";

// Every case is named by its name, in listings and in the test's own name.
template <typename Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

#define SKIP_WITHOUT_ROOT_FOR(needsRoot)                                  \
  if ((needsRoot) && !isRoot()) {                                         \
    GTEST_SKIP() << "another user's files and runs need root to be made"; \
  }

// ---------------------------------------------------------------------------------------
// Files planted at the work names after the start are never taken for the run's own: not
// appended to, not read back; the open that meets one is refused with 75, naming it.

struct PlantedCase {
  const char* name;
  Runner runner;
  std::vector<const char*> files;  // planted while the prompt waits
  const char* address;             // of the refused open
};

class PlantedWhileThePromptWaits : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedWhileThePromptWaits, IsRefusedAndLeftAsItWas) {
  const PlantedCase& c = GetParam();
  SKIP_WITHOUT_ROOT_FOR(c.runner == Runner::Sysop);
  Scene scene(c.runner);
  // A shared directory that anyone may write, as the neighbour needs, sticky.
  ASSERT_EQ(::chmod(scene.tree.work.c_str(), 01777), 0);
  ProcessSpec spec = scene.spec("");
  spec.laterInputAfter = std::string(kPromptText);
  spec.beforeLaterInput = [&](int) {
    for (const char* file : c.files) {
      scene.plant(scene.tree.workFile(file),
                  std::string(file) == "TWINREP.LST" ? kForgedReport : forgedList());
    }
  };
  spec.laterInput = "C:\\BBS\rk";

  ProcessResult result = runProcess(spec);

  // The prompt took the missing KELVANE.CFG; the refusal after it is reported.
  EXPECT_EQ(result.exitCode, 75) << result.output << result.errors;
  const ReportLine report = trailingFailureReport(result.output);
  EXPECT_EQ(report.number, 75);
  EXPECT_EQ(report.address, c.address);
  const std::vector<ErrorLine> failures = failuresOf(result);
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(failures.back().doing.find(std::string("C:\\WORK\\") + c.files.front()),
            std::string::npos)
      << failures.back().text;
  EXPECT_NE(failures.back().doing.find("was not made by this run"), std::string::npos)
      << failures.back().text;
  EXPECT_EQ(result.output.find("Duplicate entries may be found"), std::string::npos);
  for (const char* file : c.files) {
    EXPECT_EQ(readFileBytes(scene.tree.workFile(file)),
              std::string(file) == "TWINREP.LST" ? kForgedReport : forgedList())
        << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlantedWhileThePromptWaits,
    testing::Values(
        PlantedCase{"PhoneList", Runner::Tester, {"NUMLIST.LST"}, "0003:0004"},
        PlantedCase{"CheckCopy", Runner::Tester, {"PAIRSCAN.LST"}, "0003:0004"},
        PlantedCase{"BothLists", Runner::Sysop, {"NUMLIST.LST", "PAIRSCAN.LST"}, "0003:0004"},
        PlantedCase{"Report", Runner::Tester, {"TWINREP.LST"}, "0005:0001"},
        PlantedCase{"ReportBesideTheSysop", Runner::Sysop, {"TWINREP.LST"}, "0005:0001"}),
    kCaseName);

// The neighbour waits for NUMLIST.LST and puts a report of his own in place: the run's first
// pair meets it. From cron the prompt that failure brings finds no line, and the status is
// that failure's.
TEST(PlantedWhileTheRunWorks, AReportPutThereIsNeitherAppendedToNorShown) {
  for (Runner runner : everyRunner()) {
    SCOPED_TRACE(runnerName(runner));
    Scene scene(runner);
    scene.configure(kConfiguration);
    scene.tree.writeUsers(groupedPhones(100000, 50000));
    ASSERT_EQ(::chmod(scene.tree.work.c_str(), 01777), 0);
    ProcessSpec spec = scene.spec("");
    spec.signalWhenFile = scene.tree.workFile("NUMLIST.LST");
    spec.signalAtSize = 1;
    spec.whileStopped = [&] { scene.plant(scene.tree.workFile("TWINREP.LST"), kForgedReport); };

    ProcessResult result = runProcess(spec);

    EXPECT_EQ(result.exitCode, 75) << result.errors;
    const std::vector<ErrorLine> failures = failuresOf(result);
    ASSERT_EQ(failures.size(), 2u) << result.errors;
    EXPECT_EQ(failures[0].number, 75);
    EXPECT_EQ(failures[0].address, "0005:0001");
    EXPECT_NE(failures[0].doing.find("TWINREP.LST"), std::string::npos) << failures[0].text;
    EXPECT_EQ(readFileBytes(scene.tree.workFile("TWINREP.LST")), kForgedReport);
  }
}

// ---------------------------------------------------------------------------------------
// The lists are read back only as the files the scan made: swapped for a link to a file the
// run may read, or for another file, they are refused before a byte is read.

struct SwappedCase {
  const char* name;
  Runner runner;
  const char* swapped;  // "link", "other file" or "gone"
  int failure;
};

class ListsSwappedAfterTheyAreWritten : public testing::TestWithParam<SwappedCase> {};

TEST_P(ListsSwappedAfterTheyAreWritten, AreNotReadBack) {
  const SwappedCase& c = GetParam();
  SKIP_WITHOUT_ROOT_FOR(c.runner == Runner::Sysop);
  Scene scene(c.runner);
  scene.configure(kConfiguration);
  scene.tree.writeUsers(groupedPhones(200000, 100000));
  // What only the runner may read: lines that would pair, if read back as a list.
  const std::string secret = scene.tree.root / "secret";
  scene.plant(secret, forgedList(), scene.user(), 0600);
  ProcessSpec spec = scene.spec("C:\\BBS\r");
  spec.signalWhenFile = scene.tree.workFile("NUMLIST.LST");
  spec.signalAtSize = 64 * 1024;
  spec.whileStopped = [&] {
    for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST"}) {
      const std::string list = scene.tree.workFile(name);
      const std::string swap = list + ".swap";
      const std::string kind = c.swapped;
      if (kind == "link") {
        ASSERT_EQ(::symlink(secret.c_str(), swap.c_str()), 0);
      } else if (kind == "other file") {
        scene.plant(swap, forgedList(), scene.user(), 0644);
      }
      if (kind == "gone") {
        ASSERT_EQ(::unlink(list.c_str()), 0);
      } else {
        ASSERT_EQ(::rename(swap.c_str(), list.c_str()), 0);
      }
    }
  };

  ProcessResult result = runProcess(spec);

  // The refusal is the first failure: the prompt takes it, and the restart meets the user
  // file still open (55).
  EXPECT_EQ(result.exitCode, 55) << result.errors;
  const std::vector<ErrorLine> failures = failuresOf(result);
  ASSERT_GE(failures.size(), 1u) << result.errors;
  EXPECT_EQ(failures[0].number, c.failure) << failures[0].text;
  EXPECT_EQ(failures[0].address, "0004:0002") << failures[0].text;
  EXPECT_NE(failures[0].doing.find("NUMLIST.LST"), std::string::npos) << failures[0].text;
  EXPECT_FALSE(fileExists(scene.tree.workFile("TWINREP.LST")));
  EXPECT_EQ(readFileBytes(secret), forgedList());
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, ListsSwappedAfterTheyAreWritten,
    testing::Values(SwappedCase{"LinkToAPrivateFile", Runner::Tester, "link", 75},
                    SwappedCase{"LinkBesideTheSysop", Runner::Sysop, "link", 75},
                    SwappedCase{"AnotherFile", Runner::Tester, "other file", 75},
                    SwappedCase{"Deleted", Runner::Tester, "gone", 53}),
    kCaseName);

// A work file that is no longer the one the run made is the end's to leave where it is: it
// says so, and ends as it would.
TEST(EndHousekeeping, LeavesAFileThatIsNoLongerTheRunsOwn) {
  Scene scene(Runner::Tester);
  scene.configure(kConfiguration);
  ProcessSpec spec = scene.spec("");
  spec.laterInputAfter = std::string(kClosingEnd);
  const std::string list = scene.tree.workFile("PAIRSCAN.LST");
  spec.beforeLaterInput = [&](int) {
    scene.plant(list + ".theirs", "theirs");
    ASSERT_EQ(::rename((list + ".theirs").c_str(), list.c_str()), 0);
  };
  spec.laterInput = "k";

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.errors,
            "kelpair: housekeeping did not take effect: IF EXIST PAIRSCAN.LST DEL PAIRSCAN.LST: "
            "deleting C:\\WORK\\PAIRSCAN.LST (" +
                list + "): is no longer the file this run made there\n");
  EXPECT_EQ(readFileBytes(list), "theirs");
  EXPECT_FALSE(fileExists(scene.tree.workFile("NUMLIST.LST")));
}

// The prompt's save writes KELVANE.CFG only when it is the file the run read, or a new one.
TEST(PromptSave, NeverWritesAConfigurationPutInPlaceMeanwhile) {
  Scene scene(Runner::Tester);
  scene.configure("C:\\NOWHERE\r\n");
  const std::string configuration = scene.tree.workFile("KELVANE.CFG");
  const std::string theirs = "C:\\THEIRS\r\n";
  ProcessSpec spec = scene.spec("");
  spec.laterInputAfter = std::string(kPromptText);
  spec.beforeLaterInput = [&](int) {
    scene.plant(configuration + ".new", theirs, scene.user(), 0644);
    ASSERT_EQ(::rename((configuration + ".new").c_str(), configuration.c_str()), 0);
  };
  spec.laterInput = "C:\\BBS\rk";

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.exitCode, 75) << result.errors;
  EXPECT_EQ(trailingFailureReport(result.output).address, "0006:0004");
  EXPECT_NE(result.errors.find("is not the file this run read there"), std::string::npos)
      << result.errors;
  EXPECT_EQ(readFileBytes(configuration), theirs);
}

// ---------------------------------------------------------------------------------------
// The lock only a writer can take: a reader of the work directory blocks no run; whoever
// may write it runs whoever ran first; two runs still exclude each other; --check makes
// nothing.

TEST(WorkLock, AReadersLockOnTheDirectoryBlocksNoRun) {
  for (Runner reader : everyRunner()) {
    SCOPED_TRACE(std::string("the reader: ") + runnerName(reader));
    Scene scene(Runner::Tester);
    scene.configure(kConfiguration);
    // The reader holds the directory and tries the lock file: it may neither make nor write
    // it, so it can hold no write lock on it either.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (reader == Runner::Sysop && (::setgid(kSysop) != 0 || ::setuid(kSysop) != 0)) _exit(2);
      const int directory = ::open(scene.tree.work.c_str(), O_RDONLY | O_DIRECTORY);
      if (directory < 0 || ::flock(directory, LOCK_EX | LOCK_NB) != 0) _exit(3);
      const int lock = ::open(scene.tree.workFile("KELPAIR.LCK").c_str(), O_RDONLY | O_CLOEXEC);
      if (lock >= 0) {
        struct flock shared {};
        shared.l_type = F_RDLCK;
        ::fcntl(lock, F_OFD_SETLK, &shared);
      }
      if (::write(ready[1], "r", 1) != 1) _exit(4);
      ::pause();
      _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    ProcessResult result = scene.run("k");
    const ProcessResult checked = scene.check();

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_TRUE(result.output.ends_with(kClosingEnd)) << result.output;
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_EQ(checkLine(checked.output, "another run"), "");
  }
}

// Each of the users who may write the directory runs there after any other, and the lock
// file stays the one file all of them lock.
TEST(WorkLock, EveryWriterRunsWhoeverRanFirst) {
  SKIP_WITHOUT_ROOT_FOR(true);
  struct Writer {
    const char* name;
    int user;  // -1: root
    int group;
  } writers[] = {{"root", -1, -1},
                 {"the owner", static_cast<int>(kSysop), static_cast<int>(kSysop)},
                 {"a member of its group", static_cast<int>(kNeighbour), static_cast<int>(kSysop)}};
  for (const Writer& first : writers) {
    for (const Writer& second : writers) {
      SCOPED_TRACE(std::string(first.name) + ", then " + second.name);
      Scene scene(Runner::Tester);
      scene.configure(kConfiguration);
      ASSERT_EQ(::chown(scene.tree.work.c_str(), kSysop, kSysop), 0);
      ASSERT_EQ(::chmod(scene.tree.work.c_str(), 0775), 0);
      const std::string program = copyProgram(KELPAIR_BINARY, scene.tree.root.path);
      for (const Writer* writer : {&first, &second}) {
        ProcessSpec spec = scene.tree.spec("k", program);
        spec.runAsUser = writer->user;
        spec.runAsGroup = writer->group;
        const ProcessResult result = runProcess(spec);
        EXPECT_EQ(result.exitCode, 0) << writer->name << ": " << result.errors;
      }
      struct stat lock {};
      ASSERT_EQ(::lstat(scene.tree.workFile("KELPAIR.LCK").c_str(), &lock), 0);
      EXPECT_EQ(lock.st_mode & 07777, 0660u);
      EXPECT_EQ(lock.st_gid, kSysop);
    }
  }
}

TEST(WorkLock, AnotherRunsLockStopsTheRunAndTheCheckMakesNoLockFile) {
  Scene scene(Runner::Tester);
  scene.configure(kConfiguration);
  const ProcessResult checked = scene.check();
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  EXPECT_FALSE(fileExists(scene.tree.workFile("KELPAIR.LCK")));

  ProcessSpec spec = scene.spec("");
  spec.laterInputAfter = std::string(kClosingEnd);
  ProcessResult second;
  ProcessResult secondCheck;
  spec.beforeLaterInput = [&](int) {
    second = scene.run("k");
    secondCheck = scene.check();
  };
  spec.laterInput = "k";
  const ProcessResult first = runProcess(spec);

  EXPECT_EQ(first.exitCode, 0) << first.errors;
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.output, "");
  EXPECT_NE(second.errors.find("another run is using the directory"), std::string::npos);
  EXPECT_EQ(checkLine(secondCheck.output, "KELPAIR.LCK"), "locked by a run now");
  EXPECT_EQ(kindOf(scene.tree.workFile("KELPAIR.LCK")), "file");
}

// ---------------------------------------------------------------------------------------
// The start looks at all its lines before the first takes effect: what it cannot move or
// delete as it should (a directory where a backup goes, a link, a FIFO, names that differ
// in letter case alone, another user's file in a sticky directory) stops it with 75,
// everything as it was, and --check says the same.

struct StartCase {
  const char* name;
  Runner runner;
  std::function<void(const Scene&)> prepare;
  const char* address;
  std::vector<std::string> named;  // what its line names, below the work directory
  bool sticky = false;
};

class StartRefused : public testing::TestWithParam<StartCase> {};

TEST_P(StartRefused, ChangesNothingAndTheCheckSaysSo) {
  const StartCase& c = GetParam();
  SKIP_WITHOUT_ROOT_FOR(c.runner == Runner::Sysop || c.sticky);
  Scene scene(c.runner);
  scene.configure(kConfiguration);
  // The earlier run's report, which the start would move first.
  scene.plant(scene.tree.workFile("TWINREP.LST"), kForgedReport, scene.user(), 0644);
  if (c.sticky) {
    // Root's, so that only root and each file's owner may move or delete what is there.
    ASSERT_EQ(::chown(scene.tree.work.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(scene.tree.work.c_str(), 01777), 0);
  }
  c.prepare(scene);
  const auto before = treeSnapshot(scene.tree.root.path);

  const ProcessResult checked = scene.check();
  ProcessResult result = scene.run("k");

  EXPECT_EQ(result.exitCode, 75) << result.errors;
  EXPECT_EQ(result.output, failureReportOutput("Path/File access error", c.address));
  const std::vector<ErrorLine> failures = failuresOf(result);
  ASSERT_EQ(failures.size(), 1u) << result.errors;
  for (const std::string& name : c.named) {
    EXPECT_NE(failures[0].doing.find(scene.tree.workFile(name)), std::string::npos)
        << name << ": " << failures[0].text;
  }
  std::vector<std::string> changed = changesOutside(before, treeSnapshot(scene.tree.root.path), {});
  std::erase(changed, "work/KELPAIR.LCK");
  EXPECT_EQ(changed, std::vector<std::string>{});
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_EQ(checkLine(checked.output, "failure"), "75 Path/File access error") << checked.output;
  EXPECT_TRUE(checkLine(checked.output, "when run").ends_with("(exit status 75)"))
      << checked.output;
}

void directoryAt(const Scene& scene, const char* name) {
  makeDirectories(scene.tree.workFile(name));
  ASSERT_EQ(::chmod(scene.tree.workFile(name).c_str(), 0777), 0);
  Scene::give(scene.tree.workFile(name), kNeighbour);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StartRefused,
    testing::Values(
        // A directory where the report's backup goes would receive it.
        StartCase{"DirectoryAtTheReportBackup",
                  Runner::Tester,
                  [](const Scene& s) { directoryAt(s, "TWINREP.BAK"); },
                  "0009:0021",
                  {"TWINREP.LST"}},
        StartCase{"DirectoryAtTheListBackup",
                  Runner::Sysop,
                  [](const Scene& s) {
                    s.plant(s.tree.workFile("NUMLIST.LST"), forgedList(), kSysop, 0600);
                    directoryAt(s, "NUMLIST.BAK");
                  },
                  "0009:0022",
                  {"NUMLIST.LST"}},
        // Names in another letter case: the start would move one and leave the other.
        StartCase{"ReportTwins",
                  Runner::Tester,
                  [](const Scene& s) { s.plant(s.tree.workFile("twinrep.lst"), "twin"); },
                  "0009:0021",
                  {"TWINREP.LST", "twinrep.lst"}},
        StartCase{"BackupTwins",
                  Runner::Tester,
                  [](const Scene& s) {
                    s.plant(s.tree.workFile("TWINREP.BAK"), "older");
                    s.plant(s.tree.workFile("Twinrep.Bak"), "twin");
                  },
                  "0009:0021",
                  {"TWINREP.BAK", "Twinrep.Bak"}},
        StartCase{"CheckCopyTwins",
                  Runner::Sysop,
                  [](const Scene& s) {
                    s.plant(s.tree.workFile("PAIRSCAN.LST"), forgedList());
                    s.plant(s.tree.workFile("pairscan.lst"), forgedList());
                  },
                  "0009:0024",
                  {"PAIRSCAN.LST", "pairscan.lst"}},
        // A later line that would be refused keeps the first from moving the report.
        StartCase{"LinkAtTheCheckCopy",
                  Runner::Tester,
                  [](const Scene& s) {
                    ASSERT_EQ(::symlink("/dev/null", s.tree.workFile("PAIRSCAN.LST").c_str()), 0);
                  },
                  "0009:0024",
                  {"PAIRSCAN.LST"}},
        StartCase{"FifoAtTheStaleFile",
                  Runner::Tester,
                  [](const Scene& s) {
                    ASSERT_EQ(::mkfifo(s.tree.workFile("NUMLIST.DTA").c_str(), 0600), 0);
                  },
                  "0009:0023",
                  {"NUMLIST.DTA"}},
        StartCase{"NeighboursListInAStickyDirectory",
                  Runner::Sysop,
                  [](const Scene& s) { s.plant(s.tree.workFile("NUMLIST.LST"), forgedList()); },
                  "0009:0022",
                  {"NUMLIST.LST"},
                  true}),
    kCaseName);

// ---------------------------------------------------------------------------------------
// KELVANE.CFG steers where a run reads and what it shows: it is taken only from the running
// user, root or the directory's owner, and through a link only of the running user or the
// directory's owner; its text is shown at most 80 bytes long.

struct OwnerCase {
  const char* name;
  Runner runner;
  unsigned directoryOwner;
  const char* kind;    // "file" or "link"
  unsigned fileOwner;  // of KELVANE.CFG, or of what the link leads to
  unsigned linkOwner;  // of the link
  const char* why;     // the refusal, "" when it is read
};

class ConfigurationOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(ConfigurationOwner, DecidesWhetherItIsRead) {
  const OwnerCase& c = GetParam();
  SKIP_WITHOUT_ROOT_FOR(c.runner == Runner::Sysop || c.directoryOwner != kTheRunner ||
                        c.fileOwner != kTheRunner || c.linkOwner != kTheRunner);
  Scene scene(c.runner);
  Scene::give(scene.tree.work, scene.userOf(c.directoryOwner));
  ASSERT_EQ(::chmod(scene.tree.work.c_str(), 0777), 0);
  const std::string configuration = scene.tree.workFile("KELVANE.CFG");
  // Read, it would say where the board is; shown, it would be a secret's line.
  const std::string text = std::string("C:\\BBS\r\n");
  const std::string target = scene.tree.root / "target";
  if (std::string(c.kind) == "link") {
    scene.plant(target, text, scene.userOf(c.fileOwner), 0644);
    ASSERT_EQ(::symlink(target.c_str(), configuration.c_str()), 0);
    Scene::give(configuration, scene.userOf(c.linkOwner));
  } else {
    scene.plant(configuration, text, scene.userOf(c.fileOwner), 0666);
  }

  const ProcessResult checked = scene.check();
  ProcessResult result = scene.run("C:\\BBS\rk");

  if (*c.why == '\0') {
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(promptCount(result.output), 0) << result.output;
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    return;
  }
  // The read is refused and the prompt's save leaves it as it is.
  EXPECT_EQ(result.exitCode, 75) << result.errors;
  const std::vector<ErrorLine> failures = failuresOf(result);
  ASSERT_EQ(failures.size(), 2u) << result.errors;
  EXPECT_EQ(failures[0].address, "0002:0001");
  EXPECT_NE(failures[0].doing.find(c.why), std::string::npos) << failures[0].text;
  EXPECT_EQ(failures[1].address, "0006:0004");
  EXPECT_EQ(kindOf(configuration), c.kind);
  EXPECT_EQ(readFileBytes(std::string(c.kind) == "link" ? target : configuration), text);
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_EQ(checkLine(checked.output, "failure"), "75 Path/File access error") << checked.output;
  EXPECT_NE(checkLine(checked.output, "why").find(c.why), std::string::npos) << checked.output;
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ConfigurationOwner,
    testing::Values(OwnerCase{"TheRunnersOwnFile", Runner::Tester, kTheRunner, "file", kTheRunner,
                              kTheRunner, ""},
                    OwnerCase{"TheRunnersOwnLink", Runner::Tester, kTheRunner, "link", kTheRunner,
                              kTheRunner, ""},
                    // Root's cron run in the sysop's own directory reads the sysop's file.
                    OwnerCase{"RootReadsTheDirectoryOwners", Runner::Tester, kSysop, "file", kSysop,
                              0, ""},
                    OwnerCase{"TheSysopReadsRoots", Runner::Sysop, kSysop, "file", 0, 0, ""},
                    OwnerCase{"TheSysopFollowsHisOwnLink", Runner::Sysop, kNeighbour, "link",
                              kSysop, kSysop, ""},
                    OwnerCase{"RootFollowsTheDirectoryOwnersLink", Runner::Tester, kSysop, "link",
                              0, kSysop, ""},
                    OwnerCase{"RootRefusesTheNeighboursFile", Runner::Tester, kSysop, "file",
                              kNeighbour, 0, "is owned by user 1002"},
                    OwnerCase{"RootRefusesTheNeighboursLink", Runner::Tester, kSysop, "link", 0,
                              kNeighbour, "is a symbolic link owned by user 1002"},
                    OwnerCase{"TheSysopRefusesTheNeighboursFile", Runner::Sysop, kSysop, "file",
                              kNeighbour, 0, "is owned by user 1002"},
                    // A link of his own to someone else's file is still that file's owner's.
                    OwnerCase{"RootRefusesAFileOfTheNeighboursThroughTheOwnersLink", Runner::Tester,
                              kSysop, "link", kNeighbour, kSysop, "is owned by user 1002"}),
    kCaseName);

// Of KELVANE.CFG's text, at most its first 80 bytes reach standard error and the check.
TEST(ConfigurationText, IsShownAtMostEightyBytesLong) {
  for (Runner runner : everyRunner()) {
    SCOPED_TRACE(runnerName(runner));
    Scene scene(runner);
    // Its colons break the DOS rules: the line names the path as it was given.
    std::string line = "root:$6$";
    while (line.size() < 300)
      line += "SecretHashPart" + std::to_string(line.size()) + ":";
    scene.plant(scene.tree.workFile("KELVANE.CFG"), line + "\r\n", scene.user(), 0644);

    const ProcessResult checked = scene.check();
    ProcessResult result = scene.run("");

    EXPECT_EQ(checkLine(checked.output, "bbs directory (KELVANE.CFG)"), line.substr(0, 80) + "...");
    const std::vector<ErrorLine> failures = failuresOf(result);
    ASSERT_FALSE(failures.empty()) << result.errors;
    EXPECT_EQ(failures[0].number, 64);
    EXPECT_NE(failures[0].doing.find(line.substr(0, 80) + "..."), std::string::npos)
        << failures[0].text;
    for (const std::string& shown : {result.errors, checked.output}) {
      EXPECT_EQ(shown.find(line.substr(0, 81)), std::string::npos) << shown;
    }
  }
}

// ---------------------------------------------------------------------------------------
// A working directory whose name holds a backslash (or another byte no DOS path can hold)
// is no start for a relative path: refused with 64, never resolved elsewhere. The work
// files, in the held directory, are as ever.

struct UnnameableCase {
  const char* name;
  Runner runner;
  const char* directory;  // the working directory, below srv/
};

class UnnameableWorkingDirectory : public testing::TestWithParam<UnnameableCase> {};

TEST_P(UnnameableWorkingDirectory, TakesNoRelativePath) {
  const UnnameableCase& c = GetParam();
  SKIP_WITHOUT_ROOT_FOR(c.runner == Runner::Sysop);
  Scene scene(c.runner);
  const std::string work = scene.tree.root / "srv/" + c.directory;
  makeDirectories(work);
  if (c.runner == Runner::Sysop) Scene::give(work, kSysop);
  // Where ..\BBS would lead, read as two names: another board with pairs of its own.
  makeDirectories(scene.tree.root / "srv/x/BBS/MWORK");
  writeFileBytes(scene.tree.root / "srv/x/BBS/MWORK/USERS.DAT",
                 userFileWithPhones(groupedPhones(40, 5)));
  scene.plant(work + "/KELVANE.CFG", "..\\BBS\r\n", scene.user(), 0644);
  ProcessSpec spec = scene.spec("");
  spec.directory = work;
  ProcessSpec check = scene.spec("", {"--check"});
  check.directory = work;

  const ProcessResult checked = runProcess(check);
  ProcessResult result = runProcess(spec);

  // As from cron: the prompt finds no line, and the status is the failure's that brought it.
  EXPECT_EQ(result.exitCode, 64) << result.errors;
  const std::vector<ErrorLine> failures = failuresOf(result);
  ASSERT_EQ(failures.size(), 2u) << result.errors;
  EXPECT_EQ(failures[0].number, 64);
  EXPECT_EQ(failures[0].address, "0003:0001");
  EXPECT_NE(failures[0].doing.find("holds a byte no DOS path can hold"), std::string::npos)
      << failures[0].text;
  EXPECT_FALSE(fileExists(work + "/TWINREP.LST"));
  EXPECT_EQ(checkLine(checked.output, "failure"), "64 Bad file name") << checked.output;
  EXPECT_NE(checkLine(checked.output, "why").find("holds a byte no DOS path can hold"),
            std::string::npos)
      << checked.output;

  // Named from the root, the board is found, and the work files are made where the run is.
  scene.plant(work + "/KELVANE.CFG", "C:\\BBS\r\n", scene.user(), 0644);
  spec.input = "k";
  result = runProcess(spec);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(pairBlocks(readFileBytes(work + "/TWINREP.LST")).size(), 60u);
}

INSTANTIATE_TEST_SUITE_P(Names, UnnameableWorkingDirectory,
                         testing::Values(UnnameableCase{"Backslash", Runner::Tester, "x\\y"},
                                         UnnameableCase{"BackslashBesideTheSysop", Runner::Sysop,
                                                        "x\\y"},
                                         UnnameableCase{"Colon", Runner::Tester, "x:y"}),
                         kCaseName);

// ---------------------------------------------------------------------------------------
// A signal the caller left ignored stays ignored; the others still end the run.

struct IgnoredCase {
  const char* name;
  int signal;
  bool ignored;
};

class SignalLeftIgnored : public testing::TestWithParam<IgnoredCase> {};

TEST_P(SignalLeftIgnored, DoesNotEndTheRun) {
  const IgnoredCase& c = GetParam();
  Scene scene(Runner::Tester);
  scene.configure(kConfiguration);
  ProcessSpec spec = scene.spec("");
  if (c.ignored) spec.ignoredSignals = {c.signal};
  spec.laterInputAfter = std::string(kClosingEnd);
  // The signal, then SIGSTOP: a signal below SIGSTOP's number is taken first, so the run
  // has ended by it, or run its handler, by the time it is seen stopped. Continued, it then
  // finds the key.
  bool alive = false;
  spec.beforeLaterInput = [&](int pid) {
    ::kill(pid, c.signal);
    ::kill(pid, SIGSTOP);
    siginfo_t info{};
    alive = ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
            info.si_code == CLD_STOPPED;
    ::kill(pid, SIGCONT);
  };
  spec.laterInput = "k";

  ProcessResult result = runProcess(spec);

  if (c.ignored) {
    EXPECT_TRUE(alive);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(pairBlocks(readFileBytes(scene.tree.workFile("TWINREP.LST"))).size(), 60u);
    EXPECT_FALSE(fileExists(scene.tree.workFile("NUMLIST.LST")));
  } else {
    EXPECT_EQ(result.signal, c.signal);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalLeftIgnored,
                         testing::Values(IgnoredCase{"HangupUnderNohup", SIGHUP, true},
                                         IgnoredCase{"InterruptInABackgroundJob", SIGINT, true},
                                         IgnoredCase{"QuitInABackgroundJob", SIGQUIT, true},
                                         IgnoredCase{"HangupNotIgnored", SIGHUP, false}),
                         kCaseName);

// ---------------------------------------------------------------------------------------
// The files that hold phone numbers take the user file's group where the run may give it,
// and else no group bits: no group reads them that may not read the user file.

struct GroupCase {
  const char* name;
  Runner runner;
  unsigned userFileOwner;
  unsigned userFileGroup;
  unsigned listGroup;  // the lists' and the report's
  mode_t listMode;
};

class PhoneFileGroup : public testing::TestWithParam<GroupCase> {};

TEST_P(PhoneFileGroup, IsTheUserFilesOrNone) {
  const GroupCase& c = GetParam();
  SKIP_WITHOUT_ROOT_FOR(c.runner == Runner::Sysop || c.userFileOwner != kTheRunner ||
                        c.userFileGroup != kTheRunner);
  Scene scene(c.runner);
  if (isRoot()) {
    ASSERT_EQ(::chown(scene.tree.userFile().c_str(), scene.userOf(c.userFileOwner),
                      scene.groupOf(c.userFileGroup)),
              0);
  }
  ASSERT_EQ(::chmod(scene.tree.userFile().c_str(), 0640), 0);
  // No umask takes a bit away, so that only the rule does.
  const mode_t umaskOfTheTest = ::umask(0);
  ProcessResult result = scene.run("C:\\BBS\r");
  ::umask(umaskOfTheTest);

  ASSERT_NE(result.output.find(kClosingEnd), std::string::npos) << result.output << result.errors;
  for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST", "TWINREP.LST"}) {
    struct stat info {};
    ASSERT_EQ(::stat(scene.tree.workFile(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_gid, scene.groupOf(c.listGroup)) << name;
    EXPECT_EQ(info.st_mode & 07777, c.listMode) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, PhoneFileGroup,
    testing::Values(
        GroupCase{"TheRunnersOwnGroup", Runner::Tester, kTheRunner, kTheRunner, kTheRunner, 0640},
        // Root may give any group.
        GroupCase{"RootGivesTheBoardsGroup", Runner::Tester, 0, kBoardGroup, kBoardGroup, 0640},
        // The sysop is no member of the board's group: his files keep his own, no group bits.
        GroupCase{"TheSysopCannotGiveIt", Runner::Sysop, kSysop, kBoardGroup, kSysop, 0600},
        GroupCase{"TheSysopsOwnGroup", Runner::Sysop, kSysop, kSysop, kSysop, 0640}),
    kCaseName);

// ---------------------------------------------------------------------------------------
// The user file is opened for reading only, also when the run creates it empty: watchers
// of the board's directory see no write to it.

TEST(UserFile, IsOpenedForReadingOnly) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "present" : "created empty");
    Scene scene(Runner::Tester);
    scene.configure(kConfiguration);
    if (!present) std::filesystem::remove(scene.tree.userFile());
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (scene.tree.bbs + "/MWORK").c_str(),
                                  IN_CLOSE_WRITE | IN_CLOSE_NOWRITE),
              0);

    ProcessResult result = scene.run("k");

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    bool closedAfterWriting = false;
    bool closedAfterReading = false;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::strcmp(event->name, "USERS.DAT") == 0) {
          closedAfterWriting = closedAfterWriting || (event->mask & IN_CLOSE_WRITE) != 0;
          closedAfterReading = closedAfterReading || (event->mask & IN_CLOSE_NOWRITE) != 0;
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    ::close(watch);
    EXPECT_FALSE(closedAfterWriting);
    EXPECT_TRUE(closedAfterReading);
  }
}

// ---------------------------------------------------------------------------------------
// No control byte of a name or of KELVANE.CFG reaches a terminal raw: C0, DEL, C1 (a raw
// byte or its UTF-8) and bytes that are not UTF-8 are written as \xNN on standard error and
// by the check; UTF-8 letters stay as they are.

struct ShownCase {
  const char* name;
  std::string part;   // of the working directory's name
  std::string shown;  // how the lines show it
};

class ControlBytesInAName : public testing::TestWithParam<ShownCase> {};

// No byte of a line steers a terminal: all of it UTF-8, without C0 (LF ends the line),
// DEL or C1.
void expectNothingRaw(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Read read = readUtf8(std::string_view(text).substr(at));
    ASSERT_EQ(read.status, Utf8Read::Character) << "byte " << at << ": " << text;
    EXPECT_FALSE((read.point < 0x20 && read.point != '\n') ||
                 (read.point >= 0x7F && read.point <= 0x9F))
        << "byte " << at << ": " << text;
    at += read.length;
  }
}

TEST_P(ControlBytesInAName, IsEscapedInTheLines) {
  const ShownCase& c = GetParam();
  Scene scene(Runner::Tester);
  const std::string work = scene.tree.root / ("work" + c.part);
  makeDirectories(work);
  // A directory below the working one: the failure names the host path through it.
  writeFileBytes(work + "/KELVANE.CFG", "NOWHERE" + c.part + "\r\n");
  ProcessSpec spec = scene.spec("");
  spec.directory = work;
  ProcessSpec check = scene.spec("", {"--check"});
  check.directory = work;

  ProcessResult result = runProcess(spec);
  const ProcessResult checked = runProcess(check);

  EXPECT_NE(result.errors.find(c.shown), std::string::npos) << result.errors;
  EXPECT_NE(checkLine(checked.output, "work directory").find("work" + c.shown), std::string::npos)
      << checked.output;
  EXPECT_NE(checkLine(checked.output, "bbs directory (KELVANE.CFG)").find("NOWHERE" + c.shown),
            std::string::npos)
      << checked.output;
  expectNothingRaw(result.errors);
  expectNothingRaw(checked.output);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ControlBytesInAName,
                         testing::Values(ShownCase{"RawC1",
                                                   "\x9b"
                                                   "31m",
                                                   "\\x9b31m"},
                                         ShownCase{"C1InUtf8",
                                                   "\xc2\x9b"
                                                   "31m",
                                                   "\\xc2\\x9b31m"},
                                         ShownCase{"Escape", "\x1b[31m", "\\x1b[31m"},
                                         ShownCase{"Delete", "\x7f", "\\x7f"},
                                         ShownCase{"NotUtf8", "\xff\xfe", "\\xff\\xfe"},
                                         ShownCase{"Utf8Letters",
                                                   "\xc5\x82\xc3\xb3"
                                                   "d\xc5\xba",
                                                   "\xc5\x82\xc3\xb3"
                                                   "d\xc5\xba"}),
                         kCaseName);

}  // namespace
