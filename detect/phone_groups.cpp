#include "detect/phone_groups.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "detect/scan.h"
#include "textio/output.h"

namespace {

// No user file holds more records than this; a larger count only sizes guesses.
constexpr std::int64_t kMostEntriesExpected = 8388608;
constexpr std::size_t kTypicalPhoneLength = 12;
// Finishing millions of entries takes a good part of a second: a signal is taken between
// pieces of it.
constexpr std::size_t kEntriesBetweenSignalChecks = 65536;
// The radix sort's digits; below this many entries a comparison sort is as quick.
constexpr unsigned kDigitBits = 12;
constexpr std::size_t kFewestForRadix = 4096;
constexpr unsigned kHashShift = 32;

std::uint64_t mixBits(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  return value ^ (value >> 33);
}

constexpr std::uint64_t kHashSeed = 0x9e3779b97f4a7c15ULL;

// Keys of up to 16 bytes, which every key of a field is, as two words with NUL bytes after
// the key.
std::uint32_t hashWords(std::uint64_t first, std::uint64_t second, std::size_t size) {
  return static_cast<std::uint32_t>(mixBits(mixBits(kHashSeed ^ size ^ first) ^ second) >>
                                    kHashShift);
}

std::uint32_t hashKey(std::string_view key) {
  std::uint64_t words[2] = {};
  if (key.size() <= sizeof words) {
    std::memcpy(words, key.data(), key.size());
    return hashWords(words[0], words[1], key.size());
  }
  std::uint64_t hash = kHashSeed ^ key.size();
  for (std::size_t at = 0; at < key.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, std::min<std::size_t>(8, key.size() - at));
    hash = mixBits(hash ^ word);
  }
  return static_cast<std::uint32_t>(hash >> kHashShift);
}

std::uint32_t hashKey(const PhoneKey& key) {
  std::uint64_t words[2];
  std::memcpy(words, key.bytes.data(), sizeof words);
  return hashWords(words[0], words[1], key.length);
}

std::uint32_t hashOf(std::uint64_t value) {
  return static_cast<std::uint32_t>(value >> kHashShift);
}

std::size_t entryOf(std::uint64_t value) {
  return static_cast<std::uint32_t>(value);
}

void abandonGroups(PhoneGroups& groups) {
  const GroupKey rule = groups.rule;
  groups = PhoneGroups{};
  groups.rule = rule;
  groups.abandoned = true;
}

void addEntry(PhoneGroups& groups, std::uint32_t hash, std::int32_t number) {
  const std::size_t entry = groups.entryCount++;
  groups.order.push_back(std::uint64_t{hash} << kHashShift | entry);
  const auto position = static_cast<std::int64_t>(groups.entryCount);
  if (groups.numbersInLineOrder && number != position) {
    groups.numbersInLineOrder = false;
    groups.numbers.reserve(groups.order.capacity());
    for (std::int32_t earlier = 1; earlier < position; ++earlier)
      groups.numbers.push_back(earlier);
  }
  if (!groups.numbersInLineOrder) groups.numbers.push_back(number);
}

// One stable pass of the radix sort over the digit at `shift`.
void sortByDigit(const std::uint64_t* from, std::uint64_t* to, std::size_t count, unsigned shift,
                 std::vector<std::uint32_t>& places) {
  constexpr std::uint64_t kDigitMask = (std::uint64_t{1} << kDigitBits) - 1;
  std::fill(places.begin(), places.end(), 0);
  for (std::size_t at = 0; at < count; ++at)
    ++places[(from[at] >> shift) & kDigitMask];
  std::uint32_t sum = 0;
  for (std::uint32_t& place : places)
    sum += std::exchange(place, sum);
  for (std::size_t at = 0; at < count; ++at)
    to[places[(from[at] >> shift) & kDigitMask]++] = from[at];
}

