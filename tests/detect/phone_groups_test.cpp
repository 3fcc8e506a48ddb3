// The phone-group index against groups worked out with a map: every key's entries in the
// order added, the groups of two or more with their entries, and whether their numbers rise.
#include "detect/phone_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "detect/phone_key.h"
#include "detect/run_state.h"

namespace {

// How an entry's number follows from its index. InLineOrder gives 1 to n, Reversed n down to 1,
// Shuffled the numbers 1 to n mixed, and Repeated draws from -3 to 3, which brings in ties, zero
// and negative numbers.
enum class Numbers { InLineOrder, Reversed, Shuffled, Repeated };

struct IndexCase {
  const char* name;
  int entries;
  int keys;  // how many different keys the entries draw from
  Numbers numbers;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const IndexCase& c, std::ostream* out) {
  *out << c.name;
}

class PhoneGroupsTest : public testing::TestWithParam<IndexCase> {};

// Texts of every length up to 20, the empty one among them.
std::string keyText(int key) {
  // Key 8 gives 63352, cut or padded to 8 characters: "63352iii". Different keys may share a text:
  // every multiple of 21 gives the empty one, so with 3000 keys 143 of them fall into one large
  // group, and with a single key every entry has the empty text.
  std::string text = std::to_string(key * 7919 % 1000003);
  text.resize(static_cast<std::size_t>(key % 21), static_cast<char>('a' + key % 26));
  return text;
}

TEST_P(PhoneGroupsTest, GroupsAreTheEntriesOfEachKeyInTheOrderAdded) {
  const IndexCase& c = GetParam();
  // The fixed seed makes the draws the same on each run.
  std::mt19937 random(5);
  std::vector<std::string> texts;
  std::vector<std::int32_t> numbers;
  for (int k = 0; k < c.entries; ++k) {
    texts.push_back(keyText(c.keys >= c.entries ? k : static_cast<int>(random() % c.keys)));
    numbers.push_back(c.numbers == Numbers::Reversed   ? c.entries - k
                      : c.numbers == Numbers::Repeated ? static_cast<std::int32_t>(random() % 7) - 3
                                                       : k + 1);
  }
  if (c.numbers == Numbers::Shuffled) std::shuffle(numbers.begin(), numbers.end(), random);

  PhoneGroups groups;
  // The number passed is half of what is then added, so the groups must come out right even when
  // it falls short.
  startPhoneGroups(groups, GroupKey::Text, c.entries / 2);
  // The reference answer: indexes are pushed in rising order, so each vector already holds its
  // key's entries in the order added.
  std::map<std::string, std::vector<std::size_t>> expected;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    addPhoneText(groups, texts[k], numbers[k]);
    expected[texts[k]].push_back(k);
  }
  RunState state;
  finishPhoneGroups(state.io, groups);
  ASSERT_TRUE(groups.finished);

  std::size_t groupCount = 0;
  for (const auto& [text, entries] : expected) {
    const PhoneGroup group = findPhoneGroup(groups, text);
    // Stops the test on a mismatch, since the loop below indexes the expected entries up to
    // group.count.
    ASSERT_EQ(group.count, entries.size()) << "'" << text << "'";
    std::vector<std::int32_t> groupNumbers;
    for (std::size_t at = 0; at < group.count; ++at) {
      EXPECT_EQ(phoneGroupEntry(groups, group, at), entries[at]) << "'" << text << "'";
      // This takes a position in the whole order, not one within the group, hence group.start +
      // at. Only the group's final position may answer true.
      EXPECT_EQ(lastOfGroupAt(groups, group.start + at), at + 1 == group.count)
          << "'" << text << "'";
      EXPECT_TRUE(phoneEntryTextIs(groups, entries[at], text)) << "'" << text << "'";
      EXPECT_EQ(phoneEntryText(groups, entries[at]), text);
      groupNumbers.push_back(phoneEntryNumber(groups, entries[at]));
    }
    // is_sorted accepts equal neighbours, so numbers such as 1, 1, 3 count as rising, and so does
    // a group of one entry.
    EXPECT_EQ(group.rising, std::is_sorted(groupNumbers.begin(), groupNumbers.end()));
    ++groupCount;
  }
  // The texts made by keyText are empty or start with a digit, so this one is absent in every
  // case, including the one with no entries at all.
  EXPECT_EQ(findPhoneGroup(groups, "not a key").count, 0u);

