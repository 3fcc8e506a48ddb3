#include "detect/search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "detect/progress_screen.h"
#include "detect/run_files.h"
#include "detect/run_state.h"
#include "detect/scan.h"
#include "detect/sites.h"
#include "textio/channels.h"
#include "textio/output.h"
#include "textio/print.h"
#include "textio/read_items.h"
#include "textio/screen.h"

namespace {

using run_files::kCheckCopyChannel, run_files::kPhoneListChannel, run_files::kReportChannel;

// How far ahead of the entry being grouped its table slot is fetched.
constexpr std::size_t kPrefetchDistance = 16;
// Building the index of millions of entries takes a good part of a second: a signal is
// taken between pieces of it.
constexpr std::size_t kEntriesBetweenSignalChecks = 65536;
// No user file holds more records than this; a larger entry count only sizes guesses.
constexpr std::int64_t kMostEntriesExpected = 8388608;
constexpr std::size_t kTypicalPhoneLength = 12;

// The check copy as every inner pass reads it. Every inner pass reads the same bytes, so
// the first pass keeps each entry's text and number here, and the later outer entries
// are compared with it instead of reading the list again.
struct CheckCopyIndex {
  bool usable = false;     // complete: the first inner pass ran to its end
  bool abandoned = false;  // too large for 32-bit offsets: the list is read again instead
  std::string texts;       // every entry's text, one after another, in read order
  std::vector<std::uint32_t> textEnds;  // where entry i's text ends in `texts`
  std::vector<std::int32_t> numbers;    // entry numbers, once they stop running 1, 2, 3, ...
  bool numbersInLineOrder = true;       // until then entry i has the number i + 1
  // Entries with the same text form a group; groups are numbered in order of first reading.
  std::vector<std::uint32_t> entryGroups;
  std::uint32_t groupCount = 0;
  // Hash table of first entries: the entry + 1 in the low bits, a piece of the text's hash
  // above them; 0 is free. Only held while it is needed.
  std::vector<std::uint32_t> slots;
  std::uint32_t entryBits = 0;
  // Group g's entry numbers, in read order: members[memberBounds[g] .. memberBounds[g + 1]).
  std::vector<std::uint32_t> memberBounds;
  std::vector<std::int32_t> members;
  std::vector<bool> rising;  // group g's numbers never fall, so they can be searched
};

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

std::string_view entryText(const CheckCopyIndex& index, std::size_t entry) {
  std::uint32_t start = entry == 0 ? 0 : index.textEnds[entry - 1];
  return std::string_view(index.texts).substr(start, index.textEnds[entry] - start);
}

std::int32_t entryNumber(const CheckCopyIndex& index, std::size_t entry) {
  return index.numbersInLineOrder ? static_cast<std::int32_t>(entry + 1) : index.numbers[entry];
}

std::uint32_t slotEntryMask(const CheckCopyIndex& index) {
  return index.entryBits >= 32 ? ~0u : (std::uint32_t{1} << index.entryBits) - 1;
}

std::uint32_t slotTag(const CheckCopyIndex& index, std::uint64_t hash) {
  return index.entryBits >= 32 ? 0 : static_cast<std::uint32_t>(hash >> 40) << index.entryBits;
}

// The slot that holds the first entry with `text`, or the free slot where it belongs.
std::size_t findSlot(const CheckCopyIndex& index, std::string_view text, std::uint64_t hash) {
  const std::size_t mask = index.slots.size() - 1;
  const std::uint32_t entryMask = slotEntryMask(index);
  const std::uint32_t tag = slotTag(index, hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    std::uint32_t held = index.slots[slot];
    if (held == 0) return slot;
    if ((held & ~entryMask) == tag && entryText(index, (held & entryMask) - 1) == text) return slot;
  }
}

// Puts every group's first entry into a fresh table; with `grouping` it also gives each
// entry its group.
void fillSlots(TextIo& io, CheckCopyIndex& index, bool grouping) {
  const std::size_t entries = index.textEnds.size();
  index.entryBits = 1;
  while (index.entryBits < 32 && (std::uint64_t{1} << index.entryBits) <= entries)
    ++index.entryBits;
  std::size_t count = 16;
  while (count < entries + entries / 3)
    count *= 2;
  index.slots.assign(count, 0);
  if (grouping) {
    index.entryGroups.resize(entries);
    index.groupCount = 0;
  }
  const std::uint32_t entryMask = slotEntryMask(index);
  // The table does not fit in the caches: each entry's slot is fetched kPrefetchDistance
  // entries ahead, its hash kept in a ring meanwhile (about a tenth of a million-record run).
  std::uint64_t ahead[kPrefetchDistance];
  for (std::size_t entry = 0; entry < entries + kPrefetchDistance; ++entry) {
    if (entry % kEntriesBetweenSignalChecks == 0) checkSignals(io);
    std::size_t ring = entry % kPrefetchDistance;
    if (entry >= kPrefetchDistance) {
      std::size_t current = entry - kPrefetchDistance;
      std::uint64_t hash = ahead[ring];
      std::size_t slot = findSlot(index, entryText(index, current), hash);
      std::uint32_t held = index.slots[slot];
      if (grouping) {
        index.entryGroups[current] =
            held != 0 ? index.entryGroups[(held & entryMask) - 1] : index.groupCount;
      }
      if (held == 0) {
        index.slots[slot] = slotTag(index, hash) | static_cast<std::uint32_t>(current + 1);
        if (grouping) ++index.groupCount;
      }
    }
    if (entry < entries) {
      ahead[ring] = hashText(entryText(index, entry));
      __builtin_prefetch(&index.slots[ahead[ring] & (count - 1)]);
    }
  }
}

std::uint32_t groupOfText(TextIo& io, CheckCopyIndex& index, std::string_view text) {
  if (index.slots.empty()) fillSlots(io, index, false);
  std::uint32_t held = index.slots[findSlot(index, text, hashText(text))];
  if (held == 0) return std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t entryMask = slotEntryMask(index);
  return index.entryGroups[(held & entryMask) - 1];
}

void abandonIndex(CheckCopyIndex& index) {
  index = CheckCopyIndex{};
  index.abandoned = true;
}

void startIndex(CheckCopyIndex& index, std::int32_t entryCount) {
  std::size_t expected =
      static_cast<std::size_t>(std::clamp<std::int64_t>(entryCount, 0, kMostEntriesExpected));
  // Reserved pages are only taken up as the entries arrive.
  index.textEnds.reserve(expected);
  index.texts.reserve(expected * kTypicalPhoneLength);
}

void recordEntry(CheckCopyIndex& index, const PhoneEntry& entry) {
  if (index.abandoned) return;
  if (index.texts.size() + entry.phone.size() > std::numeric_limits<std::uint32_t>::max()) {
    abandonIndex(index);
    return;
  }
  index.texts += entry.phone;
  index.textEnds.push_back(static_cast<std::uint32_t>(index.texts.size()));
  std::int64_t position = static_cast<std::int64_t>(index.textEnds.size());
  if (index.numbersInLineOrder && entry.entryNumber != position) {
    index.numbersInLineOrder = false;
    index.numbers.reserve(index.textEnds.capacity());
    for (std::int32_t number = 1; number < position; ++number)
      index.numbers.push_back(number);
  }
  if (!index.numbersInLineOrder) index.numbers.push_back(entry.entryNumber);
}

// Groups the entries by text; within a group the numbers keep their read order.
void finishIndex(TextIo& io, CheckCopyIndex& index) {
  if (index.abandoned) return;
  fillSlots(io, index, true);
  // The table is built again only if an outer entry is not the check copy's own.
  std::vector<std::uint32_t>().swap(index.slots);
  const std::size_t groups = index.groupCount;
  const std::size_t entries = index.entryGroups.size();
  // Counted, then filled from the last entry back, so each bound ends at its group's start.
  index.memberBounds.assign(groups + 1, 0);
  for (std::uint32_t group : index.entryGroups)
    ++index.memberBounds[group + 1];
  for (std::size_t group = 1; group <= groups; ++group)
    index.memberBounds[group] += index.memberBounds[group - 1];
  index.members.resize(entries);
  for (std::size_t entry = entries; entry-- > 0;) {
    if (entry % kEntriesBetweenSignalChecks == 0) checkSignals(io);
    index.members[--index.memberBounds[index.entryGroups[entry] + 1]] = entryNumber(index, entry);
  }
  index.memberBounds.erase(index.memberBounds.begin());
  index.memberBounds.push_back(static_cast<std::uint32_t>(entries));
  std::vector<std::int32_t>().swap(index.numbers);

  index.rising.assign(groups, true);
  // Numbers that run 1, 2, 3, ... rise in every group.
  for (std::size_t group = 0; group < groups && !index.numbersInLineOrder; ++group) {
    index.rising[group] = std::is_sorted(index.members.begin() + index.memberBounds[group],
                                         index.members.begin() + index.memberBounds[group + 1]);
  }
  index.usable = true;
}

void readEntry(TextIo& io, int channel, PhoneEntry& entry) {
  readTextItem(io, channel, entry.phone);
  entry.entryNumber = readIntegerItem(io, channel);
}

void reportPair(RunState& state, const PhoneEntry& outerEntry, const PhoneEntry& innerEntry) {
  // One entry can have millions of pairs: a signal is taken between blocks, not entries.
  checkSignals(state.io);
  appendPairBlock(state, outerEntry, innerEntry);
  state.io.site = sites::kSearchShowPairs;
  state.pairsFound += 1;
  moveCursor(state.io, progress_screen::kPairsRow, progress_screen::kValueColumn);
  printSingle(state.io, kScreen, state.pairsFound, ItemEnd::NewLine);
}

// One inner pass as the list gives it; the first one also fills the index.
void readCheckCopy(RunState& state, const PhoneEntry& outerEntry, CheckCopyIndex* index) {
  TextIo& io = state.io;
  io.site = sites::kSearchOpenCheckCopy;
  openForReading(io, kCheckCopyChannel, run_files::kCheckCopy);
  const std::int64_t innerCount = state.entryCount;
  if (index != nullptr) startIndex(*index, state.entryCount);
  PhoneEntry innerEntry;
  for (std::int64_t step = 1; step <= innerCount; ++step) {
    io.site = sites::kSearchReadInner;
    readEntry(io, kCheckCopyChannel, innerEntry);
    if (index != nullptr) recordEntry(*index, innerEntry);
    if (innerEntry.phone == outerEntry.phone && outerEntry.entryNumber < innerEntry.entryNumber) {
      reportPair(state, outerEntry, innerEntry);
    }
  }
  if (index != nullptr) finishIndex(io, *index);
  io.site = sites::kSearchCloseCheckCopy;
  closeChannel(io, kCheckCopyChannel);
}

// The pairs an inner pass would report for outer step `step`, in the order it would meet
// them. The pass would hold the check copy open for reading meanwhile; a reading channel
// leaves nothing behind, so it is not opened again for that.
void reportIndexedPairs(RunState& state, CheckCopyIndex& index, std::int64_t step,
                        const PhoneEntry& outerEntry) {
  // The phone list is normally the check copy itself: outer step k reads its entry k.
  std::size_t entry = static_cast<std::size_t>(step - 1);
  std::uint32_t group =
      entry < index.entryGroups.size() && entryText(index, entry) == outerEntry.phone
          ? index.entryGroups[entry]
          : groupOfText(state.io, index, outerEntry.phone);
  if (group >= index.rising.size()) return;
  const std::int32_t* next = index.members.data() + index.memberBounds[group];
  const std::int32_t* end = index.members.data() + index.memberBounds[group + 1];
  if (index.rising[group]) next = std::upper_bound(next, end, outerEntry.entryNumber);
  PhoneEntry innerEntry{outerEntry.phone, 0};
  for (; next != end; ++next) {
    if (*next <= outerEntry.entryNumber) continue;
    innerEntry.entryNumber = *next;
    reportPair(state, outerEntry, innerEntry);
  }
}

}  // namespace

