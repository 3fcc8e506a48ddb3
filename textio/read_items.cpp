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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // Only a LF belongs to the CR; another byte starts the next item and goes back. At the end of
  // the file there is nothing to give back.
  int byte = channelNextByte(io, open);
  if (byte != '\n' && byte != kChannelEnd) channelGiveBack(open);
}

// After a closing quote or a terminating space.
void finishAfterItem(TextIo& io, FileChannel& open) {
  // At most one separator is consumed: after "ab" ,x the next item starts at x, and after "ab" x
  // the x is given back to start it.
  int byte = firstByteAfterSpaces(io, open);
  if (byte == ',' || byte == kChannelEnd) return;
  if (byte == '\r') {
    finishAfterCr(io, open);
    return;
  }
  channelGiveBack(open);
}

// The opening quote is already consumed. Commas, CR and LF are data here, and NUL bytes are
// dropped. A file that ends before the closing quote ends the item without a failure.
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
  // Set while the byte before was a LF, which makes a following CR part of the item instead of its
  // end: 12 LF CR 34 and a comma read as 1234.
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

// Works in place. A quote can still come first here when a tab stood before it, because the reader
// looks for one only after spaces: a tab and then "ab"x gives ab. Without a closing quote the rest
// stays, trailing spaces included.
void convertText(std::string& bytes) {
  std::size_t first = 0;
  while (first < bytes.size() &&
         (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\n')) {
    ++first;
  }
  if (first < bytes.size() && bytes[first] == '"') {
    std::size_t close = bytes.find('"', first + 1);
    // The tail is cut before the front, since close is an index into the text as collected.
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
  // 99 lies above both bases, so a byte that is no digit fails the same test as a digit too large
  // for the base, such as 8 in octal.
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

// The number starts with '&': H selects base 16, O or nothing base 8. Digits run up to the first
// byte that is not one in that base, and with none the value is 0. The 32 bits are read as two's
// complement, so &HFFFFFFFF gives -1 but &HFFFF gives 65535.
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
    // Cutting back to 32 bits keeps the next multiplication within 64 bits, and tooWide remembers
    // the loss: &H100000000 leaves a pattern of 0 but still fails.
    if (pattern > 0xFFFFFFFFu) {
      tooWide = true;
      pattern &= 0xFFFFFFFFu;
    }
  }
  const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
  // The mark comes before the overflow: a number too wide raises TypeMismatch with % or & and
  // Overflow without.
  if (at < number.size()) checkTypeMark(io, open, number[at], !tooWide, tooWide ? 1e10 : value);
  if (tooWide) raiseChannelFailure(io, open, Failure::Overflow, "reading", kOutOfRange);
  return value;
}

// Splitting at the floor also works below zero: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3,
// which is odd, so it gives -2.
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
      // A leading zero is not stored here but still lowers scale: 0.05 becomes 5 with scale -2.
      if (!significant.empty() || number[at] != '0') significant.push_back(number[at]);
      --scale;
    }
  }
  // An empty item or a word has no digits and counts as 0, whatever follows.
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

  // 12.50 goes from 1250 with scale -2 to 125 with scale -1. An empty result means the number was
  // zero, whatever its exponent.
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
  // From order 11 on the value is at least 10^10, beyond 32 bits whatever its digits. Passing
  // false makes a % or & mark raise TypeMismatch first.
  if (order > 10) {
    checkTypeMark(io, open, mark, false, 0.0);
    raiseChannelFailure(io, open, Failure::Overflow, "reading", kOutOfRange);
  }
  // So small a value rounds to 0, and returning here keeps from_chars away from exponents below
  // the range of a double.
  if (order < -300) {
    checkTypeMark(io, open, mark, false, 0.0);
    return 0;
  }
  // The sign is held apart, so 12.5 goes to from_chars as 125e-1.
  significant.push_back('e');
  significant += std::to_string(scale);
  double value = 0.0;
  std::from_chars(significant.data(), significant.data() + significant.size(), value);
  if (negative) value = -value;
  // The mark is held against the value before rounding: 12.5% fails as not whole, while 12.5 alone
  // gives 12.
  checkTypeMark(io, open, mark, std::trunc(value) == value, value);
  const double rounded = roundHalfEven(value);
  // The range applies after rounding: 2147483647.4 passes, while 2147483647.5 rounds to 2147483648
  // and overflows.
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

#if defined(__SSE2__)
// Of 16 bytes, one bit each: those that end an unquoted text item, and the spaces.
struct SixteenBytes {
  unsigned breaks = 0, spaces = 0;
};

SixteenBytes classifySixteen(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i breaks = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
  return {static_cast<unsigned>(_mm_movemask_epi8(breaks)),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))))};
}
#endif

#if defined(__SSE2__)
// The text before the comma at `breakAt`, from the first to the last of the bytes `shown`
// marks (those that are not spaces); empty, at the comma, when there are none.
std::string_view shownText(const char* unread, unsigned breakAt, unsigned shown) {
  if (shown == 0) return std::string_view(unread + breakAt, 0);
  const unsigned first = static_cast<unsigned>(std::countr_zero(shown));
  const unsigned last = 32 - static_cast<unsigned>(std::countl_zero(shown));
  return std::string_view(unread + first, last - first);
}

