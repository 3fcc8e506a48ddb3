// The pairwise search and its report blocks; the indexed search held against the search
// that reads the check copy again for every entry of the phone list.
#include "detect/search.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "detect/phone_groups.h"
#include "detect/phone_key.h"
#include "detect/run_state.h"
#include "detect/scan.h"
#include "detect/search_reference.h"
#include "detect/sites.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "textio/channels.h"
#include "textio/read_items.h"
#include "textio/screen.h"

namespace {

std::string escaped(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    }
  }
  return text;
}

// What the search is given: the two lists (absent when empty optionals), a report left
// in place, the entry count and the pair count it starts from.
struct SearchCase {
  std::optional<std::string> phoneList;
  std::optional<std::string> checkCopy;
  std::optional<std::string> oldReport;
  std::int32_t entryCount = 0;
  float pairsFound = 0;
  bool redirected = false;  // the screen's print items go to the standard output stream
};

std::string describe(const SearchCase& c) {
  auto file = [](const std::optional<std::string>& bytes) {
    return bytes ? "\"" + escaped(*bytes) + "\"" : std::string("(absent)");
  };
  return "entryCount " + std::to_string(c.entryCount) + ", pairsFound " +
         std::to_string(c.pairsFound) + (c.redirected ? ", redirected" : "") + "\nNUMLIST.LST " +
         file(c.phoneList) + "\nPAIRSCAN.LST " + file(c.checkCopy) + "\nTWINREP.LST " +
         file(c.oldReport);
}

// Everything the search leaves behind that anyone can see.
struct SearchOutcome {
  std::optional<std::string> report;
  CellGrid cells{};
  std::string stream;  // what the print items handed to a redirected standard output
  int row = 0;
  int column = 0;
  float entriesChecked = 0;
  float pairsFound = 0;
  int failure = 0;
  Site site{};
  ChannelMode checkCopyMode = ChannelMode::Free;
  ChannelMode reportMode = ChannelMode::Free;
  std::size_t reportPending = 0;  // bytes the report's channel holds back from its file
  ChannelMode phoneListMode = ChannelMode::Free;
};

enum class Searcher { Indexed, Rereading };

void expectSameOutcome(const SearchOutcome& indexed, const SearchOutcome& rereading,
                       const std::string& what) {
  EXPECT_EQ(indexed.failure, rereading.failure) << what;
  EXPECT_EQ(indexed.site.operation, rereading.site.operation) << what;
  EXPECT_EQ(indexed.site.step, rereading.site.step) << what;
  EXPECT_EQ(indexed.report.has_value(), rereading.report.has_value()) << what;
  if (indexed.report && rereading.report) {
    EXPECT_EQ(escaped(*indexed.report), escaped(*rereading.report)) << what;
  }
  EXPECT_EQ(indexed.entriesChecked, rereading.entriesChecked) << what;
  EXPECT_EQ(indexed.pairsFound, rereading.pairsFound) << what;
  EXPECT_EQ(indexed.row, rereading.row) << what;
  EXPECT_EQ(indexed.column, rereading.column) << what;
  EXPECT_TRUE(indexed.cells == rereading.cells) << "screen differs\n" << what;
  EXPECT_EQ(escaped(indexed.stream), escaped(rereading.stream)) << what;
  // The check copy's channel is left out: open or not, a reading channel changes no file.
  // The report is held open from its first block to the end of the search, where the
  // rereading search opens it for each block; a failure between blocks leaves it open,
  // but holding nothing back from the file.
  if (indexed.reportMode != rereading.reportMode) {
    EXPECT_TRUE(rereading.reportMode == ChannelMode::Free && indexed.failure != 0 &&
                indexed.reportMode == ChannelMode::Appending)
        << what;
  }
  EXPECT_EQ(indexed.reportPending, 0u) << what;
  EXPECT_EQ(indexed.phoneListMode, rereading.phoneListMode) << what;
}

