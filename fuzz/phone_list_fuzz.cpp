// Any bytes as the phone list and its check copy, with any entry count: the search must
// give exactly the report, counts, screen and failure of the loops as written. Or any
// telephone fields, listed by the scan: each line reads back as its field's key, and the
// fields grouped by key give the report of the loops as written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "detect/phone_groups.h"
#include "detect/phone_key.h"
#include "detect/scan.h"
#include "detect/search.h"
#include "detect/search_reference.h"
#include "fuzz_support.h"
#include "textio/channels.h"
#include "textio/read_items.h"

namespace {

constexpr int kEntryCountRange = 64;  // the loops as written cost its square

struct Outcome {
  std::optional<RunFailure> failure;
  float entriesChecked = 0;
  float pairsFound = 0;
  std::string report;
  ConsoleScreen screen;
  ChannelMode phoneList, checkCopy, report6;
  std::size_t reportPending = 0;
};

Outcome runSearch(std::int32_t entryCount, bool reference) {
  removeScratchFile("TWINREP.LST");
  auto state = scratchRunState();
  state->entryCount = entryCount;
  Outcome outcome;
  try {
    if (reference) {
      referenceFindDuplicatePairs(*state);
    } else {
      findDuplicatePairs(*state);
    }
  } catch (const RunFailure& failure) {
    outcome.failure = failure;
  }
  outcome.entriesChecked = state->entriesChecked;
  outcome.pairsFound = state->pairsFound;
  outcome.screen = state->io.screen;
  outcome.phoneList = state->io.channels[7].mode;
  outcome.checkCopy = state->io.channels[5].mode;
  outcome.report6 = state->io.channels[6].mode;
  outcome.reportPending = state->io.channels[6].pending;
  closeAllChannelsQuietly(state->io);
  outcome.report = readScratchFile("TWINREP.LST");
  return outcome;
}

std::string numberItem(std::int32_t number) {
  return " " + std::to_string(number) + " ";
}

// The block of a pair as the report holds it, for phones of printable bytes and NULs.
std::string pairBlock(std::string_view phone, std::int32_t outer, std::int32_t inner) {
  std::size_t columns = 0;
  for (char byte : phone)
    columns += static_cast<unsigned char>(byte) >= 0x20;
  const std::string padded = std::string(phone) + std::string(14 - columns, ' ');
  return "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n" + padded + numberItem(outer) +
         "\r\n" + padded + numberItem(inner) + "\r\n\r\n";
}

// The fields as the scan lists them, read back as the search reads them, and the report
// of the search as written against the pairs of equal keys.
void checkFieldKeys(std::string_view bytes) {
  const std::size_t records = bytes.size() / kPhoneFieldSize;
  std::string users;
  for (std::size_t k = 0; k < records; ++k) {
    std::string record(kUserRecordSize, 'x');
    record.replace(kPhoneFieldOffset, kPhoneFieldSize, bytes.substr(k * kPhoneFieldSize, 13));
    users += record;
  }
  std::filesystem::create_directory("MWORK");
  writeScratchFile("MWORK/USERS.DAT", users);
  for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST", "TWINREP.LST"})
    removeScratchFile(name);
  auto state = scratchRunState();
  state->bbsDirectory = "";  // the MWORK of the working directory
  scanUserRecords(*state);
  closeAllChannels(state->io);

  PhoneGroups groups;
  startPhoneGroups(groups, GroupKey::Field, 0);
  openForReading(state->io, 7, "NUMLIST.LST");
  for (std::size_t k = 1; k <= records; ++k) {
    const std::span<const std::uint8_t> field(
        reinterpret_cast<const std::uint8_t*>(bytes.data()) + (k - 1) * kPhoneFieldSize,
        kPhoneFieldSize);
    FUZZ_CHECK(readTextItem(state->io, 7) == phoneKey(field).text());
    FUZZ_CHECK(readIntegerItem(state->io, 7) == static_cast<std::int32_t>(k));
    addPhoneField(groups, field, static_cast<std::int32_t>(k));
  }
  closeAllChannels(state->io);
  finishPhoneGroups(state->io, groups);
  std::string expected;
  for (std::size_t entry = 0; entry < records; ++entry) {
    PhoneKey key;
    const std::string_view text = phoneEntryKey(groups, entry, key);
    const PhoneGroup group = findPhoneGroup(groups, text);
    FUZZ_CHECK(group.count != 0);
    for (std::size_t at = 0; at < group.count; ++at) {
      const std::size_t later = phoneGroupEntry(groups, group, at);
      if (later > entry) {
        expected +=
            pairBlock(text, static_cast<std::int32_t>(entry) + 1, phoneEntryNumber(groups, later));
      }
    }
  }
  Outcome outcome = runSearch(static_cast<std::int32_t>(records), true);
  FUZZ_CHECK(!outcome.failure);
  FUZZ_CHECK(outcome.report == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory();
  return 0;
}

// Byte 0: the entry count. Byte 1: odd, both lists the same bytes; even, the rest is cut
// in two at the fraction byte 1 / 256 of its length; 3 in its low bits, the rest is telephone
// fields, 13 bytes each, and byte 0 is not used.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  if ((data[1] & 3) == 3) {
    const std::string_view fields(reinterpret_cast<const char*>(data + 2), size - 2);
    // The loops as written cost the square of the records.
    checkFieldKeys(fields.substr(0, kEntryCountRange * kPhoneFieldSize));
    return 0;
  }
  const std::int32_t entryCount = data[0] % kEntryCountRange;
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if (data[1] & 1) {
    writeScratchFile("NUMLIST.LST", rest);
    writeScratchFile("PAIRSCAN.LST", rest);
  } else {
    std::size_t cut = rest.size() * data[1] / 256;
    writeScratchFile("NUMLIST.LST", rest.substr(0, cut));
    writeScratchFile("PAIRSCAN.LST", rest.substr(cut));
  }

  Outcome expected = runSearch(entryCount, true);
  Outcome actual = runSearch(entryCount, false);
  FUZZ_CHECK(expected.failure.has_value() == actual.failure.has_value());
  if (expected.failure) {
    FUZZ_CHECK(expected.failure->number == actual.failure->number);
    FUZZ_CHECK(expected.failure->site == actual.failure->site);
  }
  FUZZ_CHECK(expected.entriesChecked == actual.entriesChecked);
  FUZZ_CHECK(expected.pairsFound == actual.pairsFound);
  FUZZ_CHECK(expected.report == actual.report);
  FUZZ_CHECK(expected.screen.cells == actual.screen.cells);
  FUZZ_CHECK(expected.screen.row == actual.screen.row &&
             expected.screen.column == actual.screen.column);
  FUZZ_CHECK(expected.phoneList == actual.phoneList && expected.checkCopy == actual.checkCopy);
  // The search holds the report open from its first block to its end, where the loops as
  // written open it for each block: a failure between blocks leaves it open, holding nothing
  // back from the file.
  FUZZ_CHECK(expected.report6 == actual.report6 ||
             (actual.failure && expected.report6 == ChannelMode::Free &&
              actual.report6 == ChannelMode::Appending));
  FUZZ_CHECK(actual.reportPending == 0);
  return 0;
}
