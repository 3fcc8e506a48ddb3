#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detect/phone_key.h"

struct TextIo;

// Entries, each a key and an entry number, grouped by key: the duplicate search's index of
// the check copy, and the household view's sets. Entries are added one at a time, then
// finished into groups; a group's entries keep the order they were added in.

enum class GroupKey {
  Text,         // each entry is its key, as the search reads it from a list
  Field,        // each entry is a telephone field, keyed by phoneKey
  FieldDigits,  // each entry is a telephone field, keyed by phoneDigitsKey
};

// A group: `count` entries that lie together in PhoneGroups::order from `start` on. A count
// of 0 is no group.
struct PhoneGroup {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  bool rising = true;  // its numbers never fall, so they can be searched
};

// An entry of a group of two or more, and that group (an index of PhoneGroups::shared).
struct SharedEntry {
  std::uint32_t entry = 0;
  std::uint32_t group = 0;
};

struct PhoneGroups {
  GroupKey rule = GroupKey::Text;
  // Text entries beyond 32-bit offsets: nothing is kept, and the caller does without.
  bool abandoned = false;
  bool finished = false;
  // The entries one after another: their texts, or their fields of kPhoneFieldSize bytes.
  std::string bytes;
  std::vector<std::uint32_t> textEnds;  // Text: where entry i's text ends in `bytes`
  std::size_t entryCount = 0;
  std::vector<std::int32_t> numbers;  // entry numbers, once they stop running 1, 2, 3, ...
  bool numbersInLineOrder = true;     // until then entry i has the number i + 1
  // Each entry's key hash in the high 32 bits and the entry in the low ones: in the order
  // added, then, once finished, sorted, so that the entries of a group lie together.
  std::vector<std::uint64_t> order;
  // Once finished: the groups of two entries or more, in `order`'s order, and their entries
  // in the order added.
  std::vector<PhoneGroup> shared;
  std::vector<SharedEntry> sharedEntries;
};

// Sizes the storage for about `expectedEntries` entries; pages are only taken as they fill.
void startPhoneGroups(PhoneGroups& groups, GroupKey rule, std::int64_t expectedEntries);
// A Text entry; a text that does not fit abandons the whole index.
void addPhoneText(PhoneGroups& groups, std::string_view text, std::int32_t number);
// A Field or FieldDigits entry: a telephone field, a short one taken as padded with spaces.
void addPhoneField(PhoneGroups& groups, std::span<const std::uint8_t> field, std::int32_t number);

// Groups the entries; a signal is taken between pieces of the work.
void finishPhoneGroups(TextIo& io, PhoneGroups& groups);

// The key of a Text entry.
inline std::string_view phoneEntryText(const PhoneGroups& groups, std::size_t entry) {
  const std::uint32_t start = entry == 0 ? 0 : groups.textEnds[entry - 1];
  return std::string_view(groups.bytes).substr(start, groups.textEnds[entry] - start);
}
// The key of entry `entry`; a field's is made in `scratch`.
std::string_view phoneEntryKey(const PhoneGroups& groups, std::size_t entry, PhoneKey& scratch);
// The telephone field of a Field or FieldDigits entry.
std::span<const std::uint8_t> phoneEntryField(const PhoneGroups& groups, std::size_t entry);
inline std::int32_t phoneEntryNumber(const PhoneGroups& groups, std::size_t entry) {
  return groups.numbersInLineOrder ? static_cast<std::int32_t>(entry + 1) : groups.numbers[entry];
}

// After finishPhoneGroups: the group of the entries with `key` (count 0 when there is none).
PhoneGroup findPhoneGroup(const PhoneGroups& groups, std::string_view key);
// Entry `at` of a group, in the order added.
inline std::size_t phoneGroupEntry(const PhoneGroups& groups, const PhoneGroup& group,
                                   std::size_t at) {
  return static_cast<std::uint32_t>(groups.order[group.start + at]);
}
