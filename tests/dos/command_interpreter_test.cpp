/*
 * Runs IF EXIST, MOVE and DEL lines through runBuiltinCommand against real files in a temporary
 * directory and judges them by what the directory holds afterwards. A test lays out files from a
 * map, runs its lines, and reads the directory back into the same kind of map, so a stray or
 * missing file shows up as plainly as wrong content. Set-up goes straight to the host, while the
 * commands go through the machine, whose faults member can make the nth host operation fail. Tests
 * that need the reason a line was left undone call runBuiltinCommand themselves and read its
 * CommandOutcome.
 */
#include "dos/command_interpreter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "support/temp_dir.h"

namespace {

using Files = std::map<std::string, std::string>;  // host name -> content; "/" marks a directory

// Compared as content, so no test file may hold just "/": place() would make a directory of it.
constexpr const char* kDirectory = "/";

const char* const kStart1 = "IF EXIST TWINREP.LST MOVE TWINREP.LST TWINREP.BAK";
const char* const kStart2 = "IF EXIST NUMLIST.LST MOVE NUMLIST.LST NUMLIST.BAK";
// The trailing space is part of the test data: StaleWorkFileDeletedDespiteTrailingSpace relies on
// it, and kEnd3 is the same line without it.
const char* const kStart3 = "IF EXIST NUMLIST.DTA DEL NUMLIST.DTA ";
const char* const kStart4 = "IF EXIST PAIRSCAN.LST DEL PAIRSCAN.LST";
const char* const kEnd1 = "IF EXIST PAIRSCAN.LST DEL PAIRSCAN.LST";
const char* const kEnd2 = "IF EXIST NUMLIST.LST DEL NUMLIST.LST";
const char* const kEnd3 = "IF EXIST NUMLIST.DTA DEL NUMLIST.DTA";

class Housekeeping : public ::testing::Test {
 protected:
  TempDir dir;
  DosMachine machine;

  // WORK is a DOS name only, with no host directory of that name: C:\WORK\X stands for X directly
  // in the temporary directory. The paths expected in outcomes are built on this.
  void SetUp() override {
    // The working directory is the temporary one, so relative names land there.
    machine.current = {.drive = 'C', .directory = "WORK", .hostDirectory = dir.path};
  }

  // Adds to what is already there without clearing it, so a test that loops over cases must empty
  // the directory first.
  void place(const Files& files) {
    for (const auto& [name, content] : files) {
      if (content == kDirectory) {
        // The map is sorted, so a directory comes before what lies in it: "SUB" is made before
        // "SUB/A.TXT" is written.
        makeDirectories(dir / name);
      } else {
        writeFileBytes(dir / name, content);
      }
    }
  }

  // Takes in subdirectories, with names relative to the temporary directory, so the result
  // compares directly with a map given to place().
  Files contents() {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
      std::string name = entry.path().lexically_relative(dir.path).string();
      // The type checks follow symbolic links, so a link is listed as what it leads to. The check
      // for a regular file has to come before the read, because opening a FIFO that has no writer
      // would block the test.
      files[name] = entry.is_directory()       ? kDirectory
                    : !entry.is_regular_file() ? "|not a file"
                                               : readFileBytes(entry.path().string());
    }
    return files;
  }

  // Drops the outcomes of the lines and expects them to print nothing, even when they fail. These
  // are EXPECTs because a function that returns a value cannot use ASSERT, and the contents are
  // returned either way.
  Files run(const std::vector<std::string>& lines) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (const std::string& line : lines)
      runBuiltinCommand(machine, line);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return contents();
  }
};

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// The after map is the whole directory: a file left out of it must be gone.
struct LineCase {
  const char* name;
  std::vector<std::string> lines;
  Files before;
  Files after;
};

class HousekeepingLines : public Housekeeping, public ::testing::WithParamInterface<LineCase> {};

TEST_P(HousekeepingLines, LeaveTheFilesAsTheRunExpects) {
  place(GetParam().before);
  EXPECT_EQ(run(GetParam().lines), GetParam().after);
}

