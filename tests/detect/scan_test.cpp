#include "detect/scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string phoneOf(const std::string& field) {
  return std::string(extractPhone(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(field.data()), field.size())));
}

struct ExtractCase {
  std::string field;
  std::string phone;
};

TEST(ExtractPhone, LeadingSpacesGoAndTwelveBytesStay) {
  const ExtractCase cases[] = {
      {" 555-555-0100", "555-555-0100"},
      {std::string(13, ' '), ""},
      {std::string("555-0100\0\0\0\0\0", 13), std::string("555-0100\0\0\0\0", 12)},
      {"555-0100     ", "555-0100    "},
      {"1234567890123", "123456789012"},                 // no leading space: the 13th byte is lost
      {" 234567890123", "234567890123"},                 // one leading space: all 12 after it kept
      {"\t 55", "\t 55"},                                // a TAB stops the removal
      {std::string("\0 5", 3), std::string("\0 5", 3)},  // so does a NUL
      {"\x1a\xff\x80", "\x1a\xff\x80"},                  // every byte value is kept
      {"  12", "12"},                                    // a field cut short by the file's end
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(phoneOf(c.field), c.phone) << c.field;
}

TEST(PhoneForList, OnlyBytesThatBreakReadingBackBecomeSpaces) {
  const ExtractCase cases[] = {
      {"555-123-4567", "555-123-4567"},
      {std::string("55\0\t\n5", 6), std::string("55\0\t\n5", 6)},
      {"555,0100", "555 0100"},
      {"555\r0100", "555 0100"},
      {"555\x1a"
       "0100",
       "555 0100"},
      {"\"5550100", " 5550100"},
      {"\"\"5", "  5"},
      {",\"5", "  5"},
      {std::string("\0\t\"5", 4), std::string("\0\t 5", 4)},
      {"5\"5\"", "5\"5\""},  // a quote after the first other byte reads back as written
      {" \n\"x\"", " \n x\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(phoneForList(c.field), c.phone) << c.field;
}

}  // namespace
