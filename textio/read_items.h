#pragma once

#include <cstdint>
#include <string>

struct TextIo;

// Read items: a text or a 32-bit integer taken from a channel open for reading.
std::string readTextItem(TextIo& io, int channel);
// The same into `text`, whose storage is used again: for reads of millions of items.
void readTextItem(TextIo& io, int channel, std::string& text);
std::int32_t readIntegerItem(TextIo& io, int channel);

// The same reads byte by byte, without the parsers that take a usual item whole from the
// buffer: what those parsers are held to.
std::string readTextItemByBytes(TextIo& io, int channel);
std::int32_t readIntegerItemByBytes(TextIo& io, int channel);
