/*
 * Builds the expected text of phone lists and duplicate reports out of small pieces: zonePadding
 * and numberItem feed the line and block builders, which the list and entry builders repeat. The
 * functions share no state, and lines end in CR LF.
 */
#include "support/file_text.h"

#include <algorithm>

std::string zonePadding(std::string_view text) {
  int column = 0;
  for (unsigned char byte : text) {
    if (byte == '\r') {
      column = 0;
    } else if (byte >= 0x20) {
      column = (column + 1) % 256;
    }
  }
  // Gives 1 to 14 spaces, never none: 12 columns get 2, and 14 columns get 14 more.
  return std::string(static_cast<std::size_t>(14 - column % 14), ' ');
}

std::string numberItem(std::int64_t number) {
  return (number < 0 ? "-" : " ") + std::to_string(number < 0 ? -number : number) + " ";
}

std::string listLine(std::string_view phone, std::string_view item) {
  return std::string(phone) + zonePadding(phone) + "," + std::string(item) + "\r\n";
}

std::string listOf(const std::vector<std::string>& phones) {
  std::string list;
  for (std::size_t i = 0; i < phones.size(); ++i)
    list += listLine(phones[i], numberItem(static_cast<std::int64_t>(i) + 1));
  return list;
}

std::string pairBlock(std::string_view phone, std::int64_t outer, std::int64_t inner) {
  const std::string padded = std::string(phone) + zonePadding(phone);
  return std::string(kBlockHead) + padded + numberItem(outer) + "\r\n" + padded +
         numberItem(inner) + "\r\n\r\n";
}

std::string entryBlocks(std::string_view phone, std::int64_t outer, std::int64_t records) {
  std::string blocks;
  // With outer 1 of 3 records this pairs 1 with 2, then 1 with 3; the last record yields an empty
  // string.
  for (std::int64_t inner = outer + 1; inner <= records; ++inner)
    blocks += pairBlock(phone, outer, inner);
  return blocks;
}

std::string listedPhone(std::string_view field) {
  std::string padded(field.substr(0, 13));
  padded.resize(13, ' ');
  // A blank field finds no character, so the start becomes 13, where substr still returns an empty
  // string instead of throwing.
  const std::size_t start = std::min(padded.find_first_not_of(' '), padded.size());
  return padded.substr(start, 12);
}

std::vector<std::string> listedPhones(const std::vector<std::string>& fields) {
  std::vector<std::string> phones;
  for (const std::string& field : fields)
    phones.push_back(listedPhone(field));
  return phones;
}
