// The housekeeping's command lines as the table of work files makes them, byte for byte,
// and the rules the table must keep for the run to rely on their effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/run_files.h"
#include "run/shell.h"

namespace {

std::vector<std::string> texts(const std::vector<HousekeepingLine>& lines) {
  std::vector<std::string> result;
  for (const HousekeepingLine& line : lines)
    result.push_back(line.text);
  return result;
}

TEST(HousekeepingLines, AreTheUtilitysOwnInTheirOrder) {
  // The start's deletion of NUMLIST.DTA has always ended with a blank; the end's has not.
  EXPECT_EQ(texts(housekeepingLines(Housekeeping::Start)),
            (std::vector<std::string>{"IF EXIST TWINREP.LST MOVE TWINREP.LST TWINREP.BAK",
                                      "IF EXIST NUMLIST.LST MOVE NUMLIST.LST NUMLIST.BAK",
                                      "IF EXIST NUMLIST.DTA DEL NUMLIST.DTA ",
                                      "IF EXIST PAIRSCAN.LST DEL PAIRSCAN.LST"}));
  EXPECT_EQ(texts(housekeepingLines(Housekeeping::End)),
            (std::vector<std::string>{"IF EXIST PAIRSCAN.LST DEL PAIRSCAN.LST",
                                      "IF EXIST NUMLIST.LST DEL NUMLIST.LST",
                                      "IF EXIST NUMLIST.DTA DEL NUMLIST.DTA"}));
}

// A file the run makes new would otherwise be appended to where an old one stood, and a
// backup that no line moves a file over is no backup.
TEST(WorkFileTable, KeepsTheRulesTheRunReliesOn) {
  for (const run_files::WorkFile& file : run_files::kWorkFiles) {
    SCOPED_TRACE(std::string(file.name));
    EXPECT_EQ(run_files::findWorkFile(file.name), &file);
    if (file.made == run_files::Made::New) {
      EXPECT_NE(file.startLine, 0) << "made new, but no start line clears its name";
      EXPECT_NE(file.channel, 0);
      EXPECT_EQ(file.access, run_files::Access::PhoneNumbers);
    }
    if (file.made == run_files::Made::RenamedOver) {
      const run_files::WorkFile* before = run_files::movedOver(file.name);
      ASSERT_NE(before, nullptr) << "a backup no start line moves a file over";
      EXPECT_EQ(before->made, run_files::Made::New);
    }
    if (!file.backup.empty()) {
      const run_files::WorkFile* backup = run_files::findWorkFile(file.backup);
      ASSERT_NE(backup, nullptr) << "moved to a name the table does not hold";
      EXPECT_EQ(backup->made, run_files::Made::RenamedOver);
    }
  }
}

}  // namespace