// In WholeStartOfARun, TWINREP.LST "r2" replaces the "r1" in TWINREP.BAK, NUMLIST.LST becomes
// NUMLIST.BAK, the DTA and PAIRSCAN files go, and KELVANE.CFG is untouched. In
// PathsInOtherDirectories, ..\WORK\B.TXT leads back into the current directory, so the file is
// expected as plain B.TXT.
INSTANTIATE_TEST_SUITE_P(
    Lines, HousekeepingLines,
    ::testing::Values(
        LineCase{"ReportMovedOverOldBackup",
                 {kStart1},
                 {{"TWINREP.LST", "new"}, {"TWINREP.BAK", "old"}},
                 {{"TWINREP.BAK", "new"}}},
        LineCase{"NoReportKeepsTheBackup",
                 {kStart1},
                 {{"TWINREP.BAK", "old"}},
                 {{"TWINREP.BAK", "old"}}},
        LineCase{"PhoneListMovedAside",
                 {kStart2},
                 {{"NUMLIST.LST", "list"}, {"PAIRSCAN.LST", "copy"}},
                 {{"NUMLIST.BAK", "list"}, {"PAIRSCAN.LST", "copy"}}},
        LineCase{"StaleWorkFileDeletedDespiteTrailingSpace",
                 {kStart3},
                 {{"NUMLIST.DTA", "x"}, {"NUMLIST.LST", "keep"}},
                 {{"NUMLIST.LST", "keep"}}},
        LineCase{"CheckCopyDeleted", {kStart4}, {{"PAIRSCAN.LST", "copy"}}, {}},
        LineCase{"NothingToDoChangesNothing",
                 {kStart1, kStart2, kStart3, kStart4},
                 {{"KELVANE.CFG", "C:\\TRIBBS\r\n"}},
                 {{"KELVANE.CFG", "C:\\TRIBBS\r\n"}}},
        LineCase{"WholeStartOfARun",
                 {kStart1, kStart2, kStart3, kStart4},
                 {{"TWINREP.LST", "r2"},
                  {"TWINREP.BAK", "r1"},
                  {"NUMLIST.LST", "n"},
                  {"NUMLIST.DTA", "d"},
                  {"PAIRSCAN.LST", "p"},
                  {"KELVANE.CFG", "c"}},
                 {{"TWINREP.BAK", "r2"}, {"NUMLIST.BAK", "n"}, {"KELVANE.CFG", "c"}}},
        LineCase{"WholeEndOfARun",
                 {kEnd1, kEnd2, kEnd3},
                 {{"TWINREP.LST", "r"},
                  {"NUMLIST.BAK", "b"},
                  {"NUMLIST.LST", "n"},
                  {"NUMLIST.DTA", "d"},
                  {"PAIRSCAN.LST", "p"}},
                 {{"TWINREP.LST", "r"}, {"NUMLIST.BAK", "b"}}},
        // Host names in other letter cases are the same DOS files; a new file gets the
        // DOS name, and an existing target is replaced under its own name.
        LineCase{"LowerCaseHostNames",
                 {kStart1, kStart2, kStart4},
                 {{"twinrep.lst", "r"},
                  {"numlist.lst", "n"},
                  {"numlist.bak", "old"},
                  {"PairScan.lst", "p"}},
                 {{"TWINREP.BAK", "r"}, {"numlist.bak", "n"}}},
        // IF EXIST is true for files only.
        LineCase{"DirectoriesAreNotFiles",
                 {kStart1, kStart3, kEnd1},
                 {{"TWINREP.LST", kDirectory},
                  {"NUMLIST.DTA", kDirectory},
                  {"PAIRSCAN.LST", kDirectory}},
                 {{"TWINREP.LST", kDirectory},
                  {"NUMLIST.DTA", kDirectory},
                  {"PAIRSCAN.LST", kDirectory}}},
        // A file moved onto a directory goes into it.
        // Moved inside, it would be whoever made the directory's to take.
        LineCase{"NoMoveIntoADirectory",
                 {kStart1},
                 {{"TWINREP.LST", "r"}, {"TWINREP.BAK", kDirectory}},
                 {{"TWINREP.LST", "r"}, {"TWINREP.BAK", kDirectory}}},
        LineCase{"CommandWordsInAnyCase",
                 {"if exist twinrep.lst move twinrep.lst twinrep.bak", "del numlist.dta"},
                 {{"TWINREP.LST", "r"}, {"NUMLIST.DTA", "d"}},
                 {{"TWINREP.BAK", "r"}}},
        LineCase{"PathsInOtherDirectories",
                 {"MOVE SUB\\A.TXT ..\\WORK\\B.TXT", "DEL SUB/C.TXT"},
                 {{"SUB", kDirectory}, {"SUB/A.TXT", "a"}, {"SUB/C.TXT", "c"}},
                 {{"SUB", kDirectory}, {"B.TXT", "a"}}},
        // What it does not understand, or cannot do, it leaves alone.
        LineCase{"NonsenseDoesNothing",
                 {"", "   ", "ECHO hello", "COPY A.TXT B.TXT", "DEL", "DEL A.TXT B.TXT",
                  "MOVE A.TXT", "MOVE A.TXT B.TXT C.TXT", "IF EXIST A.TXT", "IF A.TXT DEL A.TXT",
                  "IF NOT EXIST B.TXT DEL A.TXT", "DEL *.TXT", "MOVE A.TXT X:\\B.TXT",
                  "MOVE A.TXT NOWHERE\\B.TXT", "DEL NOPE.TXT", "MOVE NOPE.TXT B.TXT", "DEL SUB"},
                 {{"A.TXT", "a"}, {"SUB", kDirectory}},
                 {{"A.TXT", "a"}, {"SUB", kDirectory}}}),
    [](const auto& info) { return std::string(info.param.name); });

