#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// The bytes below 32, which take no column in a file and steer the screen.

// Whether some byte is below 32: eight bytes at a time, the usual item being a count or a
// phone.
inline bool holdsControlByte(std::string_view bytes) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL, kHighs = 0x8080808080808080ULL;
  auto below = [](std::uint64_t word) { return ((word - kSpaces) & ~word & kHighs) != 0; };
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    if (below(word)) return true;
  }
  if (at == bytes.size()) return false;
  if (bytes.size() >= 4) {
    // The bytes left in two words read from both ends, some of them looked at already.
    std::uint64_t first, last;
    if (bytes.size() >= 8) {
      std::memcpy(&first, bytes.data() + bytes.size() - 8, 8);
      last = first;
    } else {
      std::uint32_t low, high;
      std::memcpy(&low, bytes.data(), 4);
      std::memcpy(&high, bytes.data() + bytes.size() - 4, 4);
      first = low | kSpaces << 32;
      last = high | kSpaces << 32;
    }
    return below(first) || below(last);
  }
  for (; at < bytes.size(); ++at) {
    if (static_cast<std::uint8_t>(bytes[at]) < 32) return true;
  }
  return false;
}
