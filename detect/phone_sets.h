#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "detect/phone_groups.h"
#include "detect/phone_key.h"

struct TextIo;

// The household view's sets: the records of a user file that share a number, one set per
// number. By default two records share one exactly when the run pairs them (phoneKey);
// with the digits match, when their fields hold the same digits (phoneDigitsKey).

struct PhoneSetRules {
  GroupKey match = GroupKey::Field;  // Field or FieldDigits
  bool blanks = false;               // the records without a number form a set too
  std::vector<PhoneKey> excluded;    // keys whose records are left out, counted
  std::int64_t fewest = 2;           // the smallest set listed
};

struct PhoneSet {
  std::uint32_t start = 0;  // where its group starts in PhoneGroups::order
  std::int32_t count = 0;
  std::int32_t first = 0;  // its first record number
  bool blank = false;      // the set of the records without a number
};

struct PhoneSets {
  PhoneGroups groups;  // every record: its field, then its group
  std::int32_t records = 0;
  std::vector<PhoneSet> listed;  // largest first, then by first record
  std::int64_t recordsListed = 0;
  std::int64_t pairsListed = 0;  // the pairs of the run that the listed sets stand for
  std::int64_t blank = 0;        // records without a number, listed or not
  std::int64_t excluded = 0;     // records left out by an excluded key
};

// Keys for `records` records by `match`; pages are taken as the records come.
void startPhoneSets(PhoneSets& sets, GroupKey match, std::int64_t records);
// The next record's telephone field, from record 1 on.
void addPhoneSetRecord(PhoneSets& sets, std::span<const std::uint8_t> field);
// Groups the records and lists the sets the rules keep.
void finishPhoneSets(TextIo& io, PhoneSets& sets, const PhoneSetRules& rules);

// The pairs of n records: n(n - 1) / 2.
constexpr std::int64_t pairsOf(std::int64_t count) {
  return count * (count - 1) / 2;
}

// A set's key, empty for the blank set; `scratch` holds a key that is made.
std::string_view phoneSetKey(const PhoneSets& sets, const PhoneSet& set, PhoneKey& scratch);
// Record k's telephone field.
inline std::span<const std::uint8_t> phoneSetField(const PhoneSets& sets, std::int32_t record) {
  return phoneEntryField(sets.groups, static_cast<std::size_t>(record) - 1);
}
// The record numbers of a set, from the first.
inline std::int32_t phoneSetRecord(const PhoneSets& sets, const PhoneSet& set, std::size_t at) {
  return static_cast<std::int32_t>(phoneEntryAt(sets.groups, set.start + at) + 1);
}
