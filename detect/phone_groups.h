#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detect/phone_key.h"

struct TextIo;

// Entries, each a key and an entry number, grouped by key: the duplicate search's index of
// the check copy, and the household view's sets. Entries are added one at a time, then
// grouped; a group's entries keep the order they were added in.

enum class GroupKey {
  Text,         // each entry is its key, as the search reads it from a list
  Field,        // each entry is a telephone field, keyed by phoneKey
  FieldDigits,  // each entry is a telephone field, keyed by phoneDigitsKey
};

constexpr std::uint32_t kNoPhoneGroup = std::numeric_limits<std::uint32_t>::max();

struct PhoneGroups {
  GroupKey rule = GroupKey::Text;
  // Text entries beyond 32-bit offsets: nothing is kept, and the caller does without.
  bool abandoned = false;
  bool grouped = false;   // every entry has its group
  bool finished = false;  // every group lists its numbers
  // The entries one after another: their texts, or their fields of kPhoneFieldSize bytes.
  std::string bytes;
  std::vector<std::uint32_t> textEnds;  // Text: where entry i's text ends in `bytes`
  std::size_t entryCount = 0;
  std::vector<std::int32_t> numbers;  // entry numbers, once they stop running 1, 2, 3, ...
  bool numbersInLineOrder = true;     // until then entry i has the number i + 1
  // Groups are numbered in order of their first entry.
  std::vector<std::uint32_t> entryGroups;
  std::uint32_t groupCount = 0;
  // Hash table of first entries: the entry + 1 in the low bits, a piece of the key's hash
  // above them; 0 is free. Only held while it is needed.
  std::vector<std::uint32_t> slots;
  std::uint32_t entryBits = 0;
  // Group g's entry numbers, in the order added: members[memberBounds[g] .. memberBounds[g + 1]).
  std::vector<std::uint32_t> memberBounds;
  std::vector<std::int32_t> members;
  std::vector<bool> rising;  // group g's numbers never fall, so they can be searched
};

// Sizes the storage for about `expectedEntries` entries; pages are only taken as they fill.
void startPhoneGroups(PhoneGroups& groups, GroupKey rule, std::int64_t expectedEntries);
// A Text entry; a text that does not fit abandons the whole index.
void addPhoneText(PhoneGroups& groups, std::string_view text, std::int32_t number);
// A Field or FieldDigits entry: a whole telephone field.
void addPhoneField(PhoneGroups& groups, std::span<const std::uint8_t> field, std::int32_t number);

// Gives every entry its group; the table stays for findPhoneGroup. A signal is taken between
// pieces of the work.
void groupPhoneEntries(TextIo& io, PhoneGroups& groups);
// Lets the table go and lists every group's numbers (grouping first when needed).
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
// The group of the entries with `key`, or kNoPhoneGroup; the table is made again when it
// was let go.
std::uint32_t findPhoneGroup(TextIo& io, PhoneGroups& groups, std::string_view key);

// After finishPhoneGroups: group g's entry numbers, in the order they were added.
inline std::span<const std::int32_t> phoneGroupMembers(const PhoneGroups& groups,
                                                       std::uint32_t group) {
  return std::span<const std::int32_t>(groups.members)
      .subspan(groups.memberBounds[group],
               groups.memberBounds[group + 1] - groups.memberBounds[group]);
}
