// `kelpair --check` and the run it speaks of agree: for each case the check's first
// failure is the first failure the run names on standard error, and the exit status the
// check says a run would have is the status a run from cron has. From cron the prompt
// finds no line, so a failure that brings it up ends the run with that failure's status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"

namespace {

constexpr const char* kConfiguration = "C:\\BBS\r\n";

// The work directory on a file system of its own, mounted once the tree is made.
enum class Mount {
  None,
  ReadOnly,       // seen read-only, after the case has prepared it
  NoFileEntries,  // a tmpfs that can take no more files, prepared after it is mounted
};

struct AgreementCase {
  const char* name;
  std::function<void(const BbsTree&)> prepare;
  int firstFailure;  // 0: none
  int status;        // of the run from cron
  int checkStatus;   // of the check: 1 when a run would not find its files
  // A file mode refuses what the case needs: as root, both run as another user.
  bool refusedByMode = false;
  // Another run holds the work directory while both run.
  bool held = false;
  Mount mount = Mount::None;
  // Where both run instead of the work directory, made by the case; empty: the work directory.
  std::string (*directory)(const BbsTree&) = nullptr;
};

void PrintTo(const AgreementCase& c, std::ostream* out) {
  *out << c.name;
}

class CheckAndRun : public testing::TestWithParam<AgreementCase> {};

TEST_P(CheckAndRun, Agree) {
  const AgreementCase& c = GetParam();
  if (c.mount != Mount::None) {
    if (std::string why = privateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  }
  const bool otherUser = c.refusedByMode && ::geteuid() == 0;
  BbsTree tree(otherUser ? Reach::AllUsers : Reach::Owner);
  TestMounts mounts;
  if (c.mount == Mount::NoFileEntries) {
    ASSERT_EQ(mountTmpfs(mounts, tree.work, "size=1m,nr_inodes=16"), "");
  }
  tree.configure(kConfiguration);
  tree.writeUsers({"555-0100", "555-0101", "555-0100"});
  c.prepare(tree);
  if (c.mount == Mount::ReadOnly) {
    ASSERT_EQ(mountReadOnly(mounts, tree.work), "");
  }
  const std::string directory = c.directory != nullptr ? c.directory(tree) : tree.work;
  const std::string program =
      otherUser ? copyProgram(KELPAIR_BINARY, tree.root.path) : KELPAIR_BINARY;
  auto spec = [&](std::vector<std::string> arguments, const std::string& input) {
    ProcessSpec spec = tree.spec(input, program);
    spec.directory = directory;
    spec.environment = {tree.environment.front()};
    spec.arguments = std::move(arguments);
    if (otherUser) spec.runAsUser = kNobody;
    return spec;
  };
  int lock = -1;
  if (c.held) {
    // As a run holds it: a write lock on the directory's lock file.
    lock = ::open(tree.workFile("KELPAIR.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(lock, F_OFD_SETLK, &whole), 0);
  }

  ProcessResult check = runProcess(spec({"--check"}, ""));
  ProcessResult run = runProcess(spec({}, "\n"));
  if (lock >= 0) ::close(lock);
  // A directory the test made unwritable is given back, so that it can be removed.
  ::chmod(tree.work.c_str(), 0755);

  const std::string checkFailure = checkLine(check.output, "failure");
  const int checkNumber = checkFailure.empty() ? 0 : std::stoi(checkFailure);
  std::vector<ErrorLine> lines;
  ASSERT_EQ(errorLinesProblem(run.errors, lines), "") << run.errors;
  const std::vector<ErrorLine> failures = failureLines(lines);
  const int runNumber = failures.empty() ? 0 : failures.front().number;

  EXPECT_EQ(checkNumber, c.firstFailure) << check.output;
  EXPECT_EQ(runNumber, c.firstFailure) << run.errors;
  EXPECT_EQ(run.exitCode, c.status) << run.errors;
  EXPECT_TRUE(checkLine(check.output, "when run")
                  .ends_with("(exit status " + std::to_string(c.status) + ")"))
      << check.output;
  EXPECT_EQ(check.exitCode, c.checkStatus) << check.output;
  EXPECT_EQ(check.errors, "");
  // No line of the run's is cut short: each failure says what was being done and why.
  for (const ErrorLine& line : failures) {
    EXPECT_NE(line.doing.find(": "), std::string::npos) << line.text;
  }
}

void writable(const BbsTree& tree, mode_t mode) {
  ASSERT_EQ(::chmod(tree.work.c_str(), mode), 0);
}

// A working directory deeper than a DOS path reaches: no work file has a DOS path there.
std::string tooDeepForDos(const BbsTree& tree) {
  std::string directory = tree.work;
  for (int level = 0; level < 14; ++level)
    directory += "/longname";
  makeDirectories(directory);
  writeFileBytes(directory + "/KELVANE.CFG", kConfiguration);
  return directory;
}

// Takes every file entry the work directory's file system has left.
void fillFileEntries(const BbsTree& tree) {
  for (int k = 0;; ++k) {
    const std::string name = tree.workFile("filler-" + std::to_string(k));
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC) << name;
      return;
    }
    ::close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckAndRun,
    testing::Values(
        AgreementCase{"AllWell", [](const BbsTree&) {}, 0, 0, 0},
        AgreementCase{"NoConfiguration",
                      [](const BbsTree& t) { std::filesystem::remove(t.workFile("KELVANE.CFG")); },
                      53, 53, 1},
        AgreementCase{"EmptyConfiguration", [](const BbsTree& t) { t.configure(""); }, 62, 62, 1},
        AgreementCase{"OnlySpaces", [](const BbsTree& t) { t.configure("    "); }, 62, 62, 1},
        AgreementCase{"EndMarkFirst",
                      [](const BbsTree& t) {
                        t.configure(
                            "\x1a"
                            "C:\\BBS\r\n");
                      },
                      62, 62, 1},
        // An empty first item names the root of the current drive, where no MWORK is.
        AgreementCase{"SpacesThenLineEnd", [](const BbsTree& t) { t.configure("   \r\n"); }, 76, 76,
                      1},
        AgreementCase{"ConfigurationIsAFifo",
                      [](const BbsTree& t) {
                        std::filesystem::remove(t.workFile("KELVANE.CFG"));
                        ASSERT_EQ(::mkfifo(t.workFile("KELVANE.CFG").c_str(), 0644), 0);
                      },
                      75, 75, 1},
        AgreementCase{"WrongDirectory", [](const BbsTree& t) { t.configure("C:\\NOPE\r\n"); }, 76,
                      76, 1},
        AgreementCase{"MworkIsAFile",
                      [](const BbsTree& t) {
                        std::filesystem::remove_all(t.bbs + "/MWORK");
                        writeFileBytes(t.bbs + "/MWORK", "");
                      },
                      76, 76, 1},
        AgreementCase{"UnmappedDrive", [](const BbsTree& t) { t.configure("E:\\BBS\r\n"); }, 68, 68,
                      1},
        AgreementCase{"UserFileIsAFifo",
                      [](const BbsTree& t) {
                        std::filesystem::remove(t.userFile());
                        ASSERT_EQ(::mkfifo(t.userFile().c_str(), 0644), 0);
                      },
                      75, 75, 1},
        AgreementCase{"UserFileUnreadable",
                      [](const BbsTree& t) { ASSERT_EQ(::chmod(t.userFile().c_str(), 0), 0); }, 75,
                      75, 1, true},
        // No failure: a run creates the user file empty and finds nobody in it.
        AgreementCase{"MissingUserFile",
                      [](const BbsTree& t) { std::filesystem::remove(t.userFile()); }, 0, 0, 1},
        // What the start cannot move or delete, it finds before it changes anything.
        AgreementCase{"DirectoryWhereAListGoes",
                      [](const BbsTree& t) { makeDirectories(t.workFile("PAIRSCAN.LST")); }, 75, 75,
                      1},
        AgreementCase{"DirectoryWhereTheReportGoes",
                      [](const BbsTree& t) { makeDirectories(t.workFile("TWINREP.LST")); }, 75, 75,
                      1},
        // The start neither follows a link nor touches a second name: it stops there.
        AgreementCase{"LinkWhereTheReportWas",
                      [](const BbsTree& t) {
                        writeFileBytes(t.root / "elsewhere", "theirs");
                        ASSERT_EQ(::symlink((t.root / "elsewhere").c_str(),
                                            t.workFile("TWINREP.LST").c_str()),
                                  0);
                      },
                      75, 75, 1},
        AgreementCase{"SecondNameOfAList",
                      [](const BbsTree& t) {
                        writeFileBytes(t.root / "elsewhere", "theirs");
                        ASSERT_EQ(::link((t.root / "elsewhere").c_str(),
                                         t.workFile("PAIRSCAN.LST").c_str()),
                                  0);
                      },
                      75, 75, 1},
        // Housekeeping moves and deletes plain files only: a directory of that name stays,
        // and the start stops rather than leave it.
        AgreementCase{"DirectoryWhereTheStaleFileWas",
                      [](const BbsTree& t) { makeDirectories(t.workFile("NUMLIST.DTA")); }, 75, 75,
                      1},
        AgreementCase{"WorkDirectoryNotWritable",
                      [](const BbsTree& t) {
                        if (::geteuid() != 0) writable(t, 0555);
                      },
                      75, 75, 1, true},
        AgreementCase{"AnotherRunHoldsTheDirectory", [](const BbsTree&) {}, 0, 1, 1, false, true},
        // Two directories of the DOS form typed: neither is the one, as README shows.
        AgreementCase{"TwoDirectoriesOfTheFormTyped",
                      [](const BbsTree& t) {
                        for (const char* name : {"archive.2023a", "archive.2023b"})
                          makeDirectories(t.root / name + "/MWORK");
                        t.configure("C:\\ARCHIVE.202\r\n");
                      },
                      76, 76, 1},
        // No work file has a DOS path: the start stops before it looks for the first.
        AgreementCase{"WorkDirectoryTooDeepForDos", [](const BbsTree&) {}, 64, 64, 1, false, false,
                      Mount::None, tooDeepForDos},
        // The start cannot move the old report aside, and stops there.
        AgreementCase{
            "ReadOnlyFileSystemWithAnOldReport",
            [](const BbsTree& t) { writeFileBytes(t.workFile("TWINREP.LST"), "old\r\n"); }, 70, 70,
            1, false, false, Mount::ReadOnly},
        // Without a file entry left the lists cannot be made: 67, to the prompt.
        AgreementCase{"NoFileEntriesLeft", fillFileEntries, 67, 67, 1, false, false,
                      Mount::NoFileEntries}),
    [](const testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.name); });

// The telephone fields of the whole-run fuzz corpus: after three bytes of choices, a
// length-prefixed KELVANE.CFG and keys, 13 bytes a record.
std::vector<std::string> corpusFields() {
  std::vector<std::string> fields;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KELPAIR_SOURCE_DIR) +
                                                               "/fuzz/corpus/whole_run")) {
    const std::string bytes = readFileBytes(entry.path());
    std::string_view rest = bytes;
    rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
    for (int prefixed = 0; prefixed < 2 && !rest.empty(); ++prefixed) {
      rest.remove_prefix(
          std::min<std::size_t>(1 + static_cast<unsigned char>(rest[0]), rest.size()));
    }
    for (; rest.size() >= 13; rest.remove_prefix(13))
      fields.emplace_back(rest.substr(0, 13));
  }
  return fields;
}