// Sorts the hashed entries: in place by the top byte, then each of those 256 parts, which
// fit in the caches, by the bits below it that can differ (the rest of the hash and the
// entry). A table that every entry looks itself up in does not fit in the caches: at 8
// million entries this takes a third of its time.
void sortOrder(TextIo& io, std::vector<std::uint64_t>& values, unsigned entryBits) {
  if (values.size() < kFewestForRadix) {
    std::sort(values.begin(), values.end());
    return;
  }
  constexpr unsigned kTopShift = 56;
  std::size_t starts[257] = {};
  for (const std::uint64_t value : values)
    ++starts[(value >> kTopShift) + 1];
  for (std::size_t part = 1; part <= 256; ++part)
    starts[part] += starts[part - 1];
  std::size_t next[256];
  std::copy(starts, starts + 256, next);
  for (std::size_t part = 0; part < 256; ++part) {
    while (next[part] < starts[part + 1]) {
      std::uint64_t value = values[next[part]];
      for (std::size_t home = value >> kTopShift; home != part; home = value >> kTopShift)
        std::swap(value, values[next[home]++]);
      values[next[part]++] = value;
    }
  }
  std::size_t largest = 0;
  for (std::size_t part = 0; part < 256; ++part)
    largest = std::max(largest, starts[part + 1] - starts[part]);
  std::vector<std::uint64_t> scratch(largest);
  std::vector<std::uint32_t> places(std::size_t{1} << kDigitBits);
  for (std::size_t part = 0; part < 256; ++part) {
    checkSignals(io);
    std::uint64_t* from = values.data() + starts[part];
    std::uint64_t* to = scratch.data();
    const std::size_t count = starts[part + 1] - starts[part];
    // A digit that reaches into the hash's bits sorts by them first; the passes over the
    // hash that follow put them in their order again.
    for (unsigned shift = 0; shift < entryBits; shift += kDigitBits) {
      sortByDigit(from, to, count, shift, places);
      std::swap(from, to);
    }
    for (unsigned shift = kHashShift; shift < kTopShift; shift += kDigitBits) {
      sortByDigit(from, to, count, shift, places);
      std::swap(from, to);
    }
    if (from != values.data() + starts[part]) {
      std::copy(from, from + count, values.data() + starts[part]);
    }
  }
}

unsigned bitsFor(std::size_t entries) {
  unsigned bits = 1;
  while (bits < 32 && (std::uint64_t{1} << bits) <= entries)
    ++bits;
  return bits;
}

void addShared(PhoneGroups& groups, std::size_t start, std::size_t count) {
  PhoneGroup group{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count), true};
  const auto index = static_cast<std::uint32_t>(groups.shared.size());
  for (std::size_t at = 0; at < count; ++at) {
    const std::size_t entry = phoneGroupEntry(groups, group, at);
    if (at > 0 && !groups.numbersInLineOrder &&
        phoneEntryNumber(groups, entry) <
            phoneEntryNumber(groups, phoneGroupEntry(groups, group, at - 1))) {
      group.rising = false;
    }
    groups.sharedEntries.push_back({static_cast<std::uint32_t>(entry), index});
  }
  groups.shared.push_back(group);
}

// The entries from `start` to `end` share a hash: those that share the key too form groups.
void groupRun(PhoneGroups& groups, std::size_t start, std::size_t end) {
  PhoneKey first, other;
  const std::string_view key = phoneEntryKey(groups, entryOf(groups.order[start]), first);
  std::size_t at = start + 1;
  while (at < end && phoneEntryKey(groups, entryOf(groups.order[at]), other) == key)
    ++at;
  if (at < end) {
    // Keys that only share a hash: each key's entries are put together, in the order added.
    std::stable_sort(groups.order.begin() + static_cast<std::ptrdiff_t>(start),
                     groups.order.begin() + static_cast<std::ptrdiff_t>(end),
                     [&groups](std::uint64_t a, std::uint64_t b) {
                       PhoneKey keyA, keyB;
                       return phoneEntryKey(groups, entryOf(a), keyA) <
                              phoneEntryKey(groups, entryOf(b), keyB);
                     });
  }
  for (std::size_t from = start; from < end;) {
    const std::string_view fromKey = phoneEntryKey(groups, entryOf(groups.order[from]), first);
    std::size_t to = from + 1;
    while (to < end && phoneEntryKey(groups, entryOf(groups.order[to]), other) == fromKey)
      ++to;
    if (to - from >= 2) addShared(groups, from, to - from);
    from = to;
  }
}

