#include "detect/phone_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "detect/scan.h"

namespace {

// The bytes that listing a phone or reading it back changes, or that end its leading run.
constexpr std::array<bool, 256> changedBytes() {
  std::array<bool, 256> changed{};
  for (const char byte : {'\0', '\t', '\n', '\r', ',', '"', '\x1a'})
    changed[static_cast<std::uint8_t>(byte)] = true;
  return changed;
}

constexpr std::array<bool, 256> kChangedBytes = changedBytes();

// Byte `at` of the 16 bytes that two little-endian words hold.
std::uint8_t byteOf(std::uint64_t first, std::uint64_t second, unsigned at) {
  return static_cast<std::uint8_t>(at < 8 ? first >> (8 * at) : second >> (8 * (at - 8)));
}

std::uint64_t lowBytes(std::uint64_t word, unsigned count) {
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

// The key of a whole field whose phone holds no byte that listing or reading it back
// changes, which is nearly every field: the phone in two words, less its trailing spaces.
// False for any other field.
bool plainPhoneKey(std::span<const std::uint8_t> field, PhoneKey& key) {
  std::uint64_t first, second;
  unsigned length;
  if (!extractPhoneWords(field, first, second, length)) return false;
  bool changed = false;
  for (unsigned at = 0; at < length; ++at)
    changed |= kChangedBytes[byteOf(first, second, at)];
  if (changed) return false;
  while (length > 0 && byteOf(first, second, length - 1) == ' ')
    --length;
  first = lowBytes(first, length);
  second = length > 8 ? lowBytes(second, length - 8) : 0;
  std::memcpy(key.bytes.data(), &first, 8);
  std::memcpy(key.bytes.data() + 8, &second, 8);
  key.length = static_cast<std::uint8_t>(length);
  return true;
}

}  // namespace

// phoneForList and the read items in one pass, without a string between them: the household
// view keys millions of fields. The tests hold it to writing the lists and reading them back.
PhoneKey phoneKey(std::span<const std::uint8_t> field) {
  PhoneKey key;
  if (plainPhoneKey(field, key)) return key;
  bool leading = true;
  for (const char phoneByte : extractPhone(field)) {
    const char byte = listedPhoneByte(phoneByte, leading);
    if (byte == '\0' || byte == '\n') continue;
    if (key.length == 0 && (byte == ' ' || byte == '\t')) continue;
    key.bytes[key.length++] = byte;
  }
  while (key.length > 0 && key.bytes[key.length - 1] == ' ')
    key.bytes[--key.length] = '\0';
  return key;
}

PhoneKey phoneDigitsKey(std::span<const std::uint8_t> field) {
  PhoneKey key;
  for (std::size_t at = 0; at < field.size() && at < kLongestPhoneKey; ++at) {
    if (field[at] >= '0' && field[at] <= '9')
      key.bytes[key.length++] = static_cast<char>(field[at]);
  }
  if (key.length < kFewestPhoneDigits) key = PhoneKey{};
  return key;
}