  // The groups read off the order one after another are these, each once.
  std::size_t groupsRead = 0;
  // Each step jumps by the group's count, so the walk relies on every group holding at least one
  // entry.
  for (std::size_t start = 0; start < groups.order.size(); ++groupsRead) {
    const PhoneGroup group = phoneGroupAt(groups, start);
    // Looking the group up again by its first entry's text must lead back to the same start; a key
    // split into two runs would fail here for one of them.
    EXPECT_EQ(
        findPhoneGroup(groups, phoneEntryText(groups, phoneGroupEntry(groups, group, 0))).start,
        group.start);
    start += group.count;
  }
  EXPECT_EQ(groupsRead, groupCount);

  // Every entry's place: kAlone for one alone with its key, else where it lies in its group.
  placePhoneEntries(state.io, groups);
  // Checked before the loop, which reads places by entry index.
  ASSERT_EQ(groups.places.size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::vector<std::size_t>& entries = expected[texts[k]];
    if (entries.size() == 1) {
      EXPECT_EQ(groups.places[k], kAlone) << k;
    } else {
      // kAlone is no position in the order, so the test stops before such a value reaches
      // phoneEntryAt, which must turn the place back into entry k.
      ASSERT_NE(groups.places[k], kAlone) << k;
      EXPECT_EQ(phoneEntryAt(groups, groups.places[k]), k);
    }
  }
}

// The sizes run from no entries to 20000, where 3000 keys leave several entries to most groups.
// The last argument names each case by its own name, which must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneGroupsTest,
    testing::Values(IndexCase{"Empty", 0, 1, Numbers::InLineOrder},
                    IndexCase{"Few", 40, 9, Numbers::InLineOrder},
                    IndexCase{"FewShuffled", 40, 9, Numbers::Shuffled},
                    IndexCase{"SortedInParts", 20000, 3000, Numbers::InLineOrder},
                    IndexCase{"SortedInPartsReversed", 20000, 3000, Numbers::Reversed},
                    IndexCase{"SortedInPartsRepeatedNumbers", 20000, 3000, Numbers::Repeated},
                    IndexCase{"OneKey", 10000, 1, Numbers::Shuffled}),
    [](const testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// Keys that share a hash but not the key are told apart: enough different keys give such
// pairs, and each key still finds its own entry alone.
TEST(PhoneGroups, KeysThatShareAHashAreToldApart) {
  PhoneGroups groups;
  // Enough keys for shared hashes to be expected: spread evenly over 32 bits, 300000 keys give
  // about 300000 * 300000 / 2^33, or some 10 pairs.
  constexpr int kKeys = 300000;
  startPhoneGroups(groups, GroupKey::Text, kKeys);
  for (int k = 0; k < kKeys; ++k)
    addPhoneText(groups, "k" + std::to_string(k), k + 1);
  RunState state;
  finishPhoneGroups(state.io, groups);
  std::vector<std::string> alike;  // two keys with one hash
  for (std::size_t at = 1; at < groups.order.size() && alike.empty(); ++at) {
    // The bits above the low 32 are compared as the hash. Looking only at neighbours relies on
    // equal hashes lying side by side in the order; the scan ends at the first pair.
    if (groups.order[at] >> 32 == groups.order[at - 1] >> 32) {
      // Entry k was added as "k" followed by k, so the entry number is enough to rebuild its text.
      for (const std::size_t place : {at - 1, at})
        alike.push_back("k" + std::to_string(phoneEntryAt(groups, place)));
    }
  }
  ASSERT_FALSE(alike.empty()) << "no two keys share a hash: the case tests nothing";
  // Ends at the first failure, so that a broken index doesn't report thousands of keys.
  for (int k = 0; k < kKeys && !testing::Test::HasFailure(); ++k) {
    const PhoneGroup group = findPhoneGroup(groups, "k" + std::to_string(k));
    ASSERT_EQ(group.count, 1u) << k;
    EXPECT_EQ(phoneGroupEntry(groups, group, 0), static_cast<std::size_t>(k));
  }

  // Entries of the two, one after the other: each key's entries form a group of their own.
  PhoneGroups mixed;
  startPhoneGroups(mixed, GroupKey::Text, 0);
  // The two keys alternate: entries 0, 2 and 4 take the first, 1 and 3 the second. Grouping by
  // hash alone would put all five together.
  for (int k = 0; k < 5; ++k)
    addPhoneText(mixed, alike[static_cast<std::size_t>(k % 2)], k + 1);
  finishPhoneGroups(state.io, mixed);
  for (std::size_t key = 0; key < 2; ++key) {
    const PhoneGroup group = findPhoneGroup(mixed, alike[key]);
    std::vector<std::size_t> entries;
    for (std::size_t at = 0; at < group.count; ++at)
      entries.push_back(phoneGroupEntry(mixed, group, at));
    EXPECT_EQ(entries,
              (key == 0 ? std::vector<std::size_t>{0, 2, 4} : std::vector<std::size_t>{1, 3}));
  }
}

// Texts that a slot cannot hold (a NUL byte, more than a slot's bytes) and those just
// within it: each its own key, twice over, and each read back as it was added.
TEST(PhoneGroups, TextsOfEveryFormKeepTheirOwnGroups) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes, at which a plain literal would be cut off. The texts must
  // all differ: a slot size of 15, 16 or 17 would repeat a run of x, giving that key four entries
  // instead of two.
  const std::vector<std::string> texts = {"",
                                          "ab",
                                          "ab\0"s,
                                          "\0ab"s,
                                          "\0"s,
                                          "\0\x01"s,
                                          std::string(kTextSlotSize, 'x'),
                                          std::string(kTextSlotSize - 1, 'x') + '\0',
                                          std::string(kTextSlotSize + 1, 'x'),
                                          std::string(16, 'x'),
                                          std::string(17, 'x'),
                                          std::string(40, '\xff')};
  PhoneGroups groups;
  startPhoneGroups(groups, GroupKey::Text, 0);
  // The second round adds the same 12 texts again, so text 3 is entry 3 and entry 15.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < texts.size(); ++k)
      addPhoneText(groups, texts[k], static_cast<std::int32_t>(groups.entryCount + 1));
  }
  RunState state;
  finishPhoneGroups(state.io, groups);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE(k);
    const PhoneGroup group = findPhoneGroup(groups, texts[k]);
    ASSERT_EQ(group.count, 2u);
    EXPECT_EQ(phoneGroupEntry(groups, group, 0), k);
    EXPECT_EQ(phoneGroupEntry(groups, group, 1), k + texts.size());
    EXPECT_EQ(phoneEntryText(groups, k), texts[k]);
    // Compares each entry with every text, so pairs such as "ab" and "ab" with a trailing NUL must
    // be told apart both ways.
    for (std::size_t other = 0; other < texts.size(); ++other)
      EXPECT_EQ(phoneEntryTextIs(groups, k, texts[other]), other == k) << other;
  }
}

