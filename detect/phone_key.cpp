#include "detect/phone_key.h"

#include "detect/scan.h"

// phoneForList and the read items in one pass, without a string between them: the household
// view keys millions of fields. The tests hold it to writing the lists and reading them back.
PhoneKey phoneKey(std::span<const std::uint8_t> field) {
  PhoneKey key;
  bool leading = true;
  for (const char phoneByte : extractPhone(field)) {
    const char byte = listedPhoneByte(phoneByte, leading);
    if (byte == '\0' || byte == '\n') continue;
    if (key.length == 0 && (byte == ' ' || byte == '\t')) continue;
    key.bytes[key.length++] = byte;
  }
  while (key.length > 0 && key.bytes[key.length - 1] == ' ')
    --key.length;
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
