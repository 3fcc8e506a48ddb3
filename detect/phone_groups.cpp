#include "detect/phone_groups.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "detect/scan.h"
#include "textio/output.h"
#include "textio/word_bytes.h"

namespace {

// No user file holds more records than this; a larger count only sizes guesses.
constexpr std::int64_t kMostEntriesExpected = 8388608;
// Finishing millions of entries takes a good part of a second: a signal is taken between
// pieces of it.
constexpr std::size_t kEntriesBetweenSignalChecks = 65536;
// Below this many entries a comparison sort is as quick as the radix sort.
constexpr std::size_t kFewestForRadix = 2048;
constexpr unsigned kHashShift = 32;
constexpr std::uint64_t kEntryMask = kLastOfGroup - 1;
// A slot that starts with a NUL byte and goes on with another byte holds no text: its
// entry's text is a LongText.
constexpr char kLongMark = '\x01';

constexpr std::uint64_t kHashSeed = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kSecondSeed = 0xe7037ed1a0b428dbULL;

// Keys of up to 16 bytes, which every key of a field is, as two words with NUL bytes after
// the key: one wide multiplication mixes them (the folded product of wyhash).
__extension__ typedef unsigned __int128 WideProduct;

std::uint32_t hashWords(std::uint64_t first, std::uint64_t second, std::size_t size) {
  const WideProduct product = static_cast<WideProduct>(first ^ kHashSeed) *
                              (second ^ kSecondSeed ^ (std::uint64_t{size} << 56));
  const auto folded =
      static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  return static_cast<std::uint32_t>(folded >> kHashShift);
}

std::uint64_t mixBits(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  return value ^ (value >> 33);
}

// The bytes of a text of at most 16 bytes as two little-endian words, NUL bytes after them;
// read without reaching past the text's end.
void textWords(std::string_view text, std::uint64_t& first, std::uint64_t& second) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (size >= 8) {
      std::memcpy(&first, bytes, 8);
      std::uint64_t last;
      std::memcpy(&last, bytes + size - 8, 8);
      second = size == 8 ? 0 : last >> (8 * (16 - size));
      return;
    }
    second = 0;
    if (size >= 4) {
      std::uint32_t low, high;
      std::memcpy(&low, bytes, 4);
      std::memcpy(&high, bytes + size - 4, 4);
      first = low | std::uint64_t{high} << (8 * (size - 4));
      return;
    }
  }
  first = second = 0;
  for (std::size_t at = 0; at < size; ++at) {
    const std::uint64_t byte = static_cast<std::uint8_t>(bytes[at]);
    (at < 8 ? first : second) |= byte << (8 * (at % 8));
  }
}

std::uint32_t hashKey(std::string_view key) {
  if (key.size() <= 16) {
    std::uint64_t first, second;
    textWords(key, first, second);
    return hashWords(first, second, key.size());
  }
  std::uint64_t hash = kHashSeed ^ key.size();
  for (std::size_t at = 0; at < key.size(); at += 8) {
    std::uint64_t word, none;
    textWords(key.substr(at, 8), word, none);
    hash = mixBits(hash ^ word);
  }
  return static_cast<std::uint32_t>(hash >> kHashShift);
}

std::uint32_t hashKey(const PhoneKey& key) {
  std::uint64_t words[2];
  std::memcpy(words, key.bytes.data(), sizeof words);
  if constexpr (std::endian::native != std::endian::little) return hashKey(key.text());
  return hashWords(words[0], words[1], key.length);
}

// Whether one of the first `count` bytes of a little-endian word is NUL.
bool holdsNul(std::uint64_t word, std::size_t count) {
  if (count < 8) word |= ~std::uint64_t{0} << (8 * count);
  return holdsByteBelow(word, 1);
}

// Whether a text of `size` bytes, in words as textWords gives them, holds a NUL byte.
bool holdsNulIn(std::size_t size, std::uint64_t first, std::uint64_t second) {
  return holdsNul(first, std::min<std::size_t>(size, 8)) ||
         (size > 8 && holdsNul(second, size - 8));
}

const char* textSlot(const PhoneGroups& groups, std::size_t entry) {
  return groups.slots.bytes.get() + entry * kTextSlotSize;
}

bool isLongSlot(const char* slot) {
  return slot[0] == '\0' && slot[1] == kLongMark;
}

std::string_view longText(const PhoneGroups& groups, std::size_t entry) {
  const auto found = std::lower_bound(
      groups.longTexts.begin(), groups.longTexts.end(), entry,
      [](const LongText& text, std::size_t wanted) { return text.entry < wanted; });
  return std::string_view(groups.longBytes).substr(found->start, found->size);
}