void findDuplicatePairs(RunState& state) {
  TextIo& io = state.io;
  state.entriesChecked = 0;
  io.site = sites::kSearchOpenPhoneList;
  openForReading(io, kPhoneListChannel, run_files::kPhoneList);
  // Counted in whole numbers: a single-precision counter would never pass 16,777,216.
  const std::int64_t outerCount = state.entryCount;
  CheckCopyIndex index;
  PhoneEntry outerEntry;
  for (std::int64_t step = 1; step <= outerCount; ++step) {
    checkSignals(io);
    io.site = sites::kSearchReadOuter;
    readEntry(io, kPhoneListChannel, outerEntry);
    io.site = sites::kSearchShowChecked;
    state.entriesChecked += 1;
    moveCursor(io, progress_screen::kCheckingRow, progress_screen::kValueColumn);
    printSingle(io, kScreen, state.entriesChecked, ItemEnd::Stay);
    showScreen(io, false);
    if (index.usable) {
      reportIndexedPairs(state, index, step, outerEntry);
    } else {
      readCheckCopy(state, outerEntry, step == 1 ? &index : nullptr);
    }
  }
  // The report was held open from its first block; every block is already in the file.
  io.site = sites::kBlockClose;
  closeChannel(io, kReportChannel);
  io.site = sites::kSearchClosePhoneList;
  closeChannel(io, kPhoneListChannel);
}

