#include "textout/read_items.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/host_errors.h"
#include "platform/host_fs.h"
#include "textout/channels.h"
#include "textout/run_failure.h"
#include "textout/text_bytes.h"
#include "textout/text_io.h"

// Read items, and under them the reading side of a text channel: the refill and the
// end of the file, which is its physical end or its first byte 0x1A.

namespace {

constexpr int kEnd = -1;
constexpr std::uint8_t kEndOfFileMark = 0x1A;

FileChannel& readingChannel(TextIo& io, int channel) {
  if (channel < kFirstChannel || channel > kLastChannel) [[unlikely]]
    raiseFailure(52, io.site);
  FileChannel& open = io.channels[channel];
  switch (open.mode) {
    case ChannelMode::Reading:
      return open;
    case ChannelMode::Free:
      raiseFailure(52, io.site);
    case ChannelMode::Binary:
      raiseFailure(54, io.site);
    case ChannelMode::Writing:
    case ChannelMode::Appending:
      break;
  }
  raiseFailure(62, io.site);
}

// A buffer that came back short held the last bytes before the end, so the file is not asked
// again. A failed read leaves the buffer as it was, and the next read tries again.
[[gnu::noinline]] int refill(TextIo& io, FileChannel& open) {
  if (open.readAhead.size() < kReadAheadSize) open.readAhead.resize(kReadAheadSize);
  if (open.endFlag || (open.used < kReadAheadSize && open.filePosition > 0)) {
    open.endFlag = true;
    return kEnd;
  }
  // A list of any length may be read in one item: a signal must not wait for its end.
  checkSignals(io);
  std::size_t got = 0;
  int error = hostReadAt(io.host.faults, open.fd, open.filePosition, open.readAhead.data(),
                         kReadAheadSize, got);
  if (error != 0) raiseFailure(failureForHostError(HostStep::Read, error), io.site);
  if (got > kReadAheadSize) got = kReadAheadSize;
  open.filePosition += static_cast<std::int64_t>(got);
  if (const void* mark = std::memchr(open.readAhead.data(), kEndOfFileMark, got)) {
    got = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - open.readAhead.data());
  }
  open.used = got;
  open.readPosition = 0;
  if (got == 0) {
    open.endFlag = true;
    return kEnd;
  }
  return open.readAhead[open.readPosition++];
}

inline int nextByte(TextIo& io, FileChannel& open) {
  if (open.readPosition < open.used) [[likely]]
    return open.readAhead[open.readPosition++];
  return refill(io, open);
}

// Only a byte just read is ever given back, so it is still in the buffer.
inline void giveBack(FileChannel& open) {
  --open.readPosition;
}

int firstByteAfterSpaces(TextIo& io, FileChannel& open) {
  int byte = nextByte(io, open);
  while (byte == ' ')
    byte = nextByte(io, open);
  return byte;
}

// After a CR: its LF goes with it.
void finishAfterCr(TextIo& io, FileChannel& open) {
  int byte = nextByte(io, open);
  if (byte != '\n' && byte != kEnd) giveBack(open);
}

// After a closing quote or a terminating space.
void finishAfterItem(TextIo& io, FileChannel& open) {
  int byte = firstByteAfterSpaces(io, open);
  if (byte == ',' || byte == kEnd) return;
  if (byte == '\r') {
    finishAfterCr(io, open);
    return;
  }
  giveBack(open);
}

void collectQuoted(TextIo& io, FileChannel& open, std::string& bytes) {
  for (;;) {
    int byte = nextByte(io, open);
    if (byte == kEnd) return;
    if (byte == '"') break;
    if (byte != 0) bytes.push_back(static_cast<char>(byte));
  }
  finishAfterItem(io, open);
}

// Bytes that an unquoted item collects as they stand; the others end or change the item.
struct PlainBytes {
  std::array<bool, 256> text{};
  std::array<bool, 256> integer{};
};

constexpr PlainBytes plainBytes() {
  PlainBytes plain;
  for (int byte = 0; byte < 256; ++byte) {
    const bool special = byte == ',' || byte == '\r' || byte == '\n' || byte == 0;
    plain.text[byte] = !special;
    plain.integer[byte] = !special && byte != ' ';
  }
  return plain;
}

constexpr PlainBytes kPlainBytes = plainBytes();

