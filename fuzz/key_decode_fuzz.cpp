// Any terminal bytes through the key decoder: it always makes progress, never reads past
// what it is given, and gives the same keys however the bytes arrive.
#include <cstdint>
#include <span>
#include <vector>

#include "dos/keys.h"
#include "fuzz_support.h"

namespace {

struct Decoded {
  std::vector<PcKey> keys;
  std::vector<std::size_t> ends;  // where each key or skipped sequence ended
};

// Takes every whole key out of `pending`, keeping what needs more bytes.
void drain(std::vector<std::uint8_t>& pending, bool final, Decoded& decoded, std::size_t& offset) {
  while (!pending.empty()) {
    // A copy of exactly the bytes held, so that a read beyond them is caught.
    std::vector<std::uint8_t> bytes(pending);
    KeyDecode decode = decodeKey(std::span<const std::uint8_t>(bytes), final);
    FUZZ_CHECK(decode.consumed <= bytes.size());
    if (decode.status == KeyDecode::NeedMore) {
      FUZZ_CHECK(!final);
      return;
    }
    FUZZ_CHECK(decode.consumed > 0);
    if (decode.status == KeyDecode::Key) decoded.keys.push_back(decode.key);
    offset += decode.consumed;
    decoded.ends.push_back(offset);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(decode.consumed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    KeyDecode nothing = decodeKey(std::span<const std::uint8_t>(), true);
    FUZZ_CHECK(nothing.consumed == 0 && nothing.status != KeyDecode::Key);
  }
  // All at once, then the rest as final.
  Decoded batch;
  std::size_t batchOffset = 0;
  std::vector<std::uint8_t> pending(data, data + size);
  drain(pending, false, batch, batchOffset);
  drain(pending, true, batch, batchOffset);
  FUZZ_CHECK(batchOffset == size);

  // One byte at a time, then the rest as final.
  Decoded trickle;
  std::size_t trickleOffset = 0;
  pending.clear();
  for (std::size_t i = 0; i < size; ++i) {
    pending.push_back(data[i]);
    drain(pending, false, trickle, trickleOffset);
  }
  drain(pending, true, trickle, trickleOffset);
  FUZZ_CHECK(trickleOffset == size);
  FUZZ_CHECK(batch.keys == trickle.keys);
  FUZZ_CHECK(batch.ends == trickle.ends);
  return 0;
}
