#include "detect/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "textio/print.h"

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

std::span<const std::uint8_t> bytesOf(const std::string& field) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(field.data()),
                                       field.size());
}

// The line of a field as the print items write it: the listed phone with NextZone, a comma
// with Stay, the number with NewLine.
std::string printedLine(const std::string& field, std::int32_t number) {
  ItemLine line;
  lineText(line, listedPhone(bytesOf(field)), ItemEnd::NextZone);
  lineText(line, ",", ItemEnd::Stay);
  lineInteger(line, number, ItemEnd::NewLine);
  return std::string(line.text());
}

// Fields of every count of leading spaces and of the bytes that listing, the column or
// reading back treat apart; and fields cut short by the end of the file.
std::vector<std::string> fieldsToList() {
  std::vector<std::string> fields = {" 555-123-4567",
                                     "555-123-4567X",
                                     std::string(13, ' '),
                                     "555-0100     ",
                                     "555,0100     ",
                                     "\"5550100     ",
                                     "5\"5          ",
                                     std::string("555\0\0\0\0", 7),
                                     "\t555        ",
                                     "555\x1a"
                                     "0100    ",
                                     "555\r0100     ",
                                     "\x80\xff\x01\x1b abc ",
                                     "  12",
                                     "",
                                     "            7",
                                     " 2345678901234"};
  static constexpr char kBytes[] =
      " ,\"\r\n\t\x1a\x01\x7f\x80\xff"
      "05-a";
  std::mt19937 random(3);
  for (int n = 0; n < 3000; ++n) {
    std::string field(13, ' ');
    const std::size_t spaces = random() % 14;
    for (std::size_t at = spaces; at < field.size(); ++at) {
      field[at] = random() % 3 == 0 ? kBytes[random() % (sizeof kBytes - 1)]
                                    : static_cast<char>('0' + random() % 10);
    }
    if (random() % 20 == 0) field.resize(random() % 13);
    fields.push_back(field);
  }
  return fields;
}

TEST(PhoneListLine, IsTheLineThePrintItemsWrite) {
  std::size_t plain = 0;
  for (const std::string& field : fieldsToList()) {
    for (const std::int32_t number : {1, 42, 8388607, 2147483647}) {
      PhoneListLine line;
      formListLine(line, bytesOf(field), countItem(number));
      EXPECT_EQ(line.text(), printedLine(field, number)) << "\"" << field << "\", " << number;
      EXPECT_EQ(line.numberItem(), integerItemText(number)) << "\"" << field << "\"";
      PhoneListLine fast;
      if (formPlainListLine(fast, bytesOf(field), countItem(number))) {
        ++plain;
        EXPECT_EQ(fast.text(), line.text());
      }
    }
  }
  // The usual fields take the fast way, or the comparison tests only the general one.
  PhoneListLine line;
  EXPECT_TRUE(formPlainListLine(line, bytesOf(" 555-123-4567"), countItem(1)));
  EXPECT_TRUE(formPlainListLine(line, bytesOf(std::string(13, ' ')), countItem(1)));
  EXPECT_FALSE(formPlainListLine(line, bytesOf("555,0100     "), countItem(1)));
  EXPECT_GT(plain, 1000u);
}

}  // namespace
