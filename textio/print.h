#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TextIo;

// Print items: a text, a 32-bit integer or a single-precision number written to the
// screen or to a file channel, followed by an ItemEnd.

enum class ItemEnd { NextZone, Stay, NewLine };

// The screen (channel 0) or a file channel open for writing or appending.
struct TextSink {
  int channel = 0;
};
constexpr TextSink kScreen{0};
constexpr TextSink fileSink(int channel) {
  return TextSink{channel};
}

void printText(TextIo& io, TextSink sink, std::string_view text, ItemEnd end);
void printInteger(TextIo& io, TextSink sink, std::int32_t value, ItemEnd end);
void printSingle(TextIo& io, TextSink sink, float value, ItemEnd end);

// Print items formatted once, for a line that goes to more than one file: printText of
// `text()` with ItemEnd::Stay puts on a file channel at the start of a line what the items
// themselves would have put there. The line is held in place: a run formats millions.
struct ItemLine {
  static constexpr std::size_t kCapacity = 64;
  char bytes[kCapacity];
  std::size_t size = 0;
  std::size_t lastItemAt = 0;  // where the last item's own bytes start
  std::uint8_t column = 0;     // the channel's column after the bytes
  std::string_view text() const { return std::string_view(bytes, size); }
};
void clearLine(ItemLine& line);
// An item that would take the line past its capacity is a caller's mistake: std::length_error.
void lineText(ItemLine& line, std::string_view text, ItemEnd end);
void lineInteger(ItemLine& line, std::int32_t value, ItemEnd end);

// Item texts: sign position, digits or number form, one space.
std::string integerItemText(std::int32_t value);

// The item text of a count that goes up one at a time, kept up to date digit by digit: the
// counts a run shows go to millions. Its text is integerItemText of its value.
struct CountItem {
  char bytes[16] = {' ', '0', ' '};  // the sign position, at most ten digits, the space
  std::size_t size = 3;
  std::int32_t value = 0;
  std::string_view text() const { return std::string_view(bytes, size); }
};
// The count of `value`, 0 or more.
CountItem countItem(std::int32_t value);
// The next count; from 2147483647 on it stays there.
void countUp(CountItem& count);
// printInteger of the count's value.
void printCount(TextIo& io, TextSink sink, const CountItem& count, ItemEnd end);
// printSingle of `value`, a whole number that `count` has kept since it was 0: its item
// text is the count's while it shows as plain digits.
void printSingleCount(TextIo& io, TextSink sink, float value, const CountItem& count, ItemEnd end);
std::string singleItemText(float value);