class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    savedDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
  }
  void TearDown() override { std::filesystem::current_path(savedDirectory_); }

  // A run's state with drive C: at the host root, the temporary directory current and
  // the frame's colours and cursor as the scan leaves them.
  std::unique_ptr<RunState> freshState() {
    auto state = std::make_unique<RunState>();
    DosMachine& machine = state->io.machine;
    machine.drives.roots[2] = "/";
    currentDosLocation(machine.faults, machine.drives, machine.current);
    setColour(state->io, 15, 0);
    moveCursor(state->io, 11, 26);
    printText(state->io, kScreen, " 3 ", ItemEnd::NewLine);
    return state;
  }

  void placeFile(const char* name, const std::optional<std::string>& bytes) {
    std::error_code ignored;
    std::filesystem::remove(dir_ / name, ignored);
    if (bytes) writeFileBytes(dir_ / name, *bytes);
  }

  void placeFiles(const SearchCase& c) {
    placeFile("NUMLIST.LST", c.phoneList);
    placeFile("PAIRSCAN.LST", c.checkCopy);
    placeFile("TWINREP.LST", c.oldReport);
  }

  SearchOutcome outcomeOf(RunState& state) {
    SearchOutcome outcome;
    if (fileExists(dir_ / "TWINREP.LST")) outcome.report = readFileBytes(dir_ / "TWINREP.LST");
    outcome.cells = state.io.screen.cells;
    outcome.stream = state.io.machine.streams.pending;
    outcome.row = state.io.screen.row;
    outcome.column = state.io.screen.column;
    outcome.entriesChecked = state.entriesChecked;
    outcome.pairsFound = state.pairsFound;
    outcome.checkCopyMode = state.io.channels[5].mode;
    outcome.reportMode = state.io.channels[6].mode;
    outcome.reportPending = state.io.channels[6].pending;
    outcome.phoneListMode = state.io.channels[7].mode;
    return outcome;
  }

  SearchOutcome runSearch(const SearchCase& c, Searcher searcher, bool place = true) {
    if (place) placeFiles(c);
    auto state = freshState();
    state->entryCount = c.entryCount;
    state->pairsFound = c.pairsFound;
    state->io.screen.redirected = c.redirected;
    std::optional<RunFailure> failure;
    try {
      if (searcher == Searcher::Indexed) {
        findDuplicatePairs(*state);
      } else {
        referenceFindDuplicatePairs(*state);
      }
    } catch (const RunFailure& raised) {
      failure = raised;
    }
    SearchOutcome outcome = outcomeOf(*state);
    if (failure) {
      outcome.failure = failureNumber(failure->number);
      outcome.site = failure->site;
    }
    closeAllChannelsQuietly(state->io);
    return outcome;
  }

  TempDir dir_;
  std::filesystem::path savedDirectory_;
};

TEST_F(SearchTest, WorkedExampleBlockIsNinetyOneBytes) {
  auto state = freshState();
  appendPairBlock(*state, PhoneEntry{"555-123-4567", 12}, PhoneEntry{"555-123-4567", 40});
  closeAllChannelsQuietly(state->io);

  std::string expected =
      "DUPLICATE NUMBERS FOUND...\r\n"
      "PHONE NUMBER  USERS\r\n"
      "555-123-4567   12 \r\n"
      "555-123-4567   40 \r\n"
      "\r\n";
  ASSERT_EQ(expected.size(), 91u);
  EXPECT_EQ(readFileBytes(dir_ / "TWINREP.LST"), expected);
  EXPECT_EQ(state->io.channels[6].mode, ChannelMode::Free);
}

struct BlockCase {
  const char* name;
  std::optional<std::string> oldReport;
  PhoneEntry outerEntry, innerEntry;
  std::string expected;
};

void PrintTo(const BlockCase& c, std::ostream* out) {
  *out << c.name;
}

class PairBlocks : public SearchTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(PairBlocks, LinesAndPlace) {
  const BlockCase& c = GetParam();
  placeFile("TWINREP.LST", c.oldReport);
  auto state = freshState();
  appendPairBlock(*state, c.outerEntry, c.innerEntry);
  closeAllChannelsQuietly(state->io);
  EXPECT_EQ(escaped(readFileBytes(dir_ / "TWINREP.LST")), escaped(c.expected));
}

const std::string kHead = "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n";

