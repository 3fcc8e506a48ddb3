#include "detect/phone_groups.h"

#include <algorithm>
#include <cstring>

#include "detect/scan.h"
#include "textio/output.h"

namespace {

// How far ahead of the entry being grouped its table slot is fetched.
constexpr std::size_t kPrefetchDistance = 16;
// Grouping millions of entries takes a good part of a second: a signal is taken between
// pieces of it.
constexpr std::size_t kEntriesBetweenSignalChecks = 65536;
// No user file holds more records than this; a larger count only sizes guesses.
constexpr std::int64_t kMostEntriesExpected = 8388608;
constexpr std::size_t kTypicalPhoneLength = 12;

std::uint64_t mixBits(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  return value ^ (value >> 33);
}

std::uint64_t hashText(std::string_view text) {
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ text.size();
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    hash = mixBits(hash ^ word);
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, text.data() + at, text.size() - at);
  return mixBits(hash ^ rest ^ (static_cast<std::uint64_t>(text.size() - at) << 56));
}

std::int32_t entryNumber(const PhoneGroups& groups, std::size_t entry) {
  return groups.numbersInLineOrder ? static_cast<std::int32_t>(entry + 1) : groups.numbers[entry];
}

std::uint32_t slotEntryMask(const PhoneGroups& groups) {
  return groups.entryBits >= 32 ? ~0u : (std::uint32_t{1} << groups.entryBits) - 1;
}

std::uint32_t slotTag(const PhoneGroups& groups, std::uint64_t hash) {
  return groups.entryBits >= 32 ? 0 : static_cast<std::uint32_t>(hash >> 40) << groups.entryBits;
}

bool entryHasKey(const PhoneGroups& groups, std::size_t entry, std::string_view key) {
  if (groups.rule == GroupKey::Text) [[likely]]
    return phoneEntryText(groups, entry) == key;
  PhoneKey scratch;
  return phoneEntryKey(groups, entry, scratch) == key;
}

// The slot that holds the first entry with `key`, or the free slot where it belongs.
std::size_t findSlot(const PhoneGroups& groups, std::string_view key, std::uint64_t hash) {
  const std::size_t mask = groups.slots.size() - 1;
  const std::uint32_t entryMask = slotEntryMask(groups);
  const std::uint32_t tag = slotTag(groups, hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    std::uint32_t held = groups.slots[slot];
    if (held == 0) return slot;
    if ((held & ~entryMask) == tag && entryHasKey(groups, (held & entryMask) - 1, key)) return slot;
  }
}

// Puts every group's first entry into a fresh table; with `grouping` it also gives each
// entry its group.
void fillSlots(TextIo& io, PhoneGroups& groups, bool grouping) {
  const std::size_t entries = groups.entryCount;
  groups.entryBits = 1;
  while (groups.entryBits < 32 && (std::uint64_t{1} << groups.entryBits) <= entries)
    ++groups.entryBits;
  std::size_t count = 16;
  while (count < entries + entries / 3)
    count *= 2;
  groups.slots.assign(count, 0);
  if (grouping) {
    groups.entryGroups.resize(entries);
    groups.groupCount = 0;
  }
  const std::uint32_t entryMask = slotEntryMask(groups);
  // The table does not fit in the caches: each entry's slot is fetched kPrefetchDistance
  // entries ahead, its key and hash kept in a ring meanwhile (about a tenth of a
  // million-record run).
  std::uint64_t ahead[kPrefetchDistance];
  PhoneKey aheadKeys[kPrefetchDistance];
  std::string_view aheadTexts[kPrefetchDistance];
  for (std::size_t entry = 0; entry < entries + kPrefetchDistance; ++entry) {
    if (entry % kEntriesBetweenSignalChecks == 0) checkSignals(io);
    std::size_t ring = entry % kPrefetchDistance;
    if (entry >= kPrefetchDistance) {
      std::size_t current = entry - kPrefetchDistance;
      std::uint64_t hash = ahead[ring];
      std::size_t slot = findSlot(groups, aheadTexts[ring], hash);
      std::uint32_t held = groups.slots[slot];
      if (grouping) {
        groups.entryGroups[current] =
            held != 0 ? groups.entryGroups[(held & entryMask) - 1] : groups.groupCount;
      }
      if (held == 0) {
        groups.slots[slot] = slotTag(groups, hash) | static_cast<std::uint32_t>(current + 1);
        if (grouping) ++groups.groupCount;
      }
    }
    if (entry < entries) {
      aheadTexts[ring] = groups.rule == GroupKey::Text
                             ? phoneEntryText(groups, entry)
                             : phoneEntryKey(groups, entry, aheadKeys[ring]);
      ahead[ring] = hashText(aheadTexts[ring]);
      __builtin_prefetch(&groups.slots[ahead[ring] & (count - 1)]);
    }
  }
}

void abandonGroups(PhoneGroups& groups) {
  const GroupKey rule = groups.rule;
  groups = PhoneGroups{};
  groups.rule = rule;
  groups.abandoned = true;
}