void reserveSlots(SlotStore& slots, std::size_t bytes) {
  if (bytes <= slots.capacity) return;
  // Not set to anything: a page is taken when a slot is first written into it.
  std::unique_ptr<char[]> more(new char[bytes]);
  if (slots.size > 0) std::memcpy(more.get(), slots.bytes.get(), slots.size);
  slots.bytes = std::move(more);
  slots.capacity = bytes;
}

// Room for one more slot of `size` bytes, at the end of those there are.
char* newSlot(SlotStore& slots, std::size_t size) {
  if (slots.size + size > slots.capacity) [[unlikely]] {
    reserveSlots(slots, std::max(slots.size + size, 2 * slots.capacity));
  }
  char* slot = slots.bytes.get() + slots.size;
  slots.size += size;
  return slot;
}

std::uint32_t hashOf(std::uint64_t value) {
  return static_cast<std::uint32_t>(value >> kHashShift);
}

void addEntry(PhoneGroups& groups, std::uint32_t hash, std::int32_t number) {
  const std::size_t entry = groups.entryCount++;
  groups.order.push_back(std::uint64_t{hash} << kHashShift | entry);
  const auto position = static_cast<std::int64_t>(groups.entryCount);
  if (groups.numbersInLineOrder && number != position) [[unlikely]] {
    groups.numbersInLineOrder = false;
    groups.numbers.reserve(groups.order.capacity());
    for (std::int32_t earlier = 1; earlier < position; ++earlier)
      groups.numbers.push_back(earlier);
  }
  if (!groups.numbersInLineOrder) groups.numbers.push_back(number);
}

// One stable pass of the radix sort over the digit of `bits` bits at `shift`.
void sortByDigit(const std::uint64_t* from, std::uint64_t* to, std::size_t count, unsigned shift,
                 unsigned bits, std::vector<std::uint32_t>& places) {
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::fill_n(places.begin(), std::size_t{1} << bits, 0);
  for (std::size_t at = 0; at < count; ++at)
    ++places[(from[at] >> shift) & mask];
  std::uint32_t sum = 0;
  for (std::size_t digit = 0; digit <= mask; ++digit)
    sum += std::exchange(places[digit], sum);
  for (std::size_t at = 0; at < count; ++at)
    to[places[(from[at] >> shift) & mask]++] = from[at];
}

// Puts `count` values in place in the order of their byte at `shift`; `starts` gets where
// each byte's values start, and its end.
// Millions of values take longer than a signal may wait: the signals are checked as it goes.
void partitionByByte(TextIo& io, std::uint64_t* data, std::size_t count, unsigned shift,
                     std::size_t (&starts)[257]) {
  std::fill(std::begin(starts), std::end(starts), 0);
  for (std::size_t at = 0; at < count; ++at) {
    if (at % kEntriesBetweenSignalChecks == 0) checkSignals(io);
    ++starts[((data[at] >> shift) & 0xFF) + 1];
  }
  for (std::size_t part = 1; part <= 256; ++part)
    starts[part] += starts[part - 1];
  std::size_t next[256];
  std::copy(starts, starts + 256, next);
  std::size_t placed = 0;
  for (std::size_t part = 0; part < 256; ++part) {
    while (next[part] < starts[part + 1]) {
      std::uint64_t value = data[next[part]];
      // One cycle may move millions of values. A signal ends the run, and the index with it.
      for (std::size_t home = (value >> shift) & 0xFF; home != part;
           home = (value >> shift) & 0xFF) {
        if (++placed % kEntriesBetweenSignalChecks == 0) checkSignals(io);
        std::swap(value, data[next[home]++]);
      }
      data[next[part]++] = value;
    }
  }
}

// The radix sort's scratch holds at most this many values: a part that holds more is
// parted again in place by its next byte, so that one hash for every entry costs no more.
constexpr std::size_t kLargestSortedPart = std::size_t{1} << 16;

struct SortScratch {
  std::vector<std::uint64_t> values;
  std::vector<std::uint32_t> places;
};

