#pragma once

#include <cstdint>
#include <memory>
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

// A Text entry's slot holds its text and NUL bytes after it: no text read from a list holds
// a NUL byte, and the texts the scan lists are never longer.
constexpr std::size_t kTextSlotSize = 12;

// A Text entry that does not fit a slot, whose slot says so: its text in longBytes.
struct LongText {
  std::uint32_t entry = 0;
  std::size_t start = 0;
  std::size_t size = 0;
};

// An entry's place in PhoneGroups::order when no other entry has its key.
constexpr std::uint32_t kAlone = 0xFFFFFFFF;

// Slots one after another, in storage whose pages are only taken as the slots fill.
struct SlotStore {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

struct PhoneGroups {
  GroupKey rule = GroupKey::Text;
  bool finished = false;
  // Every entry's slot: a Text entry's kTextSlotSize bytes, a Field or FieldDigits entry's
  // telephone field of kPhoneFieldSize bytes.
  SlotStore slots;
  std::string longBytes;
  std::vector<LongText> longTexts;  // in the order added
  std::size_t entryCount = 0;
  std::vector<std::int32_t> numbers;  // entry numbers, once they stop running 1, 2, 3, ...
  bool numbersInLineOrder = true;     // until then entry i has the number i + 1
  // Each entry's key hash in the high 32 bits and the entry in the low 31: in the order
  // added, then, once finished, sorted so that the entries of a group lie together in the
  // order added, the last one of each group marked with kLastOfGroup. The one table beside
  // the slots: the groups are read off it.
  std::vector<std::uint64_t> order;
  // Once placed: each entry's place in `order`, or kAlone.
  std::vector<std::uint32_t> places;
};

constexpr std::uint64_t kLastOfGroup = std::uint64_t{1} << 31;

// Sizes the storage for about `expectedEntries` entries; pages are only taken as they fill.
void startPhoneGroups(PhoneGroups& groups, GroupKey rule, std::int64_t expectedEntries);
// A Text entry; gives its key's hash, which phoneTextHash gives for the same text.
std::uint32_t addPhoneText(PhoneGroups& groups, std::string_view text, std::int32_t number);
std::uint32_t phoneTextHash(std::string_view text);
// A Field or FieldDigits entry: a telephone field, a short one taken as padded with spaces.
void addPhoneField(PhoneGroups& groups, std::span<const std::uint8_t> field, std::int32_t number);

// Groups the entries; a signal is taken between pieces of the work.
void finishPhoneGroups(TextIo& io, PhoneGroups& groups);
// After finishPhoneGroups: each entry's place, for a caller that takes the entries in the
// order added and asks for the ones that follow each in its group.
void placePhoneEntries(TextIo& io, PhoneGroups& groups);

// The key of a Text entry.
std::string_view phoneEntryText(const PhoneGroups& groups, std::size_t entry);
// Whether a Text entry's key is `text`.
bool phoneEntryTextIs(const PhoneGroups& groups, std::size_t entry, std::string_view text);
// The key of entry `entry`; a field's is made in `scratch`.
std::string_view phoneEntryKey(const PhoneGroups& groups, std::size_t entry, PhoneKey& scratch);
// The telephone field of a Field or FieldDigits entry.
std::span<const std::uint8_t> phoneEntryField(const PhoneGroups& groups, std::size_t entry);
inline std::int32_t phoneEntryNumber(const PhoneGroups& groups, std::size_t entry) {
  return groups.numbersInLineOrder ? static_cast<std::int32_t>(entry + 1) : groups.numbers[entry];
}

// After finishPhoneGroups: the entry at place `place` of `order`, and whether it is the last
// of its group.
inline std::size_t phoneEntryAt(const PhoneGroups& groups, std::size_t place) {
  return static_cast<std::uint32_t>(groups.order[place] & (kLastOfGroup - 1));
}
inline bool lastOfGroupAt(const PhoneGroups& groups, std::size_t place) {
  return (groups.order[place] & kLastOfGroup) != 0;
}
// After finishPhoneGroups: the group that starts at place `start`, and the group of the
// entries with `key` (count 0 when there is none).
PhoneGroup phoneGroupAt(const PhoneGroups& groups, std::size_t start);
PhoneGroup findPhoneGroup(const PhoneGroups& groups, std::string_view key);
// Entry `at` of a group, in the order added.
inline std::size_t phoneGroupEntry(const PhoneGroups& groups, const PhoneGroup& group,
                                   std::size_t at) {
  return phoneEntryAt(groups, group.start + at);
}