// The bytes the check says the lists need are the bytes a run writes, for every byte a
// field may hold: a byte below 0x20 takes no column, so its line is a byte longer.
TEST(CheckAndRunSpace, TheListsNeedWhatTheRunWrites) {
  std::vector<std::string> fields = corpusFields();
  ASSERT_GT(fields.size(), 20u);
  fields.push_back(std::string(13, '\0'));
  fields.push_back("\t\n\r\x1a,\"\x01\x7f\xff 555");
  // Entry numbers of two and three digits too.
  for (int k = 0; fields.size() < 120; ++k)
    fields.push_back(fields[static_cast<std::size_t>(k)]);
  BbsTree tree;
  tree.configure(kConfiguration);
  tree.writeUsers(fields);

  ProcessSpec checkSpec = tree.spec("", KELPAIR_BINARY);
  checkSpec.arguments = {"--check"};
  ProcessResult check = runProcess(checkSpec);
  // Standard input that ends at the closing screen leaves both lists behind.
  ProcessResult run = runProcess(tree.spec("", KELPAIR_BINARY));

  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::size_t list = readFileBytes(tree.workFile("NUMLIST.LST")).size();
  EXPECT_EQ(readFileBytes(tree.workFile("PAIRSCAN.LST")).size(), list);
  EXPECT_EQ(checkLine(check.output, "phone lists need"),
            std::to_string(2 * list) + " bytes, exactly (" + std::to_string(list) + " in each)")
      << check.output;
}

}  // namespace
