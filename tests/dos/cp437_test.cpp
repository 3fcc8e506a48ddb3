/*
 * Pins down the UTF-8 reader and writer and the code page 437 look-ups. A table of byte sequences
 * drives readUtf8 alone; the writing test then passes what utf8Of makes back through readUtf8, so
 * a broken reader can fail both. The last test holds cp437Character and cp437CodeOf against
 * kCp437Glyphs, in both directions.
 */
#include "dos/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct ReadCase {
  const char* name;
  // A view built from a plain literal ends at the first zero byte, so a row with a NUL inside must
  // give its size.
  std::string_view bytes;
  Utf8Read::Status status;
  char32_t point;  // of a Character
  // The whole sequence for a Character, 1 for a failure however many bytes were good before it,
  // and 0 only for empty input.
  std::size_t length;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class Utf8Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Utf8Reading, TakesOneCharacterOrSaysWhyNot) {
  const ReadCase& c = GetParam();
  const Utf8Read read = readUtf8(c.bytes);
  EXPECT_EQ(read.status, c.status);
  EXPECT_EQ(read.length, c.length);
  // Rows that fail carry 0 as a filler, so their point is not compared.
  if (c.status == Utf8Read::Character) {
    EXPECT_EQ(static_cast<std::uint32_t>(read.point), static_cast<std::uint32_t>(c.point));
  }
}

// Worked row: C3 BC gives (0x03 << 6) | 0x3C = 0xFC. The refused rows sit just past a limit: E0 9F
// BF would be 0x7FF, which fits two bytes, and F4 90 80 80 would be 0x110000.
const ReadCase kReads[] = {
    {"Ascii", "az", Utf8Read::Character, 'a', 1},
    {"Nul", std::string_view("\0z", 2), Utf8Read::Character, 0, 1},
    {"TwoBytes", "\xc3\xbcz", Utf8Read::Character, 0xFC, 2},
    {"LowestTwoBytes", "\xc2\x80", Utf8Read::Character, 0x80, 2},
    {"HighestTwoBytes", "\xdf\xbf", Utf8Read::Character, 0x7FF, 2},
    {"ThreeBytes", "\xe2\x96\x88", Utf8Read::Character, 0x2588, 3},
    {"LowestThreeBytes", "\xe0\xa0\x80", Utf8Read::Character, 0x800, 3},
    {"BelowSurrogates", "\xed\x9f\xbf", Utf8Read::Character, 0xD7FF, 3},
    {"HighestThreeBytes", "\xef\xbf\xbf", Utf8Read::Character, 0xFFFF, 3},
    {"FourBytes", "\xf0\x9f\x98\x80", Utf8Read::Character, 0x1F600, 4},
    {"HighestCharacter", "\xf4\x8f\xbf\xbf", Utf8Read::Character, 0x10FFFF, 4},
    {"Continuation", "\x80", Utf8Read::NotUtf8, 0, 1},
    {"OverlongTwo", "\xc0\xaf", Utf8Read::NotUtf8, 0, 1},
    {"OverlongC1", "\xc1\xbf", Utf8Read::NotUtf8, 0, 1},
    {"OverlongThree", "\xe0\x9f\xbf", Utf8Read::NotUtf8, 0, 1},
    {"OverlongFour", "\xf0\x8f\xbf\xbf", Utf8Read::NotUtf8, 0, 1},
    {"Surrogate", "\xed\xa0\x80", Utf8Read::NotUtf8, 0, 1},
    {"AboveTheLast", "\xf4\x90\x80\x80", Utf8Read::NotUtf8, 0, 1},
    {"LeadF5", "\xf5\x80\x80\x80", Utf8Read::NotUtf8, 0, 1},
    {"LeadFF", "\xff", Utf8Read::NotUtf8, 0, 1},
    {"BrokenSecond", "\xc3z", Utf8Read::NotUtf8, 0, 1},
    {"BrokenThird", "\xe2\x96z", Utf8Read::NotUtf8, 0, 1},
    {"CutAfterLead", "\xc3", Utf8Read::CutShort, 0, 1},
    {"CutAfterTwo", "\xe2\x96", Utf8Read::CutShort, 0, 1},
    {"CutAfterThree", "\xf0\x9f\x98", Utf8Read::CutShort, 0, 1},
    // A byte that breaks the sequence decides before the end does.
    {"BrokenBeforeTheCut", "\xe0\x80", Utf8Read::NotUtf8, 0, 1},
    {"Nothing", "", Utf8Read::CutShort, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Reading, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // each name must be unique.
                           return std::string(info.param.name);
                         });

// What is written reads back as the same character, at every boundary of the encoding.
TEST(Utf8Writing, EveryLengthReadsBack) {
  struct Case {
    char32_t point;
    std::size_t length;
  } cases[] = {{0, 1},      {0x7F, 1},   {0x80, 2},    {0x7FF, 2},   {0x800, 3},
               {0xD7FF, 3}, {0xE000, 3}, {0xFFFF, 3},  {0x10000, 4}, {0x10FFFF, 4},
               {0xFC, 2},   {0x2588, 3}, {0x1F600, 4}, {0x00A0, 2}};
  for (const Case& c : cases) {
    const Utf8Bytes written = utf8Of(c.point);
    EXPECT_EQ(written.length, c.length) << std::hex << static_cast<std::uint32_t>(c.point);
    const Utf8Read read = readUtf8(written.text());
    EXPECT_EQ(read.status, Utf8Read::Character);
    EXPECT_EQ(read.length, c.length);
    EXPECT_EQ(static_cast<std::uint32_t>(read.point), static_cast<std::uint32_t>(c.point));
  }
  // Fixed bytes catch a mistake that writer and reader share, which the round trip would miss.
  EXPECT_EQ(utf8Of(0xFC).text(), "\xc3\xbc");
  EXPECT_EQ(utf8Of(0x2588).text(), "\xe2\x96\x88");
  EXPECT_EQ(utf8Of(0x1F600).text(), "\xf0\x9f\x98\x80");
}

// The screen's glyphs and the names' characters are one table but for the blanks: 0 and
// 255 are drawn blank, and 255 stands for the no-break space in names.
TEST(CodePage437Glyphs, NamesAndScreenDifferOnlyInTheBlanks) {
  // Stops before 0xFF, where the glyph is a space but the name character is U+00A0.
  for (int code = 0x80; code < 0xFF; ++code) {
    EXPECT_EQ(cp437Character(static_cast<std::uint8_t>(code)), kCp437Glyphs[code]) << code;
    // Holds only while no two of these codes share a glyph.
    EXPECT_EQ(cp437CodeOf(kCp437Glyphs[code]), code) << code;
  }
  EXPECT_EQ(kCp437Glyphs[0], U' ');
  EXPECT_EQ(kCp437Glyphs[0xFF], U' ');
  EXPECT_EQ(cp437CodeOf(0x00A0), 0xFF);
  // The glyphs of the control codes are not characters of names.
  EXPECT_EQ(cp437CodeOf(0x263A), -1);
  EXPECT_EQ(cp437CodeOf(0x20AC), -1);
}

}  // namespace
