#pragma once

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

}  // namespace text_bytes