// The value of the `count` digits (1 to 8) at `digits`, read as one word: the first digit in
// the lowest byte, shifted up so that the bytes below it read as leading zeros.
std::int32_t digitsValue(const char* digits, unsigned count) {
  std::uint64_t word;
  std::memcpy(&word, digits, 8);
  word <<= 8 * (8 - count);
  word = (word & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
  word = (word & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
  return static_cast<std::int32_t>((word & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32);
}
#endif

// A text item whose comma lies within the first 16 bytes, taken from their masks: a list's
// texts run to 12 bytes and their padding to the next zone. Returns 0 when it is not such
// an item, or is one the general path must take.
std::size_t takeShortText(const char* unread, std::size_t size, std::string_view& text) {
#if defined(__SSE2__)
  if (size < 16) return 0;
  const SixteenBytes masks = classifySixteen(unread);
  constexpr unsigned kNone = 1u << 16;
  const unsigned breakAt = static_cast<unsigned>(std::countr_zero(masks.breaks | kNone));
  if (breakAt == 16 || unread[breakAt] != ',') return 0;
  // The bytes before the comma that are not spaces: the text runs from the first to the last.
  const std::string_view shown = shownText(unread, breakAt, ~masks.spaces & ((1u << breakAt) - 1));
  if (!shown.empty() && (shown[0] == '"' || shown[0] == '\t')) return 0;
  text = shown;
  return breakAt + 1;
#else
  (void)unread;
  (void)size;
  (void)text;
  return 0;
#endif
}

std::size_t takePlainText(std::string_view unread, std::string_view& text) {
  if (std::size_t taken = takeShortText(unread.data(), unread.size(), text)) return taken;
  std::size_t at = 0;
  while (at < unread.size() && unread[at] == ' ')
    ++at;
  const std::size_t first = at;
  while (at < unread.size() && !kTextBreaks[static_cast<std::uint8_t>(unread[at])])
    ++at;
  if (at == first || at == unread.size() || unread[at] != ',') return 0;
  if (unread[first] == '"' || unread[first] == '\t') return 0;
  std::size_t last = at;
  while (unread[last - 1] == ' ')
    --last;
  text = unread.substr(first, last - first);
  return at + 1;
}

#if defined(__SSE2__)
// Of 16 bytes, one bit each: the digits.
unsigned digitsOfSixteen(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // Signed: the bytes from 0x80 up are below '0'.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)))));
}
#endif

// The number item of a list line, a space, 1 to 9 digits, a space and CR LF, taken from the
// mask of its first 16 bytes. Returns 0 when it is not in that form.
std::size_t takeLineNumber(const char* unread, std::size_t size, std::int32_t& value) {
#if defined(__SSE2__)
  if (size < 16 || unread[0] != ' ') return 0;
  const unsigned digits = static_cast<unsigned>(std::countr_one(digitsOfSixteen(unread) >> 1));
  constexpr unsigned kSafeDigits = 9;
  if (digits == 0 || digits > kSafeDigits) return 0;
  if (unread[digits + 1] != ' ' || unread[digits + 2] != '\r' || unread[digits + 3] != '\n') {
    return 0;
  }
  std::int32_t number = digitsValue(unread + 1, std::min(digits, 8u));
  if (digits == 9) number = number * 10 + (unread[9] - '0');
  value = number;
  return digits + 4;
#else
  (void)unread;
  (void)size;
  (void)value;
  return 0;
#endif
}

std::size_t takePlainInteger(std::string_view unread, std::int32_t& value) {
  if (std::size_t taken = takeLineNumber(unread.data(), unread.size(), value)) return taken;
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

// A whole line in the form the scan writes: a text of bytes from 0x20 up and no double quote,
// padded to its comma within the first 16 bytes, then the number item of a list line. Both
// from the masks of two loads; 0 when the line is not in that form, for the items' own reads.
std::size_t takeListLine(const char* unread, std::size_t size, std::string_view& text,
                         std::int32_t& value) {
#if defined(__SSE2__)
  if (size < 32) return 0;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unread));
  const auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))));
  const unsigned breakAt = static_cast<unsigned>(std::countr_zero(commas | (1u << 16)));
  if (breakAt == 16) return 0;
  const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i quotes = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const unsigned before = (1u << breakAt) - 1;
  if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(controls, quotes))) & before) != 0) {
    return 0;
  }
  const std::size_t numberTaken = takeLineNumber(unread + breakAt + 1, 16, value);
  if (numberTaken == 0) return 0;
  const auto spaces =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  text = shownText(unread, breakAt, ~spaces & before);
  return breakAt + 1 + numberTaken;
#else
  (void)unread;
  (void)size;
  (void)text;
  (void)value;
  return 0;
#endif
}

}  // namespace

std::string readTextItemByBytes(TextIo& io, int channel) {
  FileChannel& open = textSourceChannel(io, channel);
  int byte = firstByteAfterSpaces(io, open);
  // Spaces up to the end of the file are no item, whereas a comma straight away is an empty one
  // and gives an empty text.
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
    // plain is a view of the channel's unread bytes, so it is copied before channelTake moves past
    // them.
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
  if (std::size_t taken = takeListLine(unread.data(), unread.size(), text, number)) {
    channelTake(open, taken);
    return text;
  }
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
