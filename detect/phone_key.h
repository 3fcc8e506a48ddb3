#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// What records are matched by: the key of a 13-byte telephone field. Two records with the
// same key share a number; an empty key is no number at all.

// A digits key can hold every byte of the field.
constexpr std::size_t kLongestPhoneKey = 13;
// Fewer digits than this are no telephone number.
constexpr std::size_t kFewestPhoneDigits = 7;

// The key's bytes, then NUL bytes to the end of two 8-byte words.
struct PhoneKey {
  std::array<char, 16> bytes{};
  std::uint8_t length = 0;
  std::string_view text() const { return std::string_view(bytes.data(), length); }
};

// The text the duplicate search compares for a record: the phone as the scan lists it
// (phoneForList of extractPhone), read back as the search reads the list, that is without
// its NUL and LF bytes, the tabs and spaces at its start and the spaces at its end. The
// run pairs two records exactly when their keys are equal.
PhoneKey phoneKey(std::span<const std::uint8_t> field);

// The digits 0 to 9 of the whole field, in order; empty when there are fewer than
// kFewestPhoneDigits of them.
PhoneKey phoneDigitsKey(std::span<const std::uint8_t> field);
