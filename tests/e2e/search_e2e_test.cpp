// The duplicate search through the real binary: the report's blocks, the counts on the
// redirected stream and the closing hint.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/bbs_tree.h"
#include "support/file_text.h"
#include "support/run_output.h"

namespace {

// A tree whose configuration names the BBS directory by its host path, drive C: being
// the host root.
struct SearchTree {
  BbsTree tree;
  SearchTree() {
    tree.environment = {"LANG=C.UTF-8"};
    // The configuration must exist before the run; without it the setup prompt would consume the
    // "k" meant for the closing screen.
    tree.configure(tree.bbs + "\r\n");
  }
};

struct SearchRunCase {
  // Also the suffix of the generated test name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* name;
  std::vector<std::string> fields;  // telephone fields of records 1, 2, ...
  // Record numbers from 1, lower number first, in the order the report lists them.
  std::vector<std::pair<int, int>> pairs;
  std::string report;  // empty: no report is left
};

// Record 1 gets " 555-000-1001". The leading space is part of the field and does not show in the
// report.
std::vector<std::string> distinctFields(int records) {
  std::vector<std::string> fields;
  for (int k = 1; k <= records; ++k)
    fields.push_back(" 555-000-" + std::to_string(1000 + k));
  return fields;
}

SearchRunCase workedExample() {
  std::vector<std::string> fields = distinctFields(40);
  fields[11] = fields[39] = " 555-123-4567";
  return {"WorkedExample", fields, {{12, 40}}, pairBlock("555-123-4567", 12, 40)};
}

SearchRunCase sharedByThree() {
  std::vector<std::string> fields = distinctFields(20);
  fields[3] = fields[8] = fields[16] = "555-777-1234 ";
  // Cut to its first 12 bytes, the field's trailing space is gone.
  const std::string text = "555-777-1234";
  return {"SharedByThree",
          fields,
          {{4, 9}, {4, 17}, {9, 17}},
          pairBlock(text, 4, 9) + pairBlock(text, 4, 17) + pairBlock(text, 9, 17)};
}

SearchRunCase emptyPhones() {
  std::vector<std::string> fields = distinctFields(6);
  fields[1] = fields[4] = "";
  return {"EmptyPhonesPair", fields, {{2, 5}}, pairBlock("", 2, 5)};
}

// Texts are compared exactly, so letters that differ only in case make no pair.
SearchRunCase caseDiffers() {
  return {"CaseDifferenceIsNoPair", {"abc-def-ghij", "ABC-DEF-GHIJ", "Abc-def-ghij"}, {}, ""};
}

SearchRunCase trailingSpaces() {
  return {"TrailingSpaceDifferenceIsAPair",
          {"555-0100     ", "     555-0100", "555-0199"},
          {{1, 2}},
          pairBlock("555-0100", 1, 2)};
}

SearchRunCase noPairs() {
  return {"NoPairs", distinctFields(7), {}, ""};
}

// GoogleTest finds this overload by the argument's type and shows the case by name in its
// messages.
void PrintTo(const SearchRunCase& c, std::ostream* out) {
  *out << c.name;
}

class SearchRuns : public testing::TestWithParam<SearchRunCase> {};

TEST_P(SearchRuns, ReportTheirPairs) {
  const SearchRunCase& c = GetParam();
  SearchTree scratch;
  scratch.tree.writeUsers(c.fields);

  ProcessResult result = scratch.tree.run("k", KELPAIR_BINARY);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, runOutput(static_cast<int>(c.fields.size()), c.pairs));
  std::string report = scratch.tree.workFile("TWINREP.LST");
  if (c.report.empty()) {
    EXPECT_FALSE(fileExists(report));
  } else {
    EXPECT_EQ(readFileBytes(report), c.report);
  }
  // The key was taken and the end housekeeping ran.
  EXPECT_FALSE(fileExists(scratch.tree.workFile("NUMLIST.LST")));
  EXPECT_FALSE(fileExists(scratch.tree.workFile("PAIRSCAN.LST")));
}

INSTANTIATE_TEST_SUITE_P(Runs, SearchRuns,
                         testing::Values(workedExample(), sharedByThree(), emptyPhones(),
                                         caseDiffers(), trailingSpaces(), noPairs()),
                         [](const testing::TestParamInfo<SearchRunCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SearchEndToEnd, PreviousReportIsKeptAsBackup) {
  SearchTree scratch;
  scratch.tree.writeUsers({"555-0100", "555-0100"});
  writeFileBytes(scratch.tree.workFile("TWINREP.LST"), "last run's report\r\n");
  writeFileBytes(scratch.tree.workFile("TWINREP.BAK"), "older still\r\n");

  ProcessResult result = scratch.tree.run("k", KELPAIR_BINARY);

  EXPECT_EQ(result.output, runOutput(2, {{1, 2}}));
  EXPECT_EQ(readFileBytes(scratch.tree.workFile("TWINREP.BAK")), "last run's report\r\n");
  EXPECT_EQ(readFileBytes(scratch.tree.workFile("TWINREP.LST")), pairBlock("555-0100", 1, 2));
}

TEST(SearchEndToEnd, ManyRecordsGiveEveryPairOnce) {
  // Records k and k + 1000 share a text; every other text is different.
  SearchTree scratch;
  std::vector<std::string> fields;
  for (int k = 1; k <= 2000; ++k)
    fields.push_back("555-000-" + std::to_string(1000 + k % 1000));
  scratch.tree.writeUsers(fields);

  ProcessResult result = scratch.tree.run("k", KELPAIR_BINARY);

  std::vector<std::pair<int, int>> pairs;
  std::string expected;
  for (int outer = 1; outer <= 1000; ++outer) {
    pairs.push_back({outer, outer + 1000});
    expected += pairBlock(fields[outer - 1], outer, outer + 1000);
  }
  EXPECT_TRUE(result.output == runOutput(2000, pairs));
  EXPECT_TRUE(readFileBytes(scratch.tree.workFile("TWINREP.LST")) == expected);
}

}  // namespace
