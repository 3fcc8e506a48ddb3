// Any bytes as a text file on two channels, read as text and integer items until a read
// fails: by the usual items' parsers on one, byte by byte on the other, alike.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "textio/channels.h"
#include "textio/read_items.h"

namespace {
constexpr int kChannel = 3;
constexpr int kByBytesChannel = 4;

// One read on both channels: the usual items' parsers and the reads byte by byte give the
// same item, or fail alike. Returns the failure number, or 0.
int readBoth(TextIo& io, bool integer, std::size_t& collected) {
  int failures[2] = {0, 0};
  std::string texts[2];
  std::int32_t numbers[2] = {0, 0};
  for (int byBytes = 0; byBytes < 2; ++byBytes) {
    const int channel = byBytes ? kByBytesChannel : kChannel;
    try {
      if (integer) {
        numbers[byBytes] =
            byBytes ? readIntegerItemByBytes(io, channel) : readIntegerItem(io, channel);
      } else {
        texts[byBytes] = byBytes ? readTextItemByBytes(io, channel) : readTextItem(io, channel);
      }
    } catch (const RunFailure& failure) {
      failures[byBytes] = failureNumber(failure.number);
    }
  }
  FUZZ_CHECK(failures[0] == failures[1]);
  FUZZ_CHECK(texts[0] == texts[1]);
  FUZZ_CHECK(numbers[0] == numbers[1]);
  FUZZ_CHECK(texts[0].find('\0') == std::string::npos);
  collected += texts[0].size();
  return failures[0];
}
}  // namespace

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
  openForReading(io, kByBytesChannel, "ITEMS.TXT");
  // Every read that succeeds consumes at least one byte, so the file runs out in time.
  std::size_t collected = 0;
  for (std::size_t reads = 0;; ++reads) {
    FUZZ_CHECK(reads <= content.size());
    const int failure = readBoth(io, (kinds >> (reads % 8)) & 1, collected);
    FUZZ_CHECK(collected <= content.size());
    if (failure == 0) continue;
    FUZZ_CHECK(failure == 62 || failure == 6 || failure == 13);
    if (failure == 62) {
      // The end, once met, stays met.
      FUZZ_CHECK(readBoth(io, false, collected) == 62);
    }
    break;
  }
  closeAllChannelsQuietly(io);
  return 0;
}