void addNumber(PhoneGroups& groups, std::int32_t number) {
  ++groups.entryCount;
  const auto position = static_cast<std::int64_t>(groups.entryCount);
  if (groups.numbersInLineOrder && number != position) {
    groups.numbersInLineOrder = false;
    groups.numbers.reserve(groups.rule == GroupKey::Text
                               ? groups.textEnds.capacity()
                               : groups.bytes.capacity() / kPhoneFieldSize);
    for (std::int32_t earlier = 1; earlier < position; ++earlier)
      groups.numbers.push_back(earlier);
  }
  if (!groups.numbersInLineOrder) groups.numbers.push_back(number);
}

}  // namespace

void startPhoneGroups(PhoneGroups& groups, GroupKey rule, std::int64_t expectedEntries) {
  groups = PhoneGroups{};
  groups.rule = rule;
  const auto expected =
      static_cast<std::size_t>(std::clamp<std::int64_t>(expectedEntries, 0, kMostEntriesExpected));
  // Reserved pages are only taken up as the entries arrive.
  if (rule == GroupKey::Text) {
    groups.textEnds.reserve(expected);
    groups.bytes.reserve(expected * kTypicalPhoneLength);
  } else {
    groups.bytes.reserve(expected * kPhoneFieldSize);
  }
}

void addPhoneText(PhoneGroups& groups, std::string_view text, std::int32_t number) {
  if (groups.abandoned) return;
  if (groups.bytes.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
    abandonGroups(groups);
    return;
  }
  groups.bytes += text;
  groups.textEnds.push_back(static_cast<std::uint32_t>(groups.bytes.size()));
  addNumber(groups, number);
}

void addPhoneField(PhoneGroups& groups, std::span<const std::uint8_t> field, std::int32_t number) {
  const std::size_t length = std::min(field.size(), kPhoneFieldSize);
  groups.bytes.append(reinterpret_cast<const char*>(field.data()), length);
  // A field cut short is kept with the spaces it lacks, which change no key.
  groups.bytes.append(kPhoneFieldSize - length, ' ');
  addNumber(groups, number);
}

std::string_view phoneEntryKey(const PhoneGroups& groups, std::size_t entry, PhoneKey& scratch) {
  switch (groups.rule) {
    case GroupKey::Text:
      return phoneEntryText(groups, entry);
    case GroupKey::Field:
      scratch = phoneKey(phoneEntryField(groups, entry));
      break;
    case GroupKey::FieldDigits:
      scratch = phoneDigitsKey(phoneEntryField(groups, entry));
      break;
  }
  return scratch.text();
}

std::span<const std::uint8_t> phoneEntryField(const PhoneGroups& groups, std::size_t entry) {
  return std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(groups.bytes.data()) + entry * kPhoneFieldSize,
      kPhoneFieldSize);
}

void groupPhoneEntries(TextIo& io, PhoneGroups& groups) {
  if (groups.abandoned || groups.grouped) return;
  fillSlots(io, groups, true);
  groups.grouped = true;
}

// Within a group the numbers keep the order they were added in.
void finishPhoneGroups(TextIo& io, PhoneGroups& groups) {
  if (groups.abandoned || groups.finished) return;
  groupPhoneEntries(io, groups);
  // The table is built again only if a key is looked up later.
  std::vector<std::uint32_t>().swap(groups.slots);
  const std::size_t count = groups.groupCount;
  const std::size_t entries = groups.entryCount;
  // Counted, then filled from the last entry back, so each bound ends at its group's start.
  groups.memberBounds.assign(count + 1, 0);
  for (std::uint32_t group : groups.entryGroups)
    ++groups.memberBounds[group + 1];
  for (std::size_t group = 1; group <= count; ++group)
    groups.memberBounds[group] += groups.memberBounds[group - 1];
  groups.members.resize(entries);
  for (std::size_t entry = entries; entry-- > 0;) {
    if (entry % kEntriesBetweenSignalChecks == 0) checkSignals(io);
    groups.members[--groups.memberBounds[groups.entryGroups[entry] + 1]] =
        entryNumber(groups, entry);
  }
  groups.memberBounds.erase(groups.memberBounds.begin());
  groups.memberBounds.push_back(static_cast<std::uint32_t>(entries));
  std::vector<std::int32_t>().swap(groups.numbers);

  groups.rising.assign(count, true);
  // Numbers that run 1, 2, 3, ... rise in every group.
  for (std::size_t group = 0; group < count && !groups.numbersInLineOrder; ++group) {
    groups.rising[group] = std::is_sorted(groups.members.begin() + groups.memberBounds[group],
                                          groups.members.begin() + groups.memberBounds[group + 1]);
  }
  groups.finished = true;
}

std::uint32_t findPhoneGroup(TextIo& io, PhoneGroups& groups, std::string_view key) {
  if (groups.abandoned) return kNoPhoneGroup;
  groupPhoneEntries(io, groups);
  if (groups.slots.empty()) fillSlots(io, groups, false);
  const std::uint32_t held = groups.slots[findSlot(groups, key, hashText(key))];
  if (held == 0) return kNoPhoneGroup;
  return groups.entryGroups[(held & slotEntryMask(groups)) - 1];
}
