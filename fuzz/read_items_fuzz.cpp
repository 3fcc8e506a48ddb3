// Any bytes as a text file on three channels, read as text and integer items until a read
// fails: by the usual items' parsers on one, byte by byte on another, alike; and on the
// third a text and the integer after it in one read, where the reads pair up so.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "textio/channels.h"
#include "textio/read_items.h"

namespace {
constexpr int kChannel = 3;
constexpr int kByBytesChannel = 4;
constexpr int kPairedChannel = 5;

struct ReadResult {
  int failure = 0;
  std::string text;
  std::int32_t number = 0;
};

// One read on the first two channels: the usual items' parsers and the reads byte by byte
// give the same item, or fail alike.
ReadResult readBoth(TextIo& io, bool integer, std::size_t& collected) {
  ReadResult results[2];
  for (int byBytes = 0; byBytes < 2; ++byBytes) {
    const int channel = byBytes ? kByBytesChannel : kChannel;
    ReadResult& result = results[byBytes];
    try {
      if (integer) {
        result.number =
            byBytes ? readIntegerItemByBytes(io, channel) : readIntegerItem(io, channel);
      } else {
        result.text = byBytes ? readTextItemByBytes(io, channel) : readTextItem(io, channel);
      }
    } catch (const RunFailure& failure) {
      result.failure = failureNumber(failure.number);
    }
  }
  FUZZ_CHECK(results[0].failure == results[1].failure);
  FUZZ_CHECK(results[0].text == results[1].text);
  FUZZ_CHECK(results[0].number == results[1].number);
  FUZZ_CHECK(results[0].text.find('\0') == std::string::npos);
  collected += results[0].text.size();
  return results[0];
}

// The third channel's read of the same item alone, which keeps it in step with the others.
void checkSingle(TextIo& io, bool integer, const ReadResult& expected) {
  ReadResult single;
  try {
    if (integer) {
      single.number = readIntegerItem(io, kPairedChannel);
    } else {
      single.text = readTextItem(io, kPairedChannel);
    }
  } catch (const RunFailure& failure) {
    single.failure = failureNumber(failure.number);
  }
  FUZZ_CHECK(single.failure == expected.failure && single.text == expected.text &&
             single.number == expected.number);
}

// A text and the integer after it read as one on the third channel give the two reads'
// items, or the failure of the first of them that failed.
void checkPaired(TextIo& io, const ReadResult& text, const ReadResult& integer) {
  ReadResult paired;
  std::string scratch;
  try {
    paired.text = std::string(readTextAndIntegerItems(io, kPairedChannel, scratch, paired.number));
  } catch (const RunFailure& failure) {
    paired.failure = failureNumber(failure.number);
  }
  const ReadResult& failed = text.failure != 0 ? text : integer;
  FUZZ_CHECK(paired.failure == failed.failure);
  if (paired.failure == 0) {
    FUZZ_CHECK(paired.text == text.text);
    FUZZ_CHECK(paired.number == integer.number);
  }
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
  openForReading(io, kPairedChannel, "ITEMS.TXT");
  auto isInteger = [kinds](std::size_t read) { return ((kinds >> (read % 8)) & 1) != 0; };
  // Every read that succeeds consumes at least one byte, so the file runs out in time.
  std::size_t collected = 0;
  for (std::size_t reads = 0;; ++reads) {
    FUZZ_CHECK(reads <= content.size());
    const bool integer = isInteger(reads);
    ReadResult result = readBoth(io, integer, collected);
    if (!integer && isInteger(reads + 1)) {
      // A text and the integer after it: one read of both on the third channel.
      ReadResult number;
      if (result.failure == 0) {
        number = readBoth(io, true, collected);
        ++reads;
      }
      checkPaired(io, result, number);
      if (result.failure == 0) result = number;
    } else {
      checkSingle(io, integer, result);
    }
    FUZZ_CHECK(collected <= content.size());
    if (result.failure == 0) continue;
    FUZZ_CHECK(result.failure == 62 || result.failure == 6 || result.failure == 13);
    if (result.failure == 62) {
      // The end, once met, stays met.
      FUZZ_CHECK(readBoth(io, false, collected).failure == 62);
    }
    break;
  }
  closeAllChannelsQuietly(io);
  return 0;
}
