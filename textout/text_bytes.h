#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

// Item texts a word at a time: they are short, and the bytes below 0x20 that the column and
// line rules care about are rare in them.
namespace text_bytes {

// Whether any byte of the word is below 0x20 (exact for the word as a whole).
constexpr bool anyControlByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  return ((word - kOnes * 0x20) & ~word & kOnes * 0x80) != 0;
}

inline std::uint64_t loadWord(const char* from) {
  std::uint64_t word;
  std::memcpy(&word, from, sizeof word);
  return word;
}

// Whether any byte of `bytes` is below 0x20.
inline bool anyControl(std::string_view bytes) {
  const char* from = bytes.data();
  const std::size_t size = bytes.size();
  if (size < sizeof(std::uint64_t)) {
    if (size >= sizeof(std::uint32_t)) {
      // Two halves that may overlap.
      std::uint32_t low;
      std::uint32_t high;
      std::memcpy(&low, from, sizeof low);
      std::memcpy(&high, from + size - sizeof high, sizeof high);
      return anyControlByte(static_cast<std::uint64_t>(high) << 32 | low);
    }
    bool control = false;
    for (std::size_t at = 0; at < size; ++at)
      control |= static_cast<std::uint8_t>(from[at]) < 0x20;
    return control;
  }
  for (std::size_t at = 0; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
    if (anyControlByte(loadWord(from + at))) return true;
  }
  return anyControlByte(loadWord(from + size - sizeof(std::uint64_t)));
}

// The bytes of the word that equal `byte` have their high bit set; the lowest such is exact
// (a false one can only follow a true one).
constexpr std::uint64_t bytesEqual(std::uint64_t word, std::uint8_t byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t differ = word ^ (kOnes * byte);
  return (differ - kOnes) & ~differ & kOnes * 0x80;
}

// Where in `bytes` the first comma, CR, LF or NUL is: the bytes a text item stops or
// changes at. bytes.size() when there is none.
inline std::size_t firstItemBreak(std::string_view bytes) {
  std::size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
      const std::uint64_t word = loadWord(bytes.data() + at);
      const std::uint64_t found = bytesEqual(word, ',') | bytesEqual(word, '\r') |
                                  bytesEqual(word, '\n') | bytesEqual(word, 0);
      if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  for (; at < bytes.size(); ++at) {
    const char byte = bytes[at];
    if (byte == ',' || byte == '\r' || byte == '\n' || byte == '\0') break;
  }
  return at;
}

}  // namespace text_bytes
