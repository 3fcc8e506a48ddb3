#include "detect/search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "detect/phone_groups.h"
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

// An entry as a read of a list gives it: its text a view that holds until the next read of
// that list. A PhoneEntry is made of it only for a pair's block.
struct ReadEntry {
  std::string_view phone;
  std::int32_t entryNumber = 0;
};

ReadEntry readEntry(TextIo& io, int channel, std::string& scratch) {
  ReadEntry entry;
  entry.phone = readTextAndIntegerItems(io, channel, scratch, entry.entryNumber);
  return entry;
}

PhoneEntry phoneEntryOf(const ReadEntry& entry) {
  return PhoneEntry{std::string(entry.phone), entry.entryNumber};
}

// `pairs` keeps pairsFound as it is shown.
void reportPair(RunState& state, CountItem& pairs, const PhoneEntry& outerEntry,
                const PhoneEntry& innerEntry) {
  // One entry can have millions of pairs: a signal is taken between blocks, not entries.
  checkSignals(state.io);
  appendPairBlock(state, outerEntry, innerEntry);
  state.io.site = sites::kSearchShowPairs;
  state.pairsFound += 1;
  countUp(pairs);
  moveCursor(state.io, progress_screen::kPairsRow, progress_screen::kValueColumn);
  printSingleCount(state.io, kScreen, state.pairsFound, pairs, ItemEnd::NewLine);
}

// The first inner pass as the list gives it, which fills the index of the check copy that
// every later inner pass would read again as it is.
void readCheckCopy(RunState& state, CountItem& pairs, const ReadEntry& outerEntry,
                   PhoneGroups& index) {
  TextIo& io = state.io;
  io.site = sites::kSearchOpenCheckCopy;
  openForReading(io, kCheckCopyChannel, run_files::kCheckCopy);
  const std::int64_t innerCount = state.entryCount;
  startPhoneGroups(index, GroupKey::Text, state.entryCount);
  // Texts with different hashes differ: most entries are told apart by the hash alone.
  const std::uint32_t outerHash = phoneTextHash(outerEntry.phone);
  std::string scratch;
  for (std::int64_t step = 1; step <= innerCount; ++step) {
    io.site = sites::kSearchReadInner;
    const ReadEntry innerEntry = readEntry(io, kCheckCopyChannel, scratch);
    const std::uint32_t hash = addPhoneText(index, innerEntry.phone, innerEntry.entryNumber);
    if (hash == outerHash && innerEntry.phone == outerEntry.phone &&
        outerEntry.entryNumber < innerEntry.entryNumber) {
      reportPair(state, pairs, phoneEntryOf(outerEntry), phoneEntryOf(innerEntry));
    }
  }
  finishPhoneGroups(io, index);
  placePhoneEntries(io, index);
  io.site = sites::kSearchCloseCheckCopy;
  closeChannel(io, kCheckCopyChannel);
}

// The pairs with the entries `group` holds that an inner pass would meet, in that order.
void reportGroupPairs(RunState& state, CountItem& pairs, const PhoneGroups& index,
                      const PhoneGroup& group, const PhoneEntry& outerEntry) {
  auto numberAt = [&index, &group](std::size_t at) {
    return phoneEntryNumber(index, phoneGroupEntry(index, group, at));
  };
  std::size_t next = 0;
  if (group.rising) {
    std::size_t end = group.count;
    while (next < end) {
      const std::size_t middle = next + (end - next) / 2;
      if (numberAt(middle) <= outerEntry.entryNumber) {
        next = middle + 1;
      } else {
        end = middle;
      }
    }
  }
  PhoneEntry innerEntry{outerEntry.phone, 0};
  for (; next < group.count; ++next) {
    innerEntry.entryNumber = numberAt(next);
    if (innerEntry.entryNumber > outerEntry.entryNumber) {
      reportPair(state, pairs, outerEntry, innerEntry);
    }
  }
}

// The pairs an inner pass would report for outer step `step`, in the order it would meet
// them. The pass would hold the check copy open for reading meanwhile; a reading channel
// leaves nothing behind, so it is not opened again for that.
void reportIndexedPairs(RunState& state, CountItem& pairs, const PhoneGroups& index,
                        std::int64_t step, const ReadEntry& outerEntry) {
  // The phone list is normally the check copy itself: outer step k reads its entry k, whose
  // pairs are the entries after it in its group.
  const auto entry = static_cast<std::size_t>(step - 1);
  if (index.numbersInLineOrder && outerEntry.entryNumber == step && entry < index.entryCount &&
      phoneEntryTextIs(index, entry, outerEntry.phone)) {
    const std::uint32_t place = index.places[entry];
    if (place == kAlone) return;
    const PhoneEntry outer = phoneEntryOf(outerEntry);
    PhoneEntry innerEntry{outer.phone, 0};
    for (std::size_t at = place; !lastOfGroupAt(index, at);) {
      innerEntry.entryNumber = phoneEntryNumber(index, phoneEntryAt(index, ++at));
      reportPair(state, pairs, outer, innerEntry);
    }
    return;
  }
  const PhoneGroup group = findPhoneGroup(index, outerEntry.phone);
  if (group.count != 0) reportGroupPairs(state, pairs, index, group, phoneEntryOf(outerEntry));
}

}  // namespace

void findDuplicatePairs(RunState& state) {
  TextIo& io = state.io;
  state.entriesChecked = 0;
  io.site = sites::kSearchOpenPhoneList;
  openForReading(io, kPhoneListChannel, run_files::kPhoneList);
  // Counted in whole numbers: a single-precision counter would never pass 16,777,216.
  const std::int64_t outerCount = state.entryCount;
  PhoneGroups index;
  std::string scratch;
  CountItem checked;
  // pairsFound is not set here: its count starts where it is, when that is a count.
  const bool countable = state.pairsFound >= 0.0f && state.pairsFound < 2147483648.0f &&
                         std::trunc(state.pairsFound) == state.pairsFound;
  CountItem pairs = countItem(countable ? static_cast<std::int32_t>(state.pairsFound) : 0);
  for (std::int64_t step = 1; step <= outerCount; ++step) {
    checkSignals(io);
    io.site = sites::kSearchReadOuter;
    const ReadEntry outerEntry = readEntry(io, kPhoneListChannel, scratch);
    io.site = sites::kSearchShowChecked;
    state.entriesChecked += 1;
    countUp(checked);
    moveCursor(io, progress_screen::kCheckingRow, progress_screen::kValueColumn);
    printSingleCount(io, kScreen, state.entriesChecked, checked, ItemEnd::Stay);
    showScreen(io, false);
    if (step == 1) {
      readCheckCopy(state, pairs, outerEntry, index);
    } else {
      reportIndexedPairs(state, pairs, index, step, outerEntry);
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
    openForAppendWhole(io, kReportChannel, run_files::kReport,
                       workFileAccess(io, run_files::kReport));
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
