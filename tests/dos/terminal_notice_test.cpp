/*
 * Checks that sizeNotice gives no text from 25 rows by 80 columns upwards, and otherwise a message
 * no wider than the terminal.
 */
#include <gtest/gtest.h>

#include <string>

#include "dos/terminal.h"

namespace {

struct NoticeCase {
  int rows;
  int columns;
  const char* notice;
};

TEST(SizeNotice, NamesBothSizesWhileEitherIsShortAndIsCutToTheWidth) {
  // Rows come first here but second in the text. The 49-character message fits 50 columns and
  // loses its closing space at 48.
  const NoticeCase cases[] = {
      {25, 80, ""},
      {60, 200, ""},
      {24, 80, " kelpair needs 80 x 25; this terminal is 80 x 24 "},
      {25, 79, " kelpair needs 80 x 25; this terminal is 79 x 25 "},
      {15, 60, " kelpair needs 80 x 25; this terminal is 60 x 15 "},
      {8, 132, " kelpair needs 80 x 25; this terminal is 132 x 8 "},
      {40, 50, " kelpair needs 80 x 25; this terminal is 50 x 40 "},
      {40, 48, " kelpair needs 80 x 25; this terminal is 48 x 40"},
      {10, 20, " kelpair needs 80 x "},
      {1, 1, " "},
  };
  for (const NoticeCase& c : cases) {
    EXPECT_EQ(sizeNotice(c.rows, c.columns), c.notice) << c.columns << " x " << c.rows;
  }
}

}  // namespace
