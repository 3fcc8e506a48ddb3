/*
 * Pairs each phone-list entry on channel 7 with the check copy's entries on channel 5, and appends
 * a block to the report on channel 6 for each match. The running counts live in RunState and are
 * shown on screen as they grow. Both lists must be written beforehand; with an entry count of zero
 * only the phone list is opened.
 */
#pragma once

// The duplicate search with its loops as written: the check copy opened and read again
// from its first line for every entry of the phone list, so its cost is the square of
// the entry count. Tests hold the indexed search against it.

#include "detect/phone_entry.h"
#include "detect/run_state.h"
#include "detect/sites.h"
#include "textio/channels.h"
#include "textio/print.h"
#include "textio/read_items.h"
#include "textio/screen.h"

// Opens and closes the report for this one block, so channel 6 is free between matches. NextZone
// pads the phone to column 15: a 12-byte phone gets two spaces.
inline void referenceAppendPairBlock(RunState& state, const PhoneEntry& outerEntry,
                                     const PhoneEntry& innerEntry) {
  TextIo& io = state.io;
  io.site = sites::kBlockOpen;
  openForAppendWhole(io, 6, "TWINREP.LST");
  io.site = sites::kBlockWrite;
  printText(io, fileSink(6), "DUPLICATE NUMBERS FOUND...", ItemEnd::NewLine);
  printText(io, fileSink(6), "PHONE NUMBER", ItemEnd::NextZone);
  printText(io, fileSink(6), "USERS", ItemEnd::NewLine);
  printText(io, fileSink(6), outerEntry.phone, ItemEnd::NextZone);
  printInteger(io, fileSink(6), outerEntry.entryNumber, ItemEnd::NewLine);
  printText(io, fileSink(6), innerEntry.phone, ItemEnd::NextZone);
  printInteger(io, fileSink(6), innerEntry.entryNumber, ItemEnd::NewLine);
  printText(io, fileSink(6), "", ItemEnd::NewLine);
  io.site = sites::kBlockClose;
  closeChannel(io, 6);
}

inline void referenceFindDuplicatePairs(RunState& state) {
  TextIo& io = state.io;
  // Only this count restarts; pairsFound goes on from the value the caller left.
  state.entriesChecked = 0;
  io.site = sites::kSearchOpenPhoneList;
  openForReading(io, 7, "NUMLIST.LST");
  // The entry count bounds both loops, not the end of the file, so lines beyond it are never read.
  const float outerCount = static_cast<float>(state.entryCount);
  for (float outerStep = 1; outerStep <= outerCount; outerStep += 1) {
    PhoneEntry outerEntry;
    io.site = sites::kSearchReadOuter;
    outerEntry.phone = readTextItem(io, 7);
    outerEntry.entryNumber = readIntegerItem(io, 7);
    io.site = sites::kSearchShowChecked;
    state.entriesChecked += 1;
    moveCursor(io, 13, 26);
    printSingle(io, kScreen, state.entriesChecked, ItemEnd::Stay);
    io.site = sites::kSearchOpenCheckCopy;
    openForReading(io, 5, "PAIRSCAN.LST");
    const float innerCount = static_cast<float>(state.entryCount);
    for (float innerStep = 1; innerStep <= innerCount; innerStep += 1) {
      PhoneEntry innerEntry;
      io.site = sites::kSearchReadInner;
      innerEntry.phone = readTextItem(io, 5);
      innerEntry.entryNumber = readIntegerItem(io, 5);
      // The strict comparison drops an entry's match with itself and gives each pair once: equal
      // phones numbered 4, 9 and 17 give 4-9, 4-17 and 9-17.
      if (outerEntry.phone == innerEntry.phone && outerEntry.entryNumber < innerEntry.entryNumber) {
        referenceAppendPairBlock(state, outerEntry, innerEntry);
        io.site = sites::kSearchShowPairs;
        // Counted only after the block is closed, so a block that fails is not counted. As a float
        // the count stays at 16777216, while blocks are still written.
        state.pairsFound += 1;
        moveCursor(io, 14, 26);
        printSingle(io, kScreen, state.pairsFound, ItemEnd::NewLine);
      }
    }
    io.site = sites::kSearchCloseCheckCopy;
    closeChannel(io, 5);
  }
  io.site = sites::kSearchClosePhoneList;
  closeChannel(io, 7);
}
