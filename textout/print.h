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
constexpr TextSink fileSink(int channel) { return TextSink{channel}; }

void printText(TextIo& io, TextSink sink, std::string_view text, ItemEnd end);
void printInteger(TextIo& io, TextSink sink, std::int32_t value, ItemEnd end);
void printSingle(TextIo& io, TextSink sink, float value, ItemEnd end);

// Item texts: sign position, digits or number form, one space.
std::string integerItemText(std::int32_t value);
std::string singleItemText(float value);
