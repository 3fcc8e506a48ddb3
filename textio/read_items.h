#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TextIo;

// Read items: a text or a 32-bit integer taken from a channel open for reading.
std::string readTextItem(TextIo& io, int channel);
// The same into `text`, whose storage is used again: for reads of millions of items.
void readTextItem(TextIo& io, int channel, std::string& text);
std::int32_t readIntegerItem(TextIo& io, int channel);
// A text item and then an integer item from the same channel, as those two reads take them:
// an entry of a list whose lines hold a text and a number. The text is a view of the
// channel's buffer or of `scratch`, and holds until the channel is read again.
std::string_view readTextAndIntegerItems(TextIo& io, int channel, std::string& scratch,
                                         std::int32_t& number);

// The same reads byte by byte, without the parsers that take a usual item whole from the
// buffer: what those parsers are held to.
std::string readTextItemByBytes(TextIo& io, int channel);
std::int32_t readIntegerItemByBytes(TextIo& io, int channel);