// No command follows a link or touches a second name of a file: what stands there is left
// as it is, and the outcome names the file and why, for the run to tell.
TEST_F(Housekeeping, LinksAndSecondNamesAreLeftAloneAndNamed) {
  // The outside directory lies within the temporary one, so contents() covers it too.
  makeDirectories(dir / "outside");
  writeFileBytes(dir / "outside/theirs", "theirs");
  struct Case {
    const char* line;
    const char* file;    // the work file the line is about
    const char* link;    // where a symbolic link to outside/... is put, or ""
    const char* target;  // what it leads to
    const char* second;  // where a second name of outside/theirs is put, or ""
    const char* reason;
  } cases[] = {
      {kStart4, "PAIRSCAN.LST", "PAIRSCAN.LST", "outside/theirs", "", "is a symbolic link"},
      {kStart1, "TWINREP.LST", "TWINREP.LST", "outside/theirs", "", "is a symbolic link"},
      {kStart1, "TWINREP.LST", "TWINREP.BAK", "outside", "",
       "its new name C:\\WORK\\TWINREP.BAK is a symbolic link"},
      {kStart1, "TWINREP.LST", "TWINREP.BAK", "outside/theirs", "",
       "its new name C:\\WORK\\TWINREP.BAK is a symbolic link"},
      {kStart3, "NUMLIST.DTA", "", "", "NUMLIST.DTA", "has another name (a hard link)"},
      {kStart2, "NUMLIST.LST", "", "", "NUMLIST.LST", "has another name (a hard link)"},
      {kStart1, "TWINREP.LST", "", "", "TWINREP.BAK",
       "its new name C:\\WORK\\TWINREP.BAK has another name (a hard link)"},
  };
  for (const Case& c : cases) {
    for (const char* name :
         {"TWINREP.LST", "TWINREP.BAK", "NUMLIST.LST", "NUMLIST.DTA", "PAIRSCAN.LST"}) {
      // Removes a link or a second name itself, never what it leads to, so outside/theirs lasts
      // through all rows. A name that is not there is no error.
      std::filesystem::remove(dir / name);
    }
    if (*c.link != '\0') {
      ASSERT_EQ(::symlink((dir / c.target).c_str(), (dir / c.link).c_str()), 0);
    }
    if (*c.second != '\0') {
      ASSERT_EQ(::link((dir / "outside/theirs").c_str(), (dir / c.second).c_str()), 0);
    }
    // The work file is written only where it is not itself the link or second name, since writing
    // through either would overwrite outside/theirs. With TWINREP.BAK as the link, for example,
    // TWINREP.LST is still missing and gets "ours".
    if (std::string(c.link) != c.file && std::string(c.second) != c.file) {
      writeFileBytes(dir / c.file, "ours");
    }
    const auto before = contents();

    const CommandOutcome outcome = runBuiltinCommand(machine, c.line);

    EXPECT_EQ(contents(), before) << c.line << " with " << c.reason;
    EXPECT_TRUE(outcome.leftAlone) << c.line;
    // The outcome names the file the line is about even when the obstacle is the MOVE target; the
    // target then appears in the reason.
    EXPECT_EQ(outcome.dosPath, std::string("C:\\WORK\\") + c.file);
    EXPECT_EQ(outcome.hostPath, dir / c.file);
    EXPECT_EQ(outcome.reason, c.reason) << c.line;
    // Checked against the literal text because the snapshot was taken after the set-up and would
    // not show damage done by it.
    EXPECT_EQ(readFileBytes(dir / "outside/theirs"), "theirs");
  }
}