TEST(PhoneGroups, FieldsAreGroupedByTheirKeys) {
  // Each text must be exactly 13 bytes long, as the span below takes 13 bytes from each; the
  // second gets its length explicitly to keep its trailing NULs.
  const std::vector<std::string> fields = {" 555-0100    ", std::string("555-0100\0\0\0\0\0", 13),
                                           "(555) 0100   ", "             ",
                                           "555 0100 x   ", "  555-0100   "};
  for (const GroupKey rule : {GroupKey::Field, GroupKey::FieldDigits}) {
    PhoneGroups groups;
    startPhoneGroups(groups, rule, 0);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      addPhoneField(groups, std::span(reinterpret_cast<const std::uint8_t*>(fields[k].data()), 13),
                    static_cast<std::int32_t>(k) + 1);
    }
    RunState state;
    finishPhoneGroups(state.io, groups);
    const PhoneGroup group =
        findPhoneGroup(groups, rule == GroupKey::Field ? "555-0100" : "5550100");
    std::vector<std::size_t> entries;
    for (std::size_t at = 0; at < group.count; ++at)
      entries.push_back(phoneGroupEntry(groups, group, at));
    // By Field, outer blanks and trailing NULs don't matter but punctuation does, so entries 2 and
    // 4 stay out. By FieldDigits only the digits 5550100 count, which brings both in.
    EXPECT_EQ(entries, (rule == GroupKey::Field ? std::vector<std::size_t>{0, 1, 5}
                                                : std::vector<std::size_t>{0, 1, 2, 4, 5}));
    // The all-blank field, entry 3, has the empty key under both rules and is still indexed as a
    // group of one.
    EXPECT_EQ(findPhoneGroup(groups, "").count, 1u);
  }
}

}  // namespace
