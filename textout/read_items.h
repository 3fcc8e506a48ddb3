#pragma once

#include <cstdint>
#include <string>

struct TextIo;

// Read items: a text or a 32-bit integer taken from a channel open for reading.
std::string readTextItem(TextIo& io, int channel);
std::int32_t readIntegerItem(TextIo& io, int channel);