// Foreseen, a line changes nothing and says what carrying it out would leave, and why: a
// start can look at all its lines before the first one takes effect.
TEST_F(Housekeeping, AForeseenLineChangesNothingAndTellsWhatItWouldLeave) {
  struct Case {
    const char* name;
    const char* line;
    Files files;
    const char* fifo;    // where a FIFO is made, or ""
    const char* reason;  // of the line left undone; "" when it takes effect
  } cases[] = {
      {"move", kStart1, {{"TWINREP.LST", "r"}, {"TWINREP.BAK", "b"}}, "", ""},
      {"delete", kStart4, {{"PAIRSCAN.LST", "p"}}, "", ""},
      {"nothing to do", kStart2, {}, "", ""},
      {"into a directory",
       kStart1,
       {{"TWINREP.LST", "r"}, {"TWINREP.BAK", kDirectory}},
       "",
       "its new name C:\\WORK\\TWINREP.BAK is a directory"},
      {"over a FIFO",
       kStart1,
       {{"TWINREP.LST", "r"}},
       "TWINREP.BAK",
       "its new name C:\\WORK\\TWINREP.BAK is not a regular file"},
      {"a FIFO to delete", kStart4, {}, "PAIRSCAN.LST", "is not a regular file"},
      {"a directory to delete", kStart3, {{"NUMLIST.DTA", kDirectory}}, "", "is a directory"},
  };
  for (const Case& c : cases) {
    // The directory is made again under the same path because machine.current still points there.
    std::filesystem::remove_all(dir.path);
    makeDirectories(dir.path);
    place(c.files);
    if (*c.fifo != '\0') {
      ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0600), 0);
    }
    const auto before = contents();

    // Foreseen first and carried out afterwards on the same files, so the two outcomes can be
    // compared. This works only because the first call changes nothing.
    const CommandOutcome foreseen = runBuiltinCommand(machine, c.line, CommandEffect::Foresee);

    EXPECT_EQ(contents(), before) << c.name;
    // A line with nothing to do, such as kStart2 in an empty directory, does not count as left
    // alone.
    EXPECT_EQ(foreseen.leftAlone, *c.reason != '\0') << c.name;
    EXPECT_EQ(foreseen.reason, c.reason) << c.name;
    const CommandOutcome carried = runBuiltinCommand(machine, c.line);
    EXPECT_EQ(carried.leftAlone, foreseen.leftAlone) << c.name;
    EXPECT_EQ(carried.reason, foreseen.reason) << c.name;
    // Lines that take effect do change the directory, so only those left alone are held to the
    // snapshot.
    if (carried.leftAlone) {
      EXPECT_EQ(contents(), before) << c.name;
    }
  }
}

TEST_F(Housekeeping, AHostRefusalIsTheOutcomesError) {
  place({{"PAIRSCAN.LST", "p"}});
  // IF EXIST and DEL each look the name up, then it is deleted.
  machine.faults = {.failAt = 3, .error = EPERM};
  const CommandOutcome outcome = runBuiltinCommand(machine, kStart4);
  EXPECT_TRUE(outcome.leftAlone);
  EXPECT_EQ(outcome.error.code, EPERM);
  // A refusal by the host is told by its error code alone; the reason stays empty.
  EXPECT_EQ(outcome.reason, "");
  machine.faults = {};
  EXPECT_FALSE(runBuiltinCommand(machine, kStart4).leftAlone);
  EXPECT_FALSE(runBuiltinCommand(machine, kStart4).leftAlone) << "nothing left to delete";
}

TEST_F(Housekeeping, IfExistRunsTheCommandOnlyWhenTheFileExists) {
  // NOFLAG is missing, so A.TXT stays; FLAG exists, so B.TXT goes, and FLAG itself remains.
  place({{"FLAG", "f"}, {"A.TXT", "a"}, {"B.TXT", "b"}});
  EXPECT_EQ(run({"IF EXIST NOFLAG DEL A.TXT", "IF EXIST FLAG DEL B.TXT"}),
            (Files{{"FLAG", "f"}, {"A.TXT", "a"}}));
}

// A first run without faults counts the host operations of a line; the line is then run once for
// each of them, with that one refused.
TEST_F(Housekeeping, ARefusedHostOperationLeavesEverythingAsItWas) {
  const Files before{{"TWINREP.LST", "r"}, {"PAIRSCAN.LST", "p"}};
  for (const char* line : {kStart1, kStart4}) {
    std::filesystem::remove_all(dir.path);
    makeDirectories(dir.path);
    place(before);
    machine.faults = {};
    run({line});
    const std::uint64_t operations = machine.faults.calls;
    // With a count of zero the loop below would never run and the test would pass without checking
    // anything.
    ASSERT_GT(operations, 0u);
    for (std::uint64_t failAt = 1; failAt <= operations; ++failAt) {
      // The counting run and earlier rounds may have changed the files, so each round starts from
      // a fresh layout.
      std::filesystem::remove_all(dir.path);
      makeDirectories(dir.path);
      place(before);
      // Assigning the whole struct also resets the call count, so failAt counts from the start of
      // this line.
      machine.faults = {.failAt = failAt, .error = EACCES};
      EXPECT_EQ(run({line}), before) << line << ", operation " << failAt;
    }
  }
}

}  // namespace
