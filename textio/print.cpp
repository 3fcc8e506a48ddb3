#include "textio/print.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "textio/channels.h"
#include "textio/screen.h"
#include "textio/text_io.h"

namespace {

constexpr int kZoneWidth = 14;
constexpr char kZoneSpaces[kZoneWidth + 1] = "              ";
constexpr int kShownDigits = 7;
constexpr int kLargestFixedExponent = 7;

// Magnitudes below this that are whole numbers print as plain digits.
constexpr float kPlainWholeLimit = 10000000.0f;

// The sign position in front of every number: a space, or "-" below zero.
char signPosition(bool negative) {
  return negative ? '-' : ' ';
}

std::string numberItem(bool negative, std::string_view form) {
  std::string text;
  text.reserve(form.size() + 2);
  text += signPosition(negative);
  text += form;
  text += ' ';
  return text;
}

// A whole number's item text, held on the stack: the counts print one per record.
struct WholeItemText {
  char bytes[12];  // the sign position, at most ten digits, the space
  std::size_t size = 0;

  explicit WholeItemText(std::int32_t value) {
    // The magnitude of -2147483648 fits only unsigned.
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    bytes[0] = signPosition(value < 0);
    char* end = std::to_chars(bytes + 1, bytes + sizeof bytes - 1, magnitude).ptr;
    *end++ = ' ';
    size = static_cast<std::size_t>(end - bytes);
  }
  std::string_view view() const { return std::string_view(bytes, size); }
};

bool printsAsWhole(float value) {
  // Below the limit a value is whole exactly when cutting its fraction leaves it as it is.
  return std::fabs(value) < kPlainWholeLimit &&
         static_cast<float>(static_cast<std::int32_t>(value)) == value;
}

// Digits d1..dn (no trailing zeros) and e with value = d1..dn * 10^e; at most 7 digits.
struct ShownDigits {
  char digits[kShownDigits + 1] = {};
  int count = 0;
  int exponent = 0;
};

ShownDigits shownDigits(double magnitude) {
  // 16 significant digits, correctly rounded: d.ddddddddddddddde+XX.
  char text[40];
  std::snprintf(text, sizeof text, "%.15e", magnitude);
  char digits[16];
  digits[0] = text[0];
  for (int i = 1; i < 16; ++i)
    digits[i] = text[i + 1];
  int decimalExponent = std::atoi(text + 18);

  int count = 16;
  while (count > 1 && digits[count - 1] == '0')
    --count;
  int exponent = decimalExponent - 15 + (16 - count);

  std::uint32_t whole = 0;
  if (count > kShownDigits) {
    exponent += count - kShownDigits;
    for (int i = 0; i < kShownDigits; ++i)
      whole = whole * 10 + static_cast<std::uint32_t>(digits[i] - '0');
    // Only the 8th digit decides, always away from zero.
    if (digits[kShownDigits] >= '5') ++whole;
  } else {
    for (int i = 0; i < count; ++i)
      whole = whole * 10 + static_cast<std::uint32_t>(digits[i] - '0');
  }
  while (whole % 10 == 0) {
    whole /= 10;
    ++exponent;
  }

  ShownDigits shown;
  auto [end, error] = std::to_chars(shown.digits, shown.digits + kShownDigits, whole);
  (void)error;
  shown.count = static_cast<int>(end - shown.digits);
  shown.exponent = exponent;
  return shown;
}

std::string singleForm(float magnitude) {
  ShownDigits shown = shownDigits(static_cast<double>(magnitude));
  std::string_view digits(shown.digits, static_cast<std::size_t>(shown.count));
  int n = shown.count;
  int e = shown.exponent;
  std::string form;
  if (std::abs(e) > kLargestFixedExponent || n + e > kLargestFixedExponent) {
    form += digits[0];
    if (n > 1) {
      form += '.';
      form += digits.substr(1);
    }
    int power = e + n - 1;
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "E%c%02d", power < 0 ? '-' : '+',
                  std::abs(power));
    form += exponentText;
    return form;
  }
  int p = n + e;
  if (p >= n) {
    form += digits;
    form.append(static_cast<std::size_t>(e), '0');
  } else if (p > 0) {
    form += digits.substr(0, static_cast<std::size_t>(p));
    form += '.';
    form += digits.substr(static_cast<std::size_t>(p));
  } else {
    form += '.';
    form.append(static_cast<std::size_t>(-p), '0');
    form += digits;
  }
  return form;
}

// Print items on the screen: the fit rule, then the bytes, then the item end. `characters`:
// the text holds no byte below 32, as a number's item does not.
void printOnScreen(TextIo& io, std::string_view text, ItemEnd end, bool characters = false) {
  int column = screenOutputColumn(io);
  if (column > 0 && static_cast<long long>(text.size()) > kScreenColumns - column) {
    screenEndLine(io);
  }
  if (characters) {
    screenWriteCharacters(io, text);
  } else {
    screenWriteBytes(io, text);
  }
  switch (end) {
    case ItemEnd::NextZone: {
      column = screenOutputColumn(io);
      int spaces = kZoneWidth - column % kZoneWidth;
      if (column + spaces + kZoneWidth > kScreenColumns) {
        screenEndLine(io);
      } else {
        screenWriteBytes(io, std::string_view(kZoneSpaces, static_cast<std::size_t>(spaces)));
      }
      break;
    }
    case ItemEnd::Stay:
      break;
    case ItemEnd::NewLine:
      screenEndLine(io);
      break;
  }
}

