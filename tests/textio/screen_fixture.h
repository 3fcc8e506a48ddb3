#pragma once

#include <gtest/gtest.h>

#include <string>

#include "textio/run_failure.h"
#include "textio/screen.h"
#include "textio/text_io.h"

// A cleared screen model with no terminal behind it, or a redirected standard output
// whose bytes stay in the stream's buffer for the test to read.
class ScreenTest : public testing::Test {
 protected:
  TextIo io;

  void SetUp() override {
    io.site = Site{0x1234, 0x0042};
    clearScreen(io);
  }

  void redirect() { io.screen.redirected = true; }
  const std::string& streamBytes() const { return io.machine.streams.pending; }

  std::string rowText(int row) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column)
      text += static_cast<char>(cellAt(io.screen, row, column).character);
    return text;
  }
  void fillRow(int row, char character, std::uint8_t attribute = 0x07) {
    for (int column = 1; column <= kScreenColumns; ++column)
      cellAt(io.screen, row, column) = Cell{static_cast<std::uint8_t>(character), attribute};
  }
  void expectCursor(int row, int column) {
    EXPECT_EQ(io.screen.row, row);
    EXPECT_EQ(io.screen.column, column);
  }

  // The failure number an action raises at the current site, 0 when it raises none.
  template <typename Action>
  int failureOf(Action action) {
    try {
      action();
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.site, io.site);
      return failureNumber(failure.number);
    }
    return 0;
  }
};
