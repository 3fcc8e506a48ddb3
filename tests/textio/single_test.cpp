#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "textio/print.h"

namespace {

struct SingleCase {
  float value;
  const char* item;
};

// The number forms of the item texts: sign position, form, one space.
const SingleCase kSingleCases[] = {
    {0.0f, " 0 "},
    {100.0f, " 100 "},
    {12.5f, " 12.5 "},
    {-2.5f, "-2.5 "},
    {0.5f, " .5 "},
    {-0.25f, "-.25 "},
    {2.0f / 3.0f, " .6666667 "},
    {1234567.0f, " 1234567 "},
    {12345678.0f, " 1.234568E+07 "},
    {10000000.0f, " 1E+07 "},
    {0.1234567f, " .1234567 "},
    {0.01234567f, " 1.234567E-02 "},
    {0.0000001f, " .0000001 "},
    {0.00000015f, " 1.5E-07 "},
    // An 8th digit of 5 rounds the magnitude up, never to the even neighbour.
    {1234566.5f, " 1234567 "},
    {-1234566.5f, "-1234567 "},
    {-0.0f, " 0 "},
    // Seven nines and an 8th digit of 5 or more carry into a new leading 1.
    {0.00999999977648258f, " .01 "},
    {9.99999975e-05f, " .0001 "},
    {9.99999994e-09f, " 1E-08 "},
    // Digits that 16-digit rounding leaves behind the 7th do not show.
    {0.1f, " .1 "},
    {1.0f / 3.0f, " .3333333 "},
    {123456.7f, " 123456.7 "},
    {9999999.0f, " 9999999 "},
    {-12345678.0f, "-1.234568E+07 "},
    {123456780.0f, " 1.234568E+08 "},
    {std::numeric_limits<float>::max(), " 3.402823E+38 "},
    {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
    {std::numeric_limits<float>::min(), " 1.175494E-38 "},
};

class SingleItemTextTest : public testing::TestWithParam<SingleCase> {};

TEST_P(SingleItemTextTest, GivesTheNumberForm) {
  EXPECT_EQ(singleItemText(GetParam().value), GetParam().item);
}

INSTANTIATE_TEST_SUITE_P(Forms, SingleItemTextTest, testing::ValuesIn(kSingleCases));

// Every whole number below ten million takes its plain digits, as the progress counts do.
TEST(SingleItemText, WholeNumbersBelowTenMillionAreTheirDigits) {
  for (std::int32_t whole :
       {1, 9, 10, 99, 1000, 65535, 65536, 999999, 1000000, 8388607, 8388608, 9999998, 9999999}) {
    EXPECT_EQ(singleItemText(static_cast<float>(whole)), integerItemText(whole)) << whole;
    EXPECT_EQ(singleItemText(static_cast<float>(-whole)), integerItemText(-whole)) << whole;
  }
}

struct IntegerCase {
  std::int32_t value;
  const char* item;
};

const IntegerCase kIntegerCases[] = {
    {0, " 0 "},
    {-7, "-7 "},
    {7, " 7 "},
    {12, " 12 "},
    {std::numeric_limits<std::int32_t>::max(), " 2147483647 "},
    {std::numeric_limits<std::int32_t>::min(), "-2147483648 "},
};

class IntegerItemTextTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerItemTextTest, GivesSignDigitsAndSpace) {
  EXPECT_EQ(integerItemText(GetParam().value), GetParam().item);
}

INSTANTIATE_TEST_SUITE_P(Values, IntegerItemTextTest, testing::ValuesIn(kIntegerCases));

// A count kept digit by digit is the item text of its number at every step, from 0 and from
// numbers just below a digit more, up to the largest.
TEST(CountItem, IsTheIntegerItemOfItsValue) {
  for (const std::int32_t from :
       {0, 9, 98, 999, 9999, 99999, 999999, 9999999, 99999990, 999999990, 2147483600}) {
    CountItem count = countItem(from);
    ASSERT_EQ(count.text(), integerItemText(from));
    const std::int32_t steps =
        from == 0 ? 1100000 : std::numeric_limits<std::int32_t>::max() - from;
    for (std::int32_t step = 0; step < std::min(steps, 1100000) && !HasFailure(); ++step) {
      countUp(count);
      EXPECT_EQ(count.value, from + step + 1);
      EXPECT_EQ(count.text(), integerItemText(count.value));
    }
  }
}

}  // namespace
