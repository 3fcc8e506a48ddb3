#pragma once

#include <cstdint>

// Eight bytes looked at together in one 64-bit word. A borrow may flag a byte above one that
// matches, never a word where none does: each test answers for the word as a whole.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

// Whether some byte of the word is below `limit` (1 to 128).
constexpr bool holdsByteBelow(std::uint64_t word, std::uint8_t limit) {
  return ((word - limit * kEveryByte) & ~word & (0x80 * kEveryByte)) != 0;
}

// Whether some byte of the word is `byte`.
constexpr bool holdsByte(std::uint64_t word, std::uint8_t byte) {
  return holdsByteBelow(word ^ (byte * kEveryByte), 1);
}
