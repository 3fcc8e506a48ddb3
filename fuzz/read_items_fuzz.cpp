// Any bytes as a text file on a channel, read as text and integer items until a read fails.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "textout/channels.h"
#include "textout/read_items.h"

namespace {
constexpr int kChannel = 3;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory();
  return 0;
}

// The first byte picks the kinds of the items, one bit each (set: integer), repeating.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t kinds = data[0];
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  writeScratchFile("ITEMS.TXT", content);

  auto state = scratchRunState();
  TextIo& io = state->io;
  openForReading(io, kChannel, "ITEMS.TXT");
  // Every read that succeeds consumes at least one byte, so the file runs out in time.
  std::size_t reads = 0;
  std::size_t collected = 0;
  try {
    for (;; ++reads) {
      FUZZ_CHECK(reads <= content.size());
      if ((kinds >> (reads % 8)) & 1) {
        readIntegerItem(io, kChannel);
      } else {
        std::string text = readTextItem(io, kChannel);
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        collected += text.size();
        FUZZ_CHECK(collected <= content.size());
      }
    }
  } catch (const RunFailure& failure) {
    FUZZ_CHECK(failure.number == 62 || failure.number == 6 || failure.number == 13);
    if (failure.number == 62) {
      // The end, once met, stays met.
      try {
        readTextItem(io, kChannel);
        FUZZ_CHECK(!"a read after the end succeeded");
      } catch (const RunFailure& again) {
        FUZZ_CHECK(again.number == 62);
      }
    }
  }
  closeAllChannelsQuietly(io);
  return 0;
}
