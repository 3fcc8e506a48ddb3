#include "detect/search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "detect/run_state.h"
#include "textout/channels.h"
#include "textout/print.h"
#include "textout/read_items.h"
#include "textout/screen.h"
#include "textout/sites.h"

namespace {

constexpr int kCheckCopyChannel = 5;
constexpr int kReportChannel = 6;
constexpr int kPhoneListChannel = 7;

// No user file holds more records than this; a larger entry count only sizes guesses.
constexpr std::int64_t kMostEntriesExpected = 8388608;
constexpr std::size_t kTypicalPhoneLength = 12;
constexpr std::size_t kFirstSlotCount = 1024;

// The check copy as every inner pass reads it: each distinct phone text once, and the
// entry numbers read with it, grouped by text in read order. Every inner pass reads the
// same bytes, so the first pass fills this and the later outer entries are compared
// with it instead of reading the list again.
struct CheckCopyIndex {
  bool usable = false;     // complete: the first inner pass ran to its end
  bool abandoned = false;  // too large for 32-bit offsets: the list is read again instead
  std::string phones;      // the distinct texts one after another, in order of first reading
  std::vector<std::uint32_t> phoneEnds;  // where group g's text ends in `phones`
  std::vector<std::uint32_t> slots;      // hash table of group + 1; 0 is free
  // While the first pass reads: each entry's group, and its number once the numbers
  // stop running 1, 2, 3, ... in line order (until then the position is the number).
  std::vector<std::uint32_t> entryGroups;
  std::vector<std::int32_t> entryNumbers;
  bool numbersInLineOrder = true;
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

std::uint64_t hashPhone(std::string_view text) {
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

std::string_view groupPhone(const CheckCopyIndex& index, std::uint32_t group) {
  std::uint32_t start = group == 0 ? 0 : index.phoneEnds[group - 1];
  return std::string_view(index.phones).substr(start, index.phoneEnds[group] - start);
}

// The slot that holds the group of `phone`, or the free slot where it belongs.
std::size_t findSlot(const CheckCopyIndex& index, std::string_view phone) {
  std::size_t mask = index.slots.size() - 1;
  for (std::size_t slot = hashPhone(phone) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t held = index.slots[slot];
    if (held == 0 || groupPhone(index, held - 1) == phone) return slot;
  }
}

void growSlots(CheckCopyIndex& index) {
  std::size_t count = index.slots.empty() ? kFirstSlotCount : index.slots.size() * 2;
  index.slots.assign(count, 0);
  for (std::uint32_t group = 0; group < index.phoneEnds.size(); ++group) {
    index.slots[findSlot(index, groupPhone(index, group))] = group + 1;
  }
}

void abandonIndex(CheckCopyIndex& index) {
  index = CheckCopyIndex{};
  index.abandoned = true;
}

void startIndex(CheckCopyIndex& index, std::int32_t entryCount) {
  std::size_t expected =
      static_cast<std::size_t>(std::clamp<std::int64_t>(entryCount, 0, kMostEntriesExpected));
  // Reserved pages are only taken up as the entries arrive.
  index.entryGroups.reserve(expected);
  index.phoneEnds.reserve(expected);
  index.phones.reserve(expected * kTypicalPhoneLength);
  growSlots(index);
}

void recordEntry(CheckCopyIndex& index, const PhoneEntry& entry) {
  if (index.abandoned) return;
  std::size_t slot = findSlot(index, entry.phone);
  std::uint32_t group;
  if (index.slots[slot] != 0) {
    group = index.slots[slot] - 1;
  } else {
    if (index.phones.size() + entry.phone.size() > std::numeric_limits<std::uint32_t>::max()) {
      abandonIndex(index);
      return;
    }
    group = static_cast<std::uint32_t>(index.phoneEnds.size());
    index.phones += entry.phone;
    index.phoneEnds.push_back(static_cast<std::uint32_t>(index.phones.size()));
    index.slots[slot] = group + 1;
    if (index.phoneEnds.size() * 4 > index.slots.size() * 3) growSlots(index);
  }
  index.entryGroups.push_back(group);
  std::int64_t position = static_cast<std::int64_t>(index.entryGroups.size());
  if (index.numbersInLineOrder && entry.entryNumber != position) {
    index.numbersInLineOrder = false;
    index.entryNumbers.reserve(index.entryGroups.capacity());
    for (std::int32_t number = 1; number < position; ++number)
      index.entryNumbers.push_back(number);
  }
  if (!index.numbersInLineOrder) index.entryNumbers.push_back(entry.entryNumber);
}

// Groups the numbers by text; within a group they keep their read order.
void finishIndex(CheckCopyIndex& index) {
  if (index.abandoned) return;
  std::size_t groups = index.phoneEnds.size();
  std::size_t entries = index.entryGroups.size();
  // Filled from the last entry back, each bound ends up at its group's start.
  index.memberBounds.assign(groups + 1, 0);
  for (std::uint32_t group : index.entryGroups)
    ++index.memberBounds[group + 1];
  for (std::size_t group = 1; group <= groups; ++group)
    index.memberBounds[group] += index.memberBounds[group - 1];
  index.members.resize(entries);
  for (std::size_t entry = entries; entry-- > 0;) {
    std::int32_t number =
        index.numbersInLineOrder ? static_cast<std::int32_t>(entry + 1) : index.entryNumbers[entry];
    index.members[--index.memberBounds[index.entryGroups[entry] + 1]] = number;
  }
  index.memberBounds.erase(index.memberBounds.begin());
  index.memberBounds.push_back(static_cast<std::uint32_t>(entries));
  std::vector<std::uint32_t>().swap(index.entryGroups);
  std::vector<std::int32_t>().swap(index.entryNumbers);

  index.rising.assign(groups, true);
  for (std::size_t group = 0; group < groups; ++group) {
    index.rising[group] = std::is_sorted(index.members.begin() + index.memberBounds[group],
                                         index.members.begin() + index.memberBounds[group + 1]);
  }
  index.usable = true;
}

void readEntry(TextIo& io, int channel, PhoneEntry& entry) {
  entry.phone = readTextItem(io, channel);
  entry.entryNumber = readIntegerItem(io, channel);
}

void reportPair(RunState& state, const PhoneEntry& outerEntry, const PhoneEntry& innerEntry) {
  appendPairBlock(state, outerEntry, innerEntry);
  state.io.site = sites::kSearchShowPairs;
  state.pairsFound += 1;
  moveCursor(state.io, 14, 26);
  printSingle(state.io, kScreen, state.pairsFound, ItemEnd::NewLine);
}

// One inner pass as the list gives it; the first one also fills the index.
void readCheckCopy(RunState& state, const PhoneEntry& outerEntry, CheckCopyIndex* index) {
  TextIo& io = state.io;
  io.site = sites::kSearchOpenCheckCopy;
  openForReading(io, kCheckCopyChannel, "PAIRSCAN.LST");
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
  if (index != nullptr) finishIndex(*index);
  io.site = sites::kSearchCloseCheckCopy;
  closeChannel(io, kCheckCopyChannel);
}

// The pairs an inner pass would report for `outerEntry`, in the order it would meet
// them. The check copy is open on its channel while the blocks are written, as it is
// during a pass, so a failure leaves the channels as a pass would.
void reportIndexedPairs(RunState& state, const CheckCopyIndex& index,
                        const PhoneEntry& outerEntry) {
  std::uint32_t held = index.slots[findSlot(index, outerEntry.phone)];
  if (held == 0) return;
  std::uint32_t group = held - 1;
  const std::int32_t* next = index.members.data() + index.memberBounds[group];
  const std::int32_t* end = index.members.data() + index.memberBounds[group + 1];
  if (index.rising[group]) next = std::upper_bound(next, end, outerEntry.entryNumber);
  TextIo& io = state.io;
  bool checkCopyOpen = false;
  PhoneEntry innerEntry{outerEntry.phone, 0};
  for (; next != end; ++next) {
    if (*next <= outerEntry.entryNumber) continue;
    if (!checkCopyOpen) {
      io.site = sites::kSearchOpenCheckCopy;
      openForReading(io, kCheckCopyChannel, "PAIRSCAN.LST");
      checkCopyOpen = true;
    }
    innerEntry.entryNumber = *next;
    reportPair(state, outerEntry, innerEntry);
  }
  if (checkCopyOpen) {
    io.site = sites::kSearchCloseCheckCopy;
    closeChannel(io, kCheckCopyChannel);
  }
}

}  // namespace

void findDuplicatePairs(RunState& state) {
  TextIo& io = state.io;
  state.entriesChecked = 0;
  io.site = sites::kSearchOpenPhoneList;
  openForReading(io, kPhoneListChannel, "NUMLIST.LST");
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
    moveCursor(io, 13, 26);
    printSingle(io, kScreen, state.entriesChecked, ItemEnd::Stay);
    showScreen(io, false);
    if (index.usable) {
      reportIndexedPairs(state, index, outerEntry);
    } else {
      readCheckCopy(state, outerEntry, step == 1 ? &index : nullptr);
    }
  }
  io.site = sites::kSearchClosePhoneList;
  closeChannel(io, kPhoneListChannel);
}

void appendPairBlock(RunState& state, const PhoneEntry& outerEntry, const PhoneEntry& innerEntry) {
  TextIo& io = state.io;
  io.site = sites::kBlockOpen;
  openForAppendWhole(io, kReportChannel, "TWINREP.LST");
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
  closeChannel(io, kReportChannel);
}
