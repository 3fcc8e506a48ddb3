#include "textio/read_items.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "textio/channels.h"
#include "textio/run_failure.h"
#include "textio/text_io.h"

// Read items: the bytes of an item collected from a reading channel, then converted.

namespace {

// Why a read failed, as the line on standard error says it.
constexpr const char* kNoItem = "the file ends before the item";
constexpr const char* kTypeMarkUnmet = "the number does not fit its type mark";
constexpr const char* kOutOfRange = "the number is out of range";

int firstByteAfterSpaces(TextIo& io, FileChannel& open) {
  int byte = channelNextByte(io, open);
  while (byte == ' ')
    byte = channelNextByte(io, open);
  return byte;
}

// After a CR: its LF goes with it.
void finishAfterCr(TextIo& io, FileChannel& open) {
  int byte = channelNextByte(io, open);
  if (byte != '\n' && byte != kChannelEnd) channelGiveBack(open);
}

// After a closing quote or a terminating space.
void finishAfterItem(TextIo& io, FileChannel& open) {
  int byte = firstByteAfterSpaces(io, open);
  if (byte == ',' || byte == kChannelEnd) return;
  if (byte == '\r') {
    finishAfterCr(io, open);
    return;
  }
  channelGiveBack(open);
}

void collectQuoted(TextIo& io, FileChannel& open, std::string& bytes) {
  for (;;) {
    int byte = channelNextByte(io, open);
    if (byte == kChannelEnd) return;
    if (byte == '"') break;
    if (byte != 0) bytes.push_back(static_cast<char>(byte));
  }
  finishAfterItem(io, open);
}

// From the item's first byte on. An integer item also ends at a space and keeps its LFs.
void collectUnquoted(TextIo& io, FileChannel& open, int byte, bool integer, std::string& bytes) {
  bool afterLf = false;
  for (;; byte = channelNextByte(io, open)) {
    switch (byte) {
      case kChannelEnd:
      case ',':
        return;
      case '\r':
        if (!afterLf) {
          finishAfterCr(io, open);
          return;
        }
        afterLf = false;
        continue;
      case '\n':
        afterLf = true;
        if (integer) bytes.push_back('\n');
        continue;
      case 0:
        afterLf = false;
        continue;
      case ' ':
        if (integer) {
          finishAfterItem(io, open);
          return;
        }
        break;
      default:
        break;
    }
    afterLf = false;
    bytes.push_back(static_cast<char>(byte));
  }
}

void convertText(std::string& bytes) {
  std::size_t first = 0;
  while (first < bytes.size() &&
         (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\n')) {
    ++first;
  }
  if (first < bytes.size() && bytes[first] == '"') {
    std::size_t close = bytes.find('"', first + 1);
    if (close != std::string::npos) bytes.resize(close);
    bytes.erase(0, first + 1);
    return;
  }
  std::size_t last = bytes.size();
  while (last > first && bytes[last - 1] == ' ')
    --last;
  bytes.resize(last);
  if (first > 0) bytes.erase(0, first);
}

int digitValue(char byte, int base) {
  int value = 99;
  if (byte >= '0' && byte <= '9') {
    value = byte - '0';
  } else if (byte >= 'A' && byte <= 'F') {
    value = byte - 'A' + 10;
  } else if (byte >= 'a' && byte <= 'f') {
    value = byte - 'a' + 10;
  }
  return value < base ? value : -1;
}

// What follows a number: "%" and "&" demand a whole number in their range.
void checkTypeMark(TextIo& io, const FileChannel& open, char mark, bool whole, double value) {
  if (mark == '%' && !(whole && value >= -32768.0 && value <= 32767.0))
    raiseChannelFailure(io, open, Failure::TypeMismatch, "reading", kTypeMarkUnmet);
  if (mark == '&' && !(whole && value >= -2147483648.0 && value <= 2147483647.0)) {
    raiseChannelFailure(io, open, Failure::TypeMismatch, "reading", kTypeMarkUnmet);
  }
}

std::int32_t convertPattern(TextIo& io, const FileChannel& open, const std::string& number) {
  std::size_t at = 1;
  int base = 8;
  if (at < number.size() && (number[at] == 'H' || number[at] == 'h')) {
    base = 16;
    ++at;
  } else if (at < number.size() && (number[at] == 'O' || number[at] == 'o')) {
    ++at;
  }
  std::uint64_t pattern = 0;
  bool tooWide = false;
  for (int digit; at < number.size() && (digit = digitValue(number[at], base)) >= 0; ++at) {
    pattern = pattern * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (pattern > 0xFFFFFFFFu) {
      tooWide = true;
      pattern &= 0xFFFFFFFFu;
    }
  }
  const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
  if (at < number.size()) checkTypeMark(io, open, number[at], !tooWide, tooWide ? 1e10 : value);
  if (tooWide) raiseChannelFailure(io, open, Failure::Overflow, "reading", kOutOfRange);
  return value;
}

double roundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction > 0.5) return below + 1.0;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

// A decimal number: digits, a point, more digits, an exponent E or D. The value is taken as
// the nearest double, then rounded to a whole number, half to even.
std::int32_t convertDecimal(TextIo& io, const FileChannel& open, const std::string& number) {
  std::size_t at = 0;
  bool negative = false;
  if (at < number.size() && (number[at] == '+' || number[at] == '-')) {
    negative = number[at] == '-';
    ++at;
  }
  std::string significant;  // the digits without leading zeros
  std::int64_t scale = 0;   // value = significant x 10^scale
  bool anyDigit = false;
  for (; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
    anyDigit = true;
    if (!significant.empty() || number[at] != '0') significant.push_back(number[at]);
  }
  if (at < number.size() && number[at] == '.') {
    for (++at; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
      anyDigit = true;
      if (!significant.empty() || number[at] != '0') significant.push_back(number[at]);
      --scale;
    }
  }
  if (!anyDigit) return 0;
  if (at < number.size() &&
      (number[at] == 'E' || number[at] == 'e' || number[at] == 'D' || number[at] == 'd')) {
    ++at;
    bool negativeExponent = false;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) {
      negativeExponent = number[at] == '-';
      ++at;
    }
    std::int64_t exponent = 0;
    for (; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
      // Far beyond any double; held there so that a long exponent cannot wrap.
      if (exponent < 100000000) exponent = exponent * 10 + (number[at] - '0');
    }
    scale += negativeExponent ? -exponent : exponent;
  }
  const char mark = at < number.size() ? number[at] : '\0';

