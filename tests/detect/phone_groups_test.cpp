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

enum class Numbers { InLineOrder, Reversed, Shuffled, Repeated };

struct IndexCase {
  const char* name;
  int entries;
  int keys;  // how many different keys the entries draw from
  Numbers numbers;
};

void PrintTo(const IndexCase& c, std::ostream* out) {
  *out << c.name;
}

class PhoneGroupsTest : public testing::TestWithParam<IndexCase> {};

// Texts of every length up to 20, the empty one among them.
std::string keyText(int key) {
  std::string text = std::to_string(key * 7919 % 1000003);
  text.resize(static_cast<std::size_t>(key % 21), static_cast<char>('a' + key % 26));
  return text;
}

TEST_P(PhoneGroupsTest, GroupsAreTheEntriesOfEachKeyInTheOrderAdded) {
  const IndexCase& c = GetParam();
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
  startPhoneGroups(groups, GroupKey::Text, c.entries / 2);
  std::map<std::string, std::vector<std::size_t>> expected;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    addPhoneText(groups, texts[k], numbers[k]);
    expected[texts[k]].push_back(k);
  }
  RunState state;
  finishPhoneGroups(state.io, groups);
  ASSERT_TRUE(groups.finished);

  std::size_t shared = 0;
  for (const auto& [text, entries] : expected) {
    const PhoneGroup group = findPhoneGroup(groups, text);
    ASSERT_EQ(group.count, entries.size()) << "'" << text << "'";
    std::vector<std::int32_t> groupNumbers;
    for (std::size_t at = 0; at < group.count; ++at) {
      EXPECT_EQ(phoneGroupEntry(groups, group, at), entries[at]) << "'" << text << "'";
      groupNumbers.push_back(phoneEntryNumber(groups, entries[at]));
    }
    EXPECT_EQ(group.rising, std::is_sorted(groupNumbers.begin(), groupNumbers.end()));
    shared += entries.size() >= 2;
  }
  EXPECT_EQ(groups.shared.size(), shared);
  EXPECT_EQ(findPhoneGroup(groups, "not a key").count, 0u);

  // Every entry of a group of two or more once, in order, with its group.
  std::vector<SharedEntry> sharedEntries;
  for (std::uint32_t index = 0; index < groups.shared.size(); ++index) {
    for (std::size_t at = 0; at < groups.shared[index].count; ++at) {
      sharedEntries.push_back(
          {static_cast<std::uint32_t>(phoneGroupEntry(groups, groups.shared[index], at)), index});
    }
  }
  std::sort(sharedEntries.begin(), sharedEntries.end(),
            [](const SharedEntry& a, const SharedEntry& b) { return a.entry < b.entry; });
  ASSERT_EQ(groups.sharedEntries.size(), sharedEntries.size());
  for (std::size_t at = 0; at < sharedEntries.size(); ++at) {
    EXPECT_EQ(groups.sharedEntries[at].entry, sharedEntries[at].entry);
    EXPECT_EQ(groups.sharedEntries[at].group, sharedEntries[at].group);
  }
}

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
  constexpr int kKeys = 300000;
  startPhoneGroups(groups, GroupKey::Text, kKeys);
  for (int k = 0; k < kKeys; ++k)
    addPhoneText(groups, "k" + std::to_string(k), k + 1);
  RunState state;
  finishPhoneGroups(state.io, groups);
  std::vector<std::string> alike;  // two keys with one hash
  for (std::size_t at = 1; at < groups.order.size() && alike.empty(); ++at) {
    if (groups.order[at] >> 32 == groups.order[at - 1] >> 32) {
      for (const std::uint64_t value : {groups.order[at - 1], groups.order[at]})
        alike.push_back("k" + std::to_string(static_cast<std::uint32_t>(value)));
    }
  }
  ASSERT_FALSE(alike.empty()) << "no two keys share a hash: the case tests nothing";
  EXPECT_TRUE(groups.shared.empty());
  for (int k = 0; k < kKeys && !testing::Test::HasFailure(); ++k) {
    const PhoneGroup group = findPhoneGroup(groups, "k" + std::to_string(k));
    ASSERT_EQ(group.count, 1u) << k;
    EXPECT_EQ(phoneGroupEntry(groups, group, 0), static_cast<std::size_t>(k));
  }

  // Entries of the two, one after the other: each key's entries form a group of their own.
  PhoneGroups mixed;
  startPhoneGroups(mixed, GroupKey::Text, 0);
  for (int k = 0; k < 5; ++k)
    addPhoneText(mixed, alike[static_cast<std::size_t>(k % 2)], k + 1);
  finishPhoneGroups(state.io, mixed);
  ASSERT_EQ(mixed.shared.size(), 2u);
  for (std::size_t key = 0; key < 2; ++key) {
    const PhoneGroup group = findPhoneGroup(mixed, alike[key]);
    std::vector<std::size_t> entries;
    for (std::size_t at = 0; at < group.count; ++at)
      entries.push_back(phoneGroupEntry(mixed, group, at));
    EXPECT_EQ(entries,
              (key == 0 ? std::vector<std::size_t>{0, 2, 4} : std::vector<std::size_t>{1, 3}));
  }
}

TEST(PhoneGroups, FieldsAreGroupedByTheirKeys) {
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
    EXPECT_EQ(entries, (rule == GroupKey::Field ? std::vector<std::size_t>{0, 1, 5}
                                                : std::vector<std::size_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(findPhoneGroup(groups, "").count, 1u);
  }
}

}  // namespace