// From the item's first byte on. An integer item also ends at a space and keeps its LFs.
void collectUnquoted(TextIo& io, FileChannel& open, int byte, bool integer, std::string& bytes) {
  const std::array<bool, 256>& plain = integer ? kPlainBytes.integer : kPlainBytes.text;
  bool afterLf = false;
  for (;; byte = nextByte(io, open)) {
    switch (byte) {
      case kEnd:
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
    // The byte and the plain bytes behind it in the buffer go in at once.
    const std::uint8_t* from = open.readAhead.data() + open.readPosition - 1;
    const std::uint8_t* to = from + 1;
    const std::uint8_t* end = open.readAhead.data() + open.used;
    while (to < end && plain[*to])
      ++to;
    bytes.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
    open.readPosition = static_cast<std::size_t>(to - open.readAhead.data());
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
void checkTypeMark(TextIo& io, char mark, bool whole, double value) {
  if (mark == '%' && !(whole && value >= -32768.0 && value <= 32767.0)) raiseFailure(13, io.site);
  if (mark == '&' && !(whole && value >= -2147483648.0 && value <= 2147483647.0)) {
    raiseFailure(13, io.site);
  }
}

std::int32_t convertPattern(TextIo& io, const std::string& number) {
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
  if (at < number.size()) checkTypeMark(io, number[at], !tooWide, tooWide ? 1e10 : value);
  if (tooWide) raiseFailure(6, io.site);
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
std::int32_t convertDecimal(TextIo& io, const std::string& number) {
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
    checkTypeMark(io, mark, true, 0.0);
    return 0;
  }
  // The decimal order of the value: it lies in [10^(order-1), 10^order).
  const std::int64_t order = static_cast<std::int64_t>(significant.size()) + scale;
  if (order > 10) {
    checkTypeMark(io, mark, false, 0.0);
    raiseFailure(6, io.site);
  }
  if (order < -300) {
    checkTypeMark(io, mark, false, 0.0);
    return 0;
  }
  significant.push_back('e');
  significant += std::to_string(scale);
  double value = 0.0;
  std::from_chars(significant.data(), significant.data() + significant.size(), value);
  if (negative) value = -value;
  checkTypeMark(io, mark, std::trunc(value) == value, value);
  const double rounded = roundHalfEven(value);
  if (rounded < -2147483648.0 || rounded > 2147483647.0) raiseFailure(6, io.site);
  return static_cast<std::int32_t>(rounded);
}

std::int32_t convertInteger(TextIo& io, const std::string& bytes) {
  std::size_t first = 0;
  while (first < bytes.size() &&
         (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\n')) {
    ++first;
  }
  // The common item: plain digits that cannot overflow.
  {
    std::size_t at = first;
    bool negative = false;
    if (at < bytes.size() && (bytes[at] == '-' || bytes[at] == '+')) negative = bytes[at++] == '-';
    const std::size_t digits = bytes.size() - at;
    if (digits >= 1 && digits <= 9) {
      std::int32_t value = 0;
      for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
        value = value * 10 + (bytes[at] - '0');
      }
      if (at == bytes.size()) return negative ? -value : value;
    }
  }
  // TAB, LF and CR inside the number do not count.
  std::string number;
  number.reserve(bytes.size() - first);
  for (std::size_t at = first; at < bytes.size(); ++at) {
    if (bytes[at] != '\t' && bytes[at] != '\n' && bytes[at] != '\r') number.push_back(bytes[at]);
  }
  if (!number.empty() && number[0] == '&') return convertPattern(io, number);
  return convertDecimal(io, number);
}

// The usual items, wholly in the buffer: plain bytes up to a comma, and plain digits up
// to a comma or a line end. Anything else is left to the general path, from the same place.
// A text comes back as a view of the buffer; a null view when the item is not that simple.
std::string_view takePlainText(FileChannel& open) {
  const std::uint8_t* data = open.readAhead.data();
  const std::size_t end = open.used;
  std::size_t at = open.readPosition;
  while (at < end && data[at] == ' ')
    ++at;
  if (at == end || data[at] == '"' || data[at] == '\t' || !kPlainBytes.text[data[at]]) return {};
  const std::size_t stop = at + text_bytes::firstItemBreak(std::string_view(
                                    reinterpret_cast<const char*>(data + at), end - at));
  if (stop == end || data[stop] != ',') return {};
  std::size_t last = stop;
  while (data[last - 1] == ' ')
    --last;
  open.readPosition = stop + 1;
  return std::string_view(reinterpret_cast<const char*>(data + at), last - at);
}

bool takePlainInteger(FileChannel& open, std::int32_t& value) {
  constexpr std::size_t kSafeDigits = 9;
  const std::uint8_t* data = open.readAhead.data();
  const std::size_t end = open.used;
  std::size_t at = open.readPosition;
  while (at < end && data[at] == ' ')
    ++at;
  const bool negative = at < end && data[at] == '-';
  if (negative) ++at;
  const std::size_t digits = at;
  std::int32_t number = 0;
  while (at < end && at - digits < kSafeDigits && data[at] >= '0' && data[at] <= '9')
    number = number * 10 + (data[at++] - '0');
  if (at == digits || at == end) return false;
  if (data[at] == ' ') {
    while (at < end && data[at] == ' ')
      ++at;
    if (at == end) return false;
  }
  if (data[at] == ',') {
    open.readPosition = at + 1;
  } else if (data[at] == '\r' && at + 1 < end) {
    open.readPosition = at + (data[at + 1] == '\n' ? 2 : 1);
  } else {
    return false;
  }
  value = negative ? -number : number;
  return true;
}

}  // namespace

std::string readTextItem(TextIo& io, int channel) {
  FileChannel& open = readingChannel(io, channel);
  if (std::string_view plain = takePlainText(open); plain.data() != nullptr) {
    return std::string(plain);
  }
  int byte = firstByteAfterSpaces(io, open);
  std::string bytes;
  if (byte == kEnd) raiseFailure(62, io.site);
  if (byte == '"') {
    collectQuoted(io, open, bytes);
  } else {
    collectUnquoted(io, open, byte, false, bytes);
  }
  convertText(bytes);
  return bytes;
}

std::int32_t readIntegerItem(TextIo& io, int channel) {
  FileChannel& open = readingChannel(io, channel);
  if (std::int32_t value = 0; takePlainInteger(open, value)) return value;
  int byte = firstByteAfterSpaces(io, open);
  if (byte == kEnd) raiseFailure(62, io.site);
  std::string bytes;
  collectUnquoted(io, open, byte, true, bytes);
  return convertInteger(io, bytes);
}