// Sorts `count` values by their hash bits below `shift` (their bits from `shift` on are
// alike): parted in place by the byte below `shift` while they are many, then by the rest of
// the hash through the scratch, a digit at a time.
void sortByHash(TextIo& io, std::uint64_t* data, std::size_t count, unsigned shift,
                SortScratch& scratch) {
  if (count < kFewestForRadix || shift == kHashShift) {
    if (count >= 2 && shift > kHashShift) std::sort(data, data + count);
    return;
  }
  if (count > kLargestSortedPart) {
    std::size_t starts[257];
    partitionByByte(io, data, count, shift - 8, starts);
    for (std::size_t part = 0; part < 256; ++part) {
      sortByHash(io, data + starts[part], starts[part + 1] - starts[part], shift - 8, scratch);
    }
    return;
  }
  checkSignals(io);
  constexpr unsigned kWideDigit = 12, kNarrowDigit = 8;
  // Digits of a size that the part's values fill: 4,096 places for fewer would cost more
  // than the values.
  const unsigned bits = count >= (std::size_t{1} << (kWideDigit + 2)) ? kWideDigit : kNarrowDigit;
  scratch.values.resize(std::max(scratch.values.size(), count));
  scratch.places.resize(std::size_t{1} << kWideDigit);
  std::uint64_t* from = data;
  std::uint64_t* to = scratch.values.data();
  for (unsigned at = kHashShift; at < shift; at += bits) {
    sortByDigit(from, to, count, at, std::min(bits, shift - at), scratch.places);
    std::swap(from, to);
  }
  if (from != data) std::copy(from, from + count, data);
}

// Sorts the hashed entries by their hashes: in place by the top byte, then each of those
// 256 parts, which fit in the caches, by the rest of the hash. The entries of one hash are
// left in no order: the grouping puts them back in theirs. A table that every entry looks
// itself up in does not fit in the caches: at 8 million entries this takes a third of its
// time.
void sortOrder(TextIo& io, std::vector<std::uint64_t>& values) {
  SortScratch scratch;
  sortByHash(io, values.data(), values.size(), 64, scratch);
}

// The entries from `start` to `end` share a hash: put back in the order added, then those
// that share the key too form groups, the last of each marked.
void groupRun(PhoneGroups& groups, std::size_t start, std::size_t end) {
  const auto first = groups.order.begin() + static_cast<std::ptrdiff_t>(start);
  const auto last = groups.order.begin() + static_cast<std::ptrdiff_t>(end);
  if (!std::is_sorted(first, last)) std::sort(first, last);
  PhoneKey firstKey, other;
  const std::string_view key = phoneEntryKey(groups, phoneEntryAt(groups, start), firstKey);
  std::size_t at = start + 1;
  while (at < end && phoneEntryKey(groups, phoneEntryAt(groups, at), other) == key)
    ++at;
  if (at < end) {
    // Keys that only share a hash: each key's entries are put together, in the order added.
    std::stable_sort(first, last, [&groups](std::uint64_t a, std::uint64_t b) {
      PhoneKey keyA, keyB;
      return phoneEntryKey(groups, a & kEntryMask, keyA) <
             phoneEntryKey(groups, b & kEntryMask, keyB);
    });
    for (std::size_t place = start; place + 1 < end; ++place) {
      if (phoneEntryKey(groups, phoneEntryAt(groups, place), firstKey) !=
          phoneEntryKey(groups, phoneEntryAt(groups, place + 1), other)) {
        groups.order[place] |= kLastOfGroup;
      }
    }
  }
  groups.order[end - 1] |= kLastOfGroup;
}

}  // namespace

void startPhoneGroups(PhoneGroups& groups, GroupKey rule, std::int64_t expectedEntries) {
  groups = PhoneGroups{};
  groups.rule = rule;
  const auto expected =
      static_cast<std::size_t>(std::clamp<std::int64_t>(expectedEntries, 0, kMostEntriesExpected));
  // Reserved pages are only taken up as the entries arrive.
  reserveSlots(groups.slots, expected * (rule == GroupKey::Text ? kTextSlotSize : kPhoneFieldSize));
  groups.order.reserve(expected);
}

std::uint32_t phoneTextHash(std::string_view text) {
  return hashKey(text);
}

std::uint32_t addPhoneText(PhoneGroups& groups, std::string_view text, std::int32_t number) {
  const std::size_t size = text.size();
  std::uint64_t first = 0, second = 0;
  if (size <= 16) textWords(text, first, second);
  char slot[kTextSlotSize] = {};
  if (size <= kTextSlotSize && !holdsNulIn(size, first, second)) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(slot, &first, 8);
      std::memcpy(slot + 8, &second, kTextSlotSize - 8);
    } else {
      std::memcpy(slot, text.data(), size);
    }
  } else {
    slot[1] = kLongMark;
    groups.longTexts.push_back(
        {static_cast<std::uint32_t>(groups.entryCount), groups.longBytes.size(), size});
    groups.longBytes += text;
  }
  std::memcpy(newSlot(groups.slots, kTextSlotSize), slot, kTextSlotSize);
  const std::uint32_t hash = size <= 16 ? hashWords(first, second, size) : hashKey(text);
  addEntry(groups, hash, number);
  return hash;
}