INSTANTIATE_TEST_SUITE_P(
    Blocks, PairBlocks,
    testing::Values(BlockCase{"EmptyPhones",
                              std::nullopt,
                              {"", 1},
                              {"", 3},
                              kHead + std::string(14, ' ') + " 1 \r\n" + std::string(14, ' ') +
                                  " 3 \r\n\r\n"},
                    BlockCase{"EightBytePhone",
                              std::nullopt,
                              {"555-0100", 7},
                              {"555-0100", 2147483647},
                              kHead + "555-0100       7 \r\n555-0100       2147483647 \r\n\r\n"},
                    BlockCase{"NegativeNumber",
                              std::nullopt,
                              {"x", -7},
                              {"x", 0},
                              kHead + "x             -7 \r\nx              0 \r\n\r\n"},
                    BlockCase{"NulDoesNotMoveTheColumn",
                              std::nullopt,
                              {std::string("ab\0", 3), 1},
                              {std::string("ab\0", 3), 2},
                              kHead + std::string("ab\0", 3) + std::string(12, ' ') + " 1 \r\n" +
                                  std::string("ab\0", 3) + std::string(12, ' ') + " 2 \r\n\r\n"},
                    BlockCase{"FollowsAnOldReport",
                              "old\r\n",
                              {"1", 1},
                              {"1", 2},
                              "old\r\n" + kHead + "1              1 \r\n1              2 \r\n\r\n"},
                    BlockCase{"OverwritesAnEndMarker",
                              std::string("old\x1a"),
                              {"1", 1},
                              {"1", 2},
                              "old" + kHead + "1              1 \r\n1              2 \r\n\r\n"}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A block that cannot be written whole is taken back out of the report, also when part
// of it has already reached the file (a block longer than the channel's buffer). Every
// host operation of the block fails in turn, but the last: a host close that fails after
// the whole block reached the file leaves it there.
TEST_F(SearchTest, ABlockThatCannotBeWrittenWholeIsTakenBackOut) {
  for (std::size_t phoneLength : {12u, 700u}) {
    for (const std::string& old :
         {std::string(""), std::string("old\r\n"), std::string("old\x1a")}) {
      const PhoneEntry outer{std::string(phoneLength, '5'), 1};
      const PhoneEntry inner{std::string(phoneLength, '5'), 2};
      placeFile("TWINREP.LST", old);
      auto clean = freshState();
      std::uint64_t before = clean->io.machine.faults.calls;
      appendPairBlock(*clean, outer, inner);
      std::uint64_t operations = clean->io.machine.faults.calls - before;
      bool diskFull = false;
      for (std::uint64_t failAt = 1; failAt < operations; ++failAt) {
        placeFile("TWINREP.LST", old);
        auto state = freshState();
        state->io.machine.faults.failAt = state->io.machine.faults.calls + failAt;
        state->io.machine.faults.error = ENOSPC;
        std::optional<RunFailure> failure;
        try {
          appendPairBlock(*state, outer, inner);
        } catch (const RunFailure& raised) {
          failure = raised;
        }
        closeAllChannelsQuietly(state->io);
        std::string what = "phone of " + std::to_string(phoneLength) + " bytes after \"" +
                           escaped(old) + "\", operation " + std::to_string(failAt);
        ASSERT_TRUE(failure.has_value()) << what;
        EXPECT_EQ(escaped(readFileBytes(dir_ / "TWINREP.LST")), escaped(old)) << what;
        EXPECT_EQ(failure->site.operation, sites::kAppendPairBlock) << what;
        diskFull |= failure->number == Failure::DiskFull;
      }
      EXPECT_TRUE(diskFull) << "no operation failed with Disk full";
    }
  }
}

TEST_F(SearchTest, SharedTextGivesEveryPairInOrder) {
  std::vector<std::string> phones;
  for (int n = 1; n <= 20; ++n)
    phones.push_back(n == 4 || n == 9 || n == 17 ? "555-123-4567"
                                                 : "555-01" + std::to_string(n + 10));
  SearchCase c{listOf(phones), listOf(phones), std::nullopt, 20, 0};

  SearchOutcome outcome = runSearch(c, Searcher::Indexed);

  EXPECT_EQ(outcome.failure, 0);
  EXPECT_EQ(outcome.report, pairBlock("555-123-4567", 4, 9) + pairBlock("555-123-4567", 4, 17) +
                                pairBlock("555-123-4567", 9, 17));
  EXPECT_EQ(outcome.entriesChecked, 20);
  EXPECT_EQ(outcome.pairsFound, 3);
  auto rowText = [&](int row) {
    std::string text;
    for (int column = 1; column <= 30; ++column)
      text += static_cast<char>(outcome.cells[(row - 1) * kScreenColumns + column - 1].character);
    return text;
  };
  EXPECT_EQ(rowText(13), std::string(25, ' ') + " 20  ");
  EXPECT_EQ(rowText(14), std::string(25, ' ') + " 3   ");
  EXPECT_EQ(outcome.row, 13);  // behind the last count of entries
  EXPECT_EQ(outcome.column, 30);
  EXPECT_EQ(outcome.checkCopyMode, ChannelMode::Free);
  EXPECT_EQ(outcome.reportMode, ChannelMode::Free);
  EXPECT_EQ(outcome.phoneListMode, ChannelMode::Free);
}

TEST_F(SearchTest, PairsAreTheTextsAsReadBack) {
  // Trailing spaces and NUL bytes do not survive reading a line back; case does.
  std::vector<std::string> phones = {"555-0100",
                                     "555-0100    ",
                                     "ABC",
                                     "abc",
                                     std::string("55\0"
                                                 "5",
                                                 4),
                                     "555",
                                     "",
                                     ""};
  SearchCase c{listOf(phones), listOf(phones), std::nullopt, 8, 0};

  SearchOutcome outcome = runSearch(c, Searcher::Indexed);

  EXPECT_EQ(outcome.failure, 0);
  EXPECT_EQ(escaped(outcome.report.value_or("")),
            escaped(pairBlock("555-0100", 1, 2) + pairBlock("555", 5, 6) + pairBlock("", 7, 8)));
}

TEST_F(SearchTest, NoEntriesOpensOnlyThePhoneList) {
  SearchCase c{"", std::nullopt, std::nullopt, 0, 0};

  SearchOutcome outcome = runSearch(c, Searcher::Indexed);

  EXPECT_EQ(outcome.failure, 0);
  EXPECT_FALSE(outcome.report.has_value());
  EXPECT_EQ(outcome.entriesChecked, 0);
  EXPECT_EQ(outcome.phoneListMode, ChannelMode::Free);
}

TEST_F(SearchTest, PairCountStopsGrowingButBlocksAreStillWritten) {
  std::vector<std::string> phones(4, "555-0100");
  SearchCase c{listOf(phones), listOf(phones), std::nullopt, 4, 16777215.0f};

  SearchOutcome outcome = runSearch(c, Searcher::Indexed);

  EXPECT_EQ(outcome.pairsFound, 16777216.0f);
  std::string expected;
  for (auto [outer, inner] : {std::pair{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}})
    expected += pairBlock("555-0100", outer, inner);
  EXPECT_EQ(outcome.report, expected);
}

enum class NumberOrder { InLineOrder, Reversed, Shuffled };

void PrintTo(NumberOrder order, std::ostream* out) {
  *out << (order == NumberOrder::InLineOrder ? "InLineOrder"
           : order == NumberOrder::Reversed  ? "Reversed"
                                             : "Shuffled");
}

class LargeLists : public SearchTest, public testing::WithParamInterface<NumberOrder> {};

// More texts than the index starts with room for, checked against the pairs worked out
// from the entries in memory.
TEST_P(LargeLists, KeepEveryPairInOrder) {
  constexpr int kEntries = 3000;
  std::mt19937 random(7);
  std::vector<std::string> phones;
  std::vector<int> numbers;
  for (int k = 1; k <= kEntries; ++k) {
    phones.push_back("555-" + std::to_string(random() % 1200));
    numbers.push_back(GetParam() == NumberOrder::Reversed ? kEntries + 1 - k : k);
  }
  if (GetParam() == NumberOrder::Shuffled) std::shuffle(numbers.begin(), numbers.end(), random);
  std::string list;
  for (int k = 0; k < kEntries; ++k)
    list += listLine(phones[k], numberItem(numbers[k]));
  std::string expected;
  int pairs = 0;
  for (int outer = 0; outer < kEntries; ++outer) {
    for (int inner = 0; inner < kEntries; ++inner) {
      if (phones[outer] == phones[inner] && numbers[outer] < numbers[inner]) {
        expected += pairBlock(phones[outer], numbers[outer], numbers[inner]);
        ++pairs;
      }
    }
  }
  SearchCase c{list, list, std::nullopt, kEntries, 0};

  SearchOutcome outcome = runSearch(c, Searcher::Indexed);

  EXPECT_EQ(outcome.failure, 0);
  EXPECT_EQ(outcome.pairsFound, pairs);
  EXPECT_TRUE(outcome.report == expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, LargeLists,
                         testing::Values(NumberOrder::InLineOrder, NumberOrder::Reversed,
                                         NumberOrder::Shuffled),
                         [](const testing::TestParamInfo<NumberOrder>& info) {
                           return testing::PrintToString(info.param);
                         });

struct MissingListCase {
  const char* name;
  bool phoneList;
  bool checkCopy;
  Site site;
  ChannelMode phoneListMode;
};

void PrintTo(const MissingListCase& c, std::ostream* out) {
  *out << c.name;
}

class MissingLists : public SearchTest, public testing::WithParamInterface<MissingListCase> {};

TEST_P(MissingLists, FailWithFileNotFoundWhereTheyAreOpened) {
  const MissingListCase& m = GetParam();
  std::string list = listOf({"1", "1"});
  SearchCase c{m.phoneList ? std::optional(list) : std::nullopt,
               m.checkCopy ? std::optional(list) : std::nullopt, std::nullopt, 2, 0};

  SearchOutcome outcome = runSearch(c, Searcher::Indexed);

  EXPECT_EQ(outcome.failure, 53);
  EXPECT_EQ(outcome.site, m.site);
  EXPECT_EQ(outcome.phoneListMode, m.phoneListMode);
  EXPECT_EQ(outcome.checkCopyMode, ChannelMode::Free);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MissingLists,
    testing::Values(MissingListCase{"PhoneList", false, true, sites::kSearchOpenPhoneList,
                                    ChannelMode::Free},
                    MissingListCase{"CheckCopy", true, false, sites::kSearchOpenCheckCopy,
                                    ChannelMode::Reading}),
    [](const testing::TestParamInfo<MissingListCase>& info) {
      return std::string(info.param.name);
    });

// Every host file operation of a search in turn fails; whatever fails, the report holds
// exactly the blocks counted, each whole, and the channels are as the passes leave them.
TEST_F(SearchTest, AFailureAnywhereLeavesOnlyTheCountedBlocks) {
  std::vector<std::string> phones = {"A", "B", "A", "C", "A", "B", "A"};
  SearchCase c{listOf(phones), listOf(phones), std::string("old\r\n"), 7, 0};
  placeFiles(c);
  auto clean = freshState();
  clean->entryCount = 7;
  findDuplicatePairs(*clean);
  std::uint64_t operations = clean->io.machine.faults.calls;
  std::string full = readFileBytes(dir_ / "TWINREP.LST");
  std::size_t blockSize = pairBlock("A", 1, 3).size();
  ASSERT_EQ(full.size(), 5 + 7 * blockSize);

  for (int error : {ENOSPC, EIO}) {
    for (std::uint64_t failAt = 1; failAt <= operations + 1; ++failAt) {
      placeFiles(c);
      auto state = freshState();
      state->entryCount = 7;
      state->io.machine.faults.failAt = state->io.machine.faults.calls + failAt;
      state->io.machine.faults.error = error;
      std::optional<RunFailure> failure;
      try {
        findDuplicatePairs(*state);
      } catch (const RunFailure& raised) {
        failure = raised;
      }
      std::string what =
          "error " + std::to_string(error) + " at operation " + std::to_string(failAt);
      std::string report = readFileBytes(dir_ / "TWINREP.LST");
      std::size_t counted = static_cast<std::size_t>(state->pairsFound);
      // A host close that fails after the whole block reached the file leaves it there.
      bool closedWhole = failure && failure->site == sites::kBlockClose &&
                         report == full.substr(0, 5 + (counted + 1) * blockSize);
      if (!closedWhole) {
        EXPECT_EQ(report, full.substr(0, 5 + counted * blockSize)) << what;
      }
      if (!failure) {
        EXPECT_EQ(counted, 7u) << what;
      } else if (failure->site.operation == sites::kAppendPairBlock) {
        EXPECT_EQ(state->io.channels[7].mode, ChannelMode::Reading) << what;
      } else if (failure->site == sites::kSearchReadOuter) {
        EXPECT_EQ(state->io.channels[5].mode, ChannelMode::Free) << what;
      }
      closeAllChannelsQuietly(state->io);
    }
  }
}

// Lists for the comparison: duplicate groups, empty texts, case and trailing-space
// variants, control bytes, lines made by hand that read out of step, short lists, a
// 0x1A inside, old lines before new ones, numbers out of order and number items that
// overflow or carry a type mark.
struct CaseMaker {
  std::mt19937 random;

  int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }
  bool chance(int percent) { return below(100) < percent; }

  std::string digits(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += static_cast<char>('0' + below(10));
    return text;
  }

  std::string basePhone() {
    switch (below(9)) {
      case 0:
        return "";
      case 1:
        return std::string(1 + below(3), "aBcD"[below(4)]) + "x";
      case 2:
        return "555" + std::string(1 + below(4), ' ');
      case 3:
        return std::string(
                   "5\0"
                   "5",
                   3) +
               digits(below(3));
      case 4:
        return "\t" + digits(3);
      case 5:
        return "5\n" + digits(2);
      case 6:
        return "\xff\x80" + digits(2);
      default:
        return "555-" + digits(below(2) == 0 ? 1 : 4);
    }
  }

  // A variant that reads back as the same text, or as a different one.
  std::string variant(std::string phone) {
    switch (below(6)) {
      case 0:
        for (char& byte : phone) {
          if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
        }
        return phone;
      case 1:
        return phone.size() < 12 ? phone + std::string(12 - phone.size(), ' ') : phone;
      case 2:
        return phone.size() < 12 ? phone + '\0' : phone;
      default:
        return phone;
    }
  }

  // A byte that breaks the line's reading: a comma, a CR, a quote or the end marker.
  std::string handMade(std::string phone) {
    const char* bytes[] = {",", "\r", "\"", "\x1a", "\r\n", "\n\r"};
    std::size_t at =
        phone.empty() ? 0 : static_cast<std::size_t>(below(static_cast<int>(phone.size()) + 1));
    if (chance(30)) at = 0;
    return phone.insert(at, bytes[below(6)]);
  }

  std::string oddNumberItem(int number) {
    switch (below(9)) {
      case 0:
        return " " + std::to_string(number) + "abc ";
      case 1:
        return " &HFF ";
      case 2:
        return " 1E1 ";
      case 3:
        return " 99999999999 ";
      case 4:
        return " 70000% ";
      case 5:
        return " 2.5 ";
      case 6:
        return " abc ";
      case 7:
        return "\t" + std::to_string(number) + " ";
      default:
        return " " + std::to_string(number) + "% ";
    }
  }

  std::string makeList(int lines, bool outOfStep, int numberOrder,
                       const std::vector<std::string>& pool) {
    std::vector<std::int64_t> numbers;
    for (int i = 1; i <= lines; ++i)
      numbers.push_back(i);
    if (numberOrder == 1) std::shuffle(numbers.begin(), numbers.end(), random);
    if (numberOrder == 2) {
      for (auto& number : numbers)
        number = below(lines + 6) - 3;
    }
    std::string list;
    for (int i = 0; i < lines; ++i) {
      std::string phone =
          chance(75) && !pool.empty()
              ? variant(pool[static_cast<std::size_t>(below(static_cast<int>(pool.size())))])
              : basePhone() + digits(below(3));
      if (outOfStep && chance(8)) phone = handMade(phone);
      std::string item = outOfStep && chance(5) ? oddNumberItem(static_cast<int>(numbers[i]))
                                                : numberItem(numbers[i]);
      list += listLine(phone, item);
    }
    return list;
  }

  SearchCase make() {
    int size = chance(60) ? below(13) : chance(93) ? 13 + below(28) : 41 + below(200);
    std::vector<std::string> pool;
    for (int groups = 1 + below(6) + size / 6; groups > 0; --groups)
      pool.push_back(basePhone());
    bool outOfStep = chance(20);
    int numberOrder = chance(70) ? 0 : below(3);
    std::string list = makeList(size, outOfStep, numberOrder, pool);
    if (chance(10)) list = makeList(1 + below(8), false, 0, pool) + list;  // an older run's lines
    if (chance(5))
      list.insert(static_cast<std::size_t>(below(static_cast<int>(list.size()) + 1)), "\x1a");

    SearchCase c;
    c.phoneList = list;
    switch (below(10)) {
      case 0:
        c.checkCopy = makeList(size, outOfStep, numberOrder, pool);
        break;
      case 1:
        c.checkCopy =
            list.substr(0, static_cast<std::size_t>(below(static_cast<int>(list.size()) + 1)));
        break;
      case 2:
        c.checkCopy = list + makeList(1 + below(3), outOfStep, numberOrder, pool);
        break;
      default:
        c.checkCopy = list;
    }
    if (chance(2)) c.phoneList.reset();
    if (chance(2)) c.checkCopy.reset();
    int count = below(20);
    c.entryCount = count < 14   ? size
                   : count < 17 ? size + 1 + below(3)
                   : count < 19 ? below(size + 1)
                                : 0;
    if (chance(10)) c.oldReport = chance(50) ? "old report\r\n" : "old\x1a";
    if (chance(4)) c.pairsFound = 16777214.0f;
    // Few enough items that the stream is still held when the search ends.
    c.redirected = c.entryCount <= 60 && chance(50);
    return c;
  }
};

class IndexedSearch : public SearchTest, public testing::WithParamInterface<unsigned> {};

TEST_P(IndexedSearch, MatchesRereadingTheCheckCopy) {
  CaseMaker maker{std::mt19937(GetParam())};
  // The comparison is only as good as the outcomes the cases reach.
  bool reached62 = false, reachedOverflow = false, reachedTypeMismatch = false, reached53 = false,
       reachedPairs = false, reachedSaturation = false;
  for (int n = 0; n < 1000 && !HasFailure(); ++n) {
    SearchCase c = maker.make();
    SearchOutcome rereading = runSearch(c, Searcher::Rereading);
    SearchOutcome indexed = runSearch(c, Searcher::Indexed);
    expectSameOutcome(indexed, rereading, "case " + std::to_string(n) + ": " + describe(c));
    reached62 |= rereading.failure == 62;
    reachedOverflow |= rereading.failure == 6;
    reachedTypeMismatch |= rereading.failure == 13;
    reached53 |= rereading.failure == 53;
    reachedPairs |= rereading.failure == 0 && rereading.pairsFound >= 3;
    reachedSaturation |= rereading.pairsFound == 16777216.0f;
  }
  EXPECT_TRUE(reached62 && reachedOverflow && reachedTypeMismatch && reached53 && reachedPairs &&
              reachedSaturation);
}

INSTANTIATE_TEST_SUITE_P(Seeds, IndexedSearch, testing::Values(1u, 2u, 3u, 4u));

// Telephone fields of the bytes that reading a list back treats apart (padding, NUL, TAB,
// LF, CR, comma, double quote, 0x1A), most of them variants of a few numbers.
std::vector<std::string> oddFields(std::mt19937& random, int count) {
  static constexpr char kBytes[] =
      "  \0\t\n\r,\"\x1a"
      "05-aA\xff\x80";
  const std::string alphabet(kBytes, sizeof kBytes - 1);
  auto below = [&random](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  std::vector<std::string> pool;
  for (int n = 0; n < 12; ++n) {
    std::string field(13, ' ');
    for (char& byte : field)
      byte = alphabet[below(alphabet.size())];
    pool.push_back(field);
  }
  // And printable numbers after every count of leading spaces, with trailing ones.
  for (std::size_t spaces = 0; spaces <= 13; ++spaces) {
    std::string field(spaces, ' ');
    while (field.size() < 13)
      field += below(4) == 0 ? ' ' : "5-5x\xff"[below(5)];
    pool.push_back(field);
  }
  std::vector<std::string> fields;
  for (int k = 0; k < count; ++k) {
    std::string field = pool[below(pool.size())];
    // The same number with other padding, or another byte somewhere.
    switch (below(4)) {
      case 0:
        field[below(13)] = alphabet[below(alphabet.size())];
        break;
      case 1:
        field = " " + field.substr(0, 12);
        break;
      case 2:
        for (std::size_t at = 13; at-- > 0 && (field[at] == ' ' || field[at] == '\0');)
          field[at] = below(2) == 0 ? ' ' : '\0';
        break;
      default:
        break;
    }
    fields.push_back(field);
  }
  return fields;
}

// The key the household view groups by is the text the search compares: every field,
// written to the lists by the scan and read back as the search reads them, reads back as
// its key, and the fields grouped by key give exactly the search's report.
TEST_F(SearchTest, FieldKeysAreTheTextsTheSearchReadsBack) {
  std::mt19937 random(11);
  for (int round = 0; round < 8 && !HasFailure(); ++round) {
    const std::vector<std::string> fields = oddFields(random, 400);
    makeDirectories(dir_ / "MWORK");
    writeFileBytes(dir_ / "MWORK/USERS.DAT", userFileWithPhones(fields));
    placeFile("NUMLIST.LST", std::nullopt);
    placeFile("PAIRSCAN.LST", std::nullopt);
    placeFile("TWINREP.LST", std::nullopt);
    auto state = freshState();
    state->bbsDirectory = "";  // the MWORK of the working directory
    scanUserRecords(*state);
    closeAllChannels(state->io);

    PhoneGroups groups;
    startPhoneGroups(groups, GroupKey::Field, 0);
    openForReading(state->io, 7, "NUMLIST.LST");
    for (std::size_t k = 1; k <= fields.size(); ++k) {
      const auto* field = reinterpret_cast<const std::uint8_t*>(fields[k - 1].data());
      const std::span<const std::uint8_t> bytes(field, kPhoneFieldSize);
      EXPECT_EQ(escaped(readTextItem(state->io, 7)), escaped(phoneKey(bytes).text()))
          << "record " << k << ": \"" << escaped(fields[k - 1]) << "\"";
      EXPECT_EQ(readIntegerItem(state->io, 7), static_cast<std::int32_t>(k));
      addPhoneField(groups, bytes, static_cast<std::int32_t>(k));
    }
    closeAllChannels(state->io);

    finishPhoneGroups(state->io, groups);
    std::string expected;
    for (std::size_t entry = 0; entry < fields.size(); ++entry) {
      PhoneKey key;
      const std::string_view text = phoneEntryKey(groups, entry, key);
      const PhoneGroup group = findPhoneGroup(groups, text);
      ASSERT_NE(group.count, 0u) << "record " << entry + 1;
      for (std::size_t at = 0; at < group.count; ++at) {
        const std::size_t later = phoneGroupEntry(groups, group, at);
        if (later > entry) {
          expected += pairBlock(text, static_cast<int>(entry) + 1, phoneEntryNumber(groups, later));
        }
      }
    }
    state->entryCount = static_cast<std::int32_t>(fields.size());
    findDuplicatePairs(*state);
    closeAllChannels(state->io);
    EXPECT_EQ(escaped(fileExists(dir_ / "TWINREP.LST") ? readFileBytes(dir_ / "TWINREP.LST") : ""),
              escaped(expected))
        << "round " << round;
  }
}

// Where a block starts in a report: each begins with the same line.
std::vector<std::size_t> blockStarts(const std::string& report, std::size_t from) {
  std::vector<std::size_t> starts;
  for (std::size_t at = report.find("DUPLICATE NUMBERS FOUND...", from); at != std::string::npos;
       at = report.find("DUPLICATE NUMBERS FOUND...", at + 1)) {
    starts.push_back(at);
  }
  return starts;
}

// The report on disk at every block: a file size limit stops the search in turn at every
// block's start, just past it, inside it and just before its end (the write is cut short
// there, then fails), and the indexed search leaves the same report, screen and failure as
// the one that opens the report again for every block.
TEST_P(IndexedSearch, LeavesTheSameReportAtEveryBlock) {
  CaseMaker maker{std::mt19937(GetParam() + 100)};
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  int cutsTried = 0;
  for (int n = 0; n < 80 && !HasFailure(); ++n) {
    SearchCase c = maker.make();
    SearchOutcome full = runSearch(c, Searcher::Rereading);
    // Small cases: each is searched twice for every cut.
    if (c.entryCount > 40 || !full.report || full.pairsFound < 2 + c.pairsFound ||
        full.pairsFound > 40 + c.pairsFound) {
      continue;
    }
    const std::size_t oldSize = c.oldReport ? c.oldReport->size() : 0;
    std::vector<std::size_t> limits;
    for (std::size_t start : blockStarts(*full.report, oldSize > 3 ? oldSize - 3 : 0)) {
      for (std::size_t offset : {0, 1, 40}) {
        if (start + offset >= oldSize) limits.push_back(start + offset);
      }
      if (start > oldSize) limits.push_back(start - 1);
    }
    for (std::size_t limit : limits) {
      SearchOutcome outcomes[2];
      for (Searcher searcher : {Searcher::Rereading, Searcher::Indexed}) {
        placeFiles(c);
        rlimit small = saved;
        small.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        outcomes[searcher == Searcher::Indexed] = runSearch(c, searcher, false);
        ::setrlimit(RLIMIT_FSIZE, &saved);
      }
      const std::string what =
          "limit " + std::to_string(limit) + ", case " + std::to_string(n) + ": " + describe(c);
      expectSameOutcome(outcomes[1], outcomes[0], what);
      // And each is the whole report cut after a whole block, or the old report as it was.
      const std::string report = outcomes[1].report.value_or("");
      const std::vector<std::size_t> starts = blockStarts(*full.report, 0);
      const bool atBlockEnd =
          std::find(starts.begin(), starts.end(), report.size()) != starts.end();
      if (report != c.oldReport.value_or("")) {
        EXPECT_TRUE(full.report->starts_with(report) && atBlockEnd) << what;
      }
      ++cutsTried;
    }
  }
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_GT(cutsTried, 100);
}

}  // namespace
