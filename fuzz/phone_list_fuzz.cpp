// Any bytes as the phone list and its check copy, with any entry count: the search must
// give exactly the report, counts, screen and failure of the loops as written.
#include <cstdint>
#include <optional>
#include <string>

#include "detect/search.h"
#include "detect/search_reference.h"
#include "fuzz_support.h"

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory();
  return 0;
}

// Byte 0: the entry count. Byte 1: odd, both lists the same bytes; even, the rest is cut
// in two at the fraction byte 1 / 256 of its length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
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