  while (!significant.empty() && significant.back() == '0') {
    significant.pop_back();
    ++scale;
  }
  if (significant.empty()) {
    checkTypeMark(io, open, mark, true, 0.0);
    return 0;
  }
  // The decimal order of the value: it lies in [10^(order-1), 10^order).
  const std::int64_t order = static_cast<std::int64_t>(significant.size()) + scale;
  if (order > 10) {
    checkTypeMark(io, open, mark, false, 0.0);
    raiseChannelFailure(io, open, Failure::Overflow, "reading", kOutOfRange);
  }
  if (order < -300) {
    checkTypeMark(io, open, mark, false, 0.0);
    return 0;
  }
  significant.push_back('e');
  significant += std::to_string(scale);
  double value = 0.0;
  std::from_chars(significant.data(), significant.data() + significant.size(), value);
  if (negative) value = -value;
  checkTypeMark(io, open, mark, std::trunc(value) == value, value);
  const double rounded = roundHalfEven(value);
  if (rounded < -2147483648.0 || rounded > 2147483647.0)
    raiseChannelFailure(io, open, Failure::Overflow, "reading", kOutOfRange);
  return static_cast<std::int32_t>(rounded);
}

std::int32_t convertInteger(TextIo& io, const FileChannel& open, const std::string& bytes) {
  std::size_t first = 0;
  while (first < bytes.size() &&
         (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\n')) {
    ++first;
  }
  // TAB, LF and CR inside the number do not count.
  std::string number;
  number.reserve(bytes.size() - first);
  for (std::size_t at = first; at < bytes.size(); ++at) {
    if (bytes[at] != '\t' && bytes[at] != '\n' && bytes[at] != '\r') number.push_back(bytes[at]);
  }
  if (!number.empty() && number[0] == '&') return convertPattern(io, open, number);
  return convertDecimal(io, open, number);
}

// The usual items, wholly in the buffer: plain bytes up to a comma, and plain digits up to a
// comma or a line end. They give what the general path gives, from the same place; anything
// else is left to it. Each returns how many bytes the item takes, or 0 when it is not that
// simple.
// The bytes that end or change an unquoted text item.
constexpr std::array<bool, 256> textBreaks() {
  std::array<bool, 256> breaks{};
  breaks[','] = breaks['\r'] = breaks['\n'] = breaks[0] = true;
  return breaks;
}

constexpr std::array<bool, 256> kTextBreaks = textBreaks();

// Where the first byte that ends or changes an unquoted text item lies in `unread` from
// `at` on, or its size: eight bytes at a time, since a list's texts run to 12 bytes and more.
std::size_t firstTextBreak(std::string_view unread, std::size_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    for (; at + 8 <= unread.size(); at += 8) {
      std::uint64_t word;
      std::memcpy(&word, unread.data() + at, 8);
      // A byte of each word that is zero where the byte is that break; bytes above the
      // lowest one found may be marked falsely, which the lowest one makes harmless.
      std::uint64_t found = 0;
      for (const std::uint64_t breakByte :
           {std::uint64_t{','}, std::uint64_t{'\r'}, std::uint64_t{'\n'}, std::uint64_t{0}}) {
        const std::uint64_t zeroWhereBreak = word ^ (breakByte * kOnes);
        found |= (zeroWhereBreak - kOnes) & ~zeroWhereBreak;
      }
      found &= kHighs;
      if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  while (at < unread.size() && !kTextBreaks[static_cast<std::uint8_t>(unread[at])])
    ++at;
  return at;
}

std::size_t takePlainText(std::string_view unread, std::string_view& text) {
  std::size_t at = 0;
  while (at < unread.size() && unread[at] == ' ')
    ++at;
  const std::size_t first = at;
  at = firstTextBreak(unread, at);
  if (at == first || at == unread.size() || unread[at] != ',') return 0;
  if (unread[first] == '"' || unread[first] == '\t') return 0;
  std::size_t last = at;
  while (unread[last - 1] == ' ')
    --last;
  text = unread.substr(first, last - first);
  return at + 1;
}

std::size_t takePlainInteger(std::string_view unread, std::int32_t& value) {
  constexpr std::size_t kSafeDigits = 9;
  std::size_t at = 0;
  while (at < unread.size() && unread[at] == ' ')
    ++at;
  const bool negative = at < unread.size() && unread[at] == '-';
  if (negative) ++at;
  const std::size_t digits = at;
  std::int32_t number = 0;
  while (at < unread.size() && at - digits < kSafeDigits && unread[at] >= '0' && unread[at] <= '9')
    number = number * 10 + (unread[at++] - '0');
  if (at == digits || at == unread.size()) return 0;
  while (at < unread.size() && unread[at] == ' ')
    ++at;
  if (at == unread.size()) return 0;
  std::size_t taken = 0;
  if (unread[at] == ',') {
    taken = at + 1;
  } else if (unread[at] == '\r' && at + 1 < unread.size()) {
    taken = at + (unread[at + 1] == '\n' ? 2 : 1);
  } else {
    return 0;
  }
  value = negative ? -number : number;
  return taken;
}

}  // namespace

std::string readTextItemByBytes(TextIo& io, int channel) {
  FileChannel& open = textSourceChannel(io, channel);
  int byte = firstByteAfterSpaces(io, open);
  if (byte == kChannelEnd) raiseChannelFailure(io, open, Failure::InputPastEnd, "reading", kNoItem);
  std::string bytes;
  if (byte == '"') {
    collectQuoted(io, open, bytes);
  } else {
    collectUnquoted(io, open, byte, false, bytes);
  }
  convertText(bytes);
  return bytes;
}

std::int32_t readIntegerItemByBytes(TextIo& io, int channel) {
  FileChannel& open = textSourceChannel(io, channel);
  int byte = firstByteAfterSpaces(io, open);
  if (byte == kChannelEnd) raiseChannelFailure(io, open, Failure::InputPastEnd, "reading", kNoItem);
  std::string bytes;
  collectUnquoted(io, open, byte, true, bytes);
  return convertInteger(io, open, bytes);
}

std::string readTextItem(TextIo& io, int channel) {
  std::string text;
  readTextItem(io, channel, text);
  return text;
}

void readTextItem(TextIo& io, int channel, std::string& text) {
  FileChannel& open = textSourceChannel(io, channel);
  std::string_view plain;
  if (std::size_t taken = takePlainText(channelUnread(open), plain)) {
    text.clear();
    text.append(plain);
    channelTake(open, taken);
    return;
  }
  text = readTextItemByBytes(io, channel);
}

std::string_view readTextAndIntegerItems(TextIo& io, int channel, std::string& scratch,
                                         std::int32_t& number) {
  FileChannel& open = textSourceChannel(io, channel);
  const std::string_view unread = channelUnread(open);
  std::string_view text;
  if (std::size_t textTaken = takePlainText(unread, text)) {
    if (std::size_t numberTaken = takePlainInteger(unread.substr(textTaken), number)) {
      channelTake(open, textTaken + numberTaken);
      return text;
    }
    // The number's read may fill the buffer again.
    scratch.assign(text);
    channelTake(open, textTaken);
  } else {
    readTextItem(io, channel, scratch);
  }
  number = readIntegerItem(io, channel);
  return scratch;
}

std::int32_t readIntegerItem(TextIo& io, int channel) {
  FileChannel& open = textSourceChannel(io, channel);
  std::int32_t value = 0;
  if (std::size_t taken = takePlainInteger(channelUnread(open), value)) {
    channelTake(open, taken);
    return value;
  }
  return readIntegerItemByBytes(io, channel);
}