void appendPairBlock(RunState& state, const PhoneEntry& outerEntry, const PhoneEntry& innerEntry) {
  TextIo& io = state.io;
  // Opened at the first block as that block's own open would open it, then held: each
  // block reaches the file in one write once it is whole.
  if (!channelIsOpen(io, kReportChannel)) {
    io.site = sites::kBlockOpen;
    openForAppendWhole(io, kReportChannel, run_files::kReport, phoneFilePermissions(io));
  }
  io.site = sites::kBlockWrite;
  const TextSink report = fileSink(kReportChannel);
  printText(io, report, "DUPLICATE NUMBERS FOUND...", ItemEnd::NewLine);
  printText(io, report, "PHONE NUMBER", ItemEnd::NextZone);
  printText(io, report, "USERS", ItemEnd::NewLine);
  printText(io, report, outerEntry.phone, ItemEnd::NextZone);
  printInteger(io, report, outerEntry.entryNumber, ItemEnd::NewLine);
  printText(io, report, innerEntry.phone, ItemEnd::NextZone);
  printInteger(io, report, innerEntry.entryNumber, ItemEnd::NewLine);
  printText(io, report, "", ItemEnd::NewLine);
  io.site = sites::kBlockClose;
  endWholeBlock(io, kReportChannel);
}
