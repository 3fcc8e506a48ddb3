#include "detect/search.h"

#include <algorithm>
#include <cstdint>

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

void readEntry(TextIo& io, int channel, PhoneEntry& entry, std::string& scratch) {
  entry.phone.assign(readTextAndIntegerItems(io, channel, scratch, entry.entryNumber));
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

// One inner pass as the list gives it; the first one also fills the index of the check copy,
// which every later inner pass would read again as it is.
void readCheckCopy(RunState& state, const PhoneEntry& outerEntry, PhoneGroups* index) {
  TextIo& io = state.io;
  io.site = sites::kSearchOpenCheckCopy;
  openForReading(io, kCheckCopyChannel, run_files::kCheckCopy);
  const std::int64_t innerCount = state.entryCount;
  if (index != nullptr) startPhoneGroups(*index, GroupKey::Text, state.entryCount);
  std::string scratch;
  for (std::int64_t step = 1; step <= innerCount; ++step) {
    io.site = sites::kSearchReadInner;
    std::int32_t number = 0;
    const std::string_view phone = readTextAndIntegerItems(io, kCheckCopyChannel, scratch, number);
    if (index != nullptr) addPhoneText(*index, phone, number);
    if (phone == outerEntry.phone && outerEntry.entryNumber < number) {
      reportPair(state, outerEntry, PhoneEntry{std::string(phone), number});
    }
  }
  if (index != nullptr) {
    finishPhoneGroups(io, *index);
    placePhoneEntries(io, *index);
  }
  io.site = sites::kSearchCloseCheckCopy;
  closeChannel(io, kCheckCopyChannel);
}

// The pairs with the entries `group` holds that an inner pass would meet, in that order.
void reportGroupPairs(RunState& state, const PhoneGroups& index, const PhoneGroup& group,
                      const PhoneEntry& outerEntry) {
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
    if (innerEntry.entryNumber > outerEntry.entryNumber) reportPair(state, outerEntry, innerEntry);
  }
}

// The pairs an inner pass would report for outer step `step`, in the order it would meet
// them. The pass would hold the check copy open for reading meanwhile; a reading channel
// leaves nothing behind, so it is not opened again for that.
void reportIndexedPairs(RunState& state, const PhoneGroups& index, std::int64_t step,
                        const PhoneEntry& outerEntry) {
  // The phone list is normally the check copy itself: outer step k reads its entry k, whose
  // pairs are the entries after it in its group.
  const auto entry = static_cast<std::size_t>(step - 1);
  if (index.numbersInLineOrder && outerEntry.entryNumber == step && entry < index.entryCount &&
      phoneEntryTextIs(index, entry, outerEntry.phone)) {
    const std::uint32_t place = index.places[entry];
    if (place == kAlone) return;
    PhoneEntry innerEntry{outerEntry.phone, 0};
    for (std::size_t at = place; !lastOfGroupAt(index, at);) {
      innerEntry.entryNumber = phoneEntryNumber(index, phoneEntryAt(index, ++at));
      reportPair(state, outerEntry, innerEntry);
    }
    return;
  }
  reportGroupPairs(state, index, findPhoneGroup(index, outerEntry.phone), outerEntry);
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
  PhoneEntry outerEntry;
  std::string scratch;
  for (std::int64_t step = 1; step <= outerCount; ++step) {
    checkSignals(io);
    io.site = sites::kSearchReadOuter;
    readEntry(io, kPhoneListChannel, outerEntry, scratch);
    io.site = sites::kSearchShowChecked;
    state.entriesChecked += 1;
    moveCursor(io, progress_screen::kCheckingRow, progress_screen::kValueColumn);
    printSingle(io, kScreen, state.entriesChecked, ItemEnd::Stay);
    showScreen(io, false);
    if (index.finished) {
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