// The group of two or more that begins at `start` in `order`, if there is one.
const PhoneGroup* sharedAt(const PhoneGroups& groups, std::size_t start) {
  const auto found =
      std::lower_bound(groups.shared.begin(), groups.shared.end(), start,
                       [](const PhoneGroup& group, std::size_t at) { return group.start < at; });
  return found != groups.shared.end() && found->start == start ? &*found : nullptr;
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
  groups.order.reserve(expected);
}

void addPhoneText(PhoneGroups& groups, std::string_view text, std::int32_t number) {
  if (groups.abandoned) return;
  if (groups.bytes.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
    abandonGroups(groups);
    return;
  }
  groups.bytes += text;
  groups.textEnds.push_back(static_cast<std::uint32_t>(groups.bytes.size()));
  addEntry(groups, hashKey(text), number);
}

void addPhoneField(PhoneGroups& groups, std::span<const std::uint8_t> field, std::int32_t number) {
  const std::size_t length = std::min(field.size(), kPhoneFieldSize);
  groups.bytes.append(reinterpret_cast<const char*>(field.data()), length);
  // A field cut short is kept with the spaces it lacks, which change no key.
  if (length < kPhoneFieldSize) groups.bytes.append(kPhoneFieldSize - length, ' ');
  // Keyed from the bytes given rather than those just stored, which would wait for the store.
  const std::span<const std::uint8_t> kept =
      length == kPhoneFieldSize ? field.first(length) : phoneEntryField(groups, groups.entryCount);
  addEntry(groups,
           hashKey(groups.rule == GroupKey::FieldDigits ? phoneDigitsKey(kept) : phoneKey(kept)),
           number);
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

void finishPhoneGroups(TextIo& io, PhoneGroups& groups) {
  if (groups.abandoned || groups.finished) return;
  sortOrder(io, groups.order, bitsFor(groups.entryCount));
  const std::size_t entries = groups.order.size();
  for (std::size_t start = 0; start < entries;) {
    std::size_t end = start + 1;
    while (end < entries && hashOf(groups.order[end]) == hashOf(groups.order[start]))
      ++end;
    if (end - start >= 2) groupRun(groups, start, end);
    if (start / kEntriesBetweenSignalChecks != end / kEntriesBetweenSignalChecks) checkSignals(io);
    start = end;
  }
  std::sort(groups.sharedEntries.begin(), groups.sharedEntries.end(),
            [](const SharedEntry& a, const SharedEntry& b) { return a.entry < b.entry; });
  groups.finished = true;
}

PhoneGroup findPhoneGroup(const PhoneGroups& groups, std::string_view key) {
  if (!groups.finished) return {};
  const std::uint32_t hash = hashKey(key);
  std::size_t at =
      static_cast<std::size_t>(std::lower_bound(groups.order.begin(), groups.order.end(),
                                                std::uint64_t{hash} << kHashShift) -
                               groups.order.begin());
  PhoneKey scratch;
  while (at < groups.order.size() && hashOf(groups.order[at]) == hash) {
    const PhoneGroup* shared = sharedAt(groups, at);
    if (phoneEntryKey(groups, entryOf(groups.order[at]), scratch) == key) {
      return shared != nullptr ? *shared : PhoneGroup{static_cast<std::uint32_t>(at), 1, true};
    }
    at += shared != nullptr ? shared->count : 1;
  }
  return {};
}
