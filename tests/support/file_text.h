#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text the run writes to its phone lists and its duplicate report, made here as the
// print items make it, for tests to compare files with.

constexpr std::string_view kBlockHead = "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n";

// The spaces that follow a text item with NextZone on a new line of a file: bytes below
// 32 other than CR do not move the column.
std::string zonePadding(std::string_view text);
// A number item: its sign (a space when not negative), its digits and a space.
std::string numberItem(std::int64_t number);
// A phone-list line: the text, spaces to the second print zone, a comma and the item.
std::string listLine(std::string_view phone, std::string_view item);
// The list of these phone texts, numbered from 1.
std::string listOf(const std::vector<std::string>& phones);
// A pair block of the report: the head, then the phone with each entry's number.
std::string pairBlock(std::string_view phone, std::int64_t outer, std::int64_t inner);
// The blocks of entry `outer` of records that all share `phone`: with each later entry up
// to `records`.
std::string entryBlocks(std::string_view phone, std::int64_t outer, std::int64_t records);

// The phone text the scan lists for a telephone field of digits, dashes and spaces (as
// userFileWithPhones writes it, padded to 13 bytes): without its leading spaces, cut to 12.
std::string listedPhone(std::string_view field);
std::vector<std::string> listedPhones(const std::vector<std::string>& fields);