void addPhoneField(PhoneGroups& groups, std::span<const std::uint8_t> field, std::int32_t number) {
  const std::size_t length = std::min(field.size(), kPhoneFieldSize);
  char* slot = newSlot(groups.slots, kPhoneFieldSize);
  std::memcpy(slot, field.data(), length);
  // A field cut short is kept with the spaces it lacks, which change no key.
  std::fill(slot + length, slot + kPhoneFieldSize, ' ');
  // Keyed from the bytes given rather than those just stored, which would wait for the store.
  const std::span<const std::uint8_t> kept =
      length == kPhoneFieldSize ? field.first(length) : phoneEntryField(groups, groups.entryCount);
  addEntry(groups,
           hashKey(groups.rule == GroupKey::FieldDigits ? phoneDigitsKey(kept) : phoneKey(kept)),
           number);
}

std::string_view phoneEntryText(const PhoneGroups& groups, std::size_t entry) {
  const char* slot = textSlot(groups, entry);
  if (isLongSlot(slot)) return longText(groups, entry);
  return std::string_view(
      slot, static_cast<std::size_t>(std::find(slot, slot + kTextSlotSize, '\0') - slot));
}

bool phoneEntryTextIs(const PhoneGroups& groups, std::size_t entry, std::string_view text) {
  const char* slot = textSlot(groups, entry);
  if (isLongSlot(slot)) return longText(groups, entry) == text;
  if (text.size() > kTextSlotSize) return false;
  std::uint64_t first, second, slotFirst, slotSecond;
  textWords(text, first, second);
  textWords(std::string_view(slot, kTextSlotSize), slotFirst, slotSecond);
  // A text with a NUL byte is never in a slot; one without is there with NULs after it.
  return first == slotFirst && second == slotSecond && !holdsNulIn(text.size(), first, second);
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
      reinterpret_cast<const std::uint8_t*>(groups.slots.bytes.get()) + entry * kPhoneFieldSize,
      kPhoneFieldSize);
}

void finishPhoneGroups(TextIo& io, PhoneGroups& groups) {
  if (groups.finished) return;
  sortOrder(io, groups.order);
  const std::size_t entries = groups.order.size();
  for (std::size_t start = 0; start < entries;) {
    std::size_t end = start + 1;
    while (end < entries && hashOf(groups.order[end]) == hashOf(groups.order[start]))
      ++end;
    if (end - start >= 2) {
      groupRun(groups, start, end);
    } else {
      groups.order[start] |= kLastOfGroup;
    }
    if (start / kEntriesBetweenSignalChecks != end / kEntriesBetweenSignalChecks) checkSignals(io);
    start = end;
  }
  groups.finished = true;
}

void placePhoneEntries(TextIo& io, PhoneGroups& groups) {
  if (!groups.finished) return;
  groups.places.assign(groups.entryCount, kAlone);
  const std::size_t entries = groups.order.size();
  for (std::size_t start = 0; start < entries;) {
    std::size_t last = start;
    while (!lastOfGroupAt(groups, last))
      ++last;
    if (last > start) {
      for (std::size_t place = start; place <= last; ++place)
        groups.places[phoneEntryAt(groups, place)] = static_cast<std::uint32_t>(place);
    }
    if (start / kEntriesBetweenSignalChecks != (last + 1) / kEntriesBetweenSignalChecks) {
      checkSignals(io);
    }
    start = last + 1;
  }
}

PhoneGroup phoneGroupAt(const PhoneGroups& groups, std::size_t start) {
  PhoneGroup group{static_cast<std::uint32_t>(start), 1, true};
  for (std::size_t place = start; !lastOfGroupAt(groups, place); ++place) {
    ++group.count;
    if (!groups.numbersInLineOrder && phoneEntryNumber(groups, phoneEntryAt(groups, place + 1)) <
                                          phoneEntryNumber(groups, phoneEntryAt(groups, place))) {
      group.rising = false;
    }
  }
  return group;
}

PhoneGroup findPhoneGroup(const PhoneGroups& groups, std::string_view key) {
  if (!groups.finished) return {};
  // A field's key is hashed as the same text would be.
  const std::uint32_t hash = hashKey(key);
  std::size_t at =
      static_cast<std::size_t>(std::lower_bound(groups.order.begin(), groups.order.end(),
                                                std::uint64_t{hash} << kHashShift) -
                               groups.order.begin());
  PhoneKey scratch;
  while (at < groups.order.size() && hashOf(groups.order[at]) == hash) {
    const PhoneGroup group = phoneGroupAt(groups, at);
    if (phoneEntryKey(groups, phoneEntryAt(groups, at), scratch) == key) return group;
    at += group.count;
  }
  return {};
}