// On a file channel the zones continue past any width.
std::size_t spacesToNextZone(std::uint8_t column) {
  return static_cast<std::size_t>(kZoneWidth - column % kZoneWidth);
}

// Print items on a file channel: no fit rule.
void printOnFile(TextIo& io, int channel, std::string_view text, ItemEnd end) {
  FileChannel& open = textSinkChannel(io, channel);
  channelPut(io, open, text);
  switch (end) {
    case ItemEnd::NextZone:
      channelPutSpaces(io, open, spacesToNextZone(channelColumn(open)));
      break;
    case ItemEnd::Stay:
      break;
    case ItemEnd::NewLine:
      channelPutLineEnd(io, open);
      break;
  }
}

void printItem(TextIo& io, TextSink sink, std::string_view text, ItemEnd end,
               bool characters = false) {
  if (sink.channel == kScreen.channel) {
    printOnScreen(io, text, end, characters);
  } else {
    printOnFile(io, sink.channel, text, end);
  }
}

void lineAppend(ItemLine& line, std::string_view bytes) {
  if (bytes.size() > ItemLine::kCapacity - line.size) throw std::length_error("item line");
  std::memcpy(line.bytes + line.size, bytes.data(), bytes.size());
  line.size += bytes.size();
}

}  // namespace

void clearLine(ItemLine& line) {
  line.size = 0;
  line.lastItemAt = 0;
  line.column = 0;
}

void lineText(ItemLine& line, std::string_view text, ItemEnd end) {
  line.lastItemAt = line.size;
  lineAppend(line, text);
  // A line end starts the column again whatever the text did to it.
  if (end != ItemEnd::NewLine) line.column = columnAfter(line.column, text);
  switch (end) {
    case ItemEnd::NextZone: {
      const std::size_t spaces = spacesToNextZone(line.column);
      lineAppend(line, std::string_view(kZoneSpaces, spaces));
      line.column = static_cast<std::uint8_t>(line.column + spaces);
      break;
    }
    case ItemEnd::Stay:
      break;
    case ItemEnd::NewLine:
      lineAppend(line, "\r\n");
      line.column = 0;
      break;
  }
}

void lineInteger(ItemLine& line, std::int32_t value, ItemEnd end) {
  lineText(line, WholeItemText(value).view(), end);
}

std::string integerItemText(std::int32_t value) {
  return std::string(WholeItemText(value).view());
}

CountItem countItem(std::int32_t value) {
  CountItem count;
  const WholeItemText item(value);
  std::memcpy(count.bytes, item.bytes, item.size);
  count.size = item.size;
  count.value = value;
  return count;
}

void countUp(CountItem& count) {
  // A count that would pass the largest 32-bit number stays there.
  if (count.value == std::numeric_limits<std::int32_t>::max()) return;
  ++count.value;
  std::size_t at = count.size - 2;  // the last digit, right before the item's space
  while (count.bytes[at] == '9') {
    count.bytes[at] = '0';
    if (at == 1) {
      // Only nines: a 1 goes in front of as many zeros.
      std::memmove(count.bytes + 2, count.bytes + 1, count.size - 1);
      count.bytes[1] = '1';
      ++count.size;
      return;
    }
    --at;
  }
  ++count.bytes[at];
}

std::string singleItemText(float value) {
  // Negative zero shows as zero.
  if (value == 0.0f) return " 0 ";
  bool negative = std::signbit(value);
  float magnitude = std::fabs(value);
  if (std::isnan(magnitude)) return numberItem(negative, "NaN");
  if (std::isinf(magnitude)) return numberItem(negative, "INF");
  if (printsAsWhole(value)) return integerItemText(static_cast<std::int32_t>(value));
  return numberItem(negative, singleForm(magnitude));
}

void printText(TextIo& io, TextSink sink, std::string_view text, ItemEnd end) {
  printItem(io, sink, text, end);
}

void printInteger(TextIo& io, TextSink sink, std::int32_t value, ItemEnd end) {
  printItem(io, sink, WholeItemText(value).view(), end);
}

void printCount(TextIo& io, TextSink sink, const CountItem& count, ItemEnd end) {
  printItem(io, sink, count.text(), end, true);
}

void printSingleCount(TextIo& io, TextSink sink, float value, const CountItem& count, ItemEnd end) {
  if (static_cast<float>(count.value) == value && printsAsWhole(value)) {
    printItem(io, sink, count.text(), end, true);
  } else {
    printSingle(io, sink, value, end);
  }
}

void printSingle(TextIo& io, TextSink sink, float value, ItemEnd end) {
  if (printsAsWhole(value)) {
    printItem(io, sink, WholeItemText(static_cast<std::int32_t>(value)).view(), end);
  } else {
    printItem(io, sink, singleItemText(value), end);
  }
}
