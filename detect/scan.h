#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/channels.h"
#include "textio/print.h"

struct RunState;
struct TextIo;

constexpr std::int64_t kUserRecordSize = 256;
constexpr std::int64_t kPhoneFieldOffset = 78;
constexpr std::size_t kPhoneFieldSize = 13;
// The bytes extractPhone keeps after the leading spaces.
constexpr unsigned kPhoneTextLength = 12;
// The column of the second print zone, where the comma of a usual list line falls.
constexpr std::size_t kZoneColumn = 14;

// The telephone text of a 13-byte field: leading spaces off, then at most 12 bytes.
std::string_view extractPhone(std::span<const std::uint8_t> field);

// extractPhone of a whole field as two little-endian words, the phone's bytes first and the
// field's bytes after them, and the phone's length. False for a field cut short, and where
// words are not little-endian.
bool extractPhoneWords(std::span<const std::uint8_t> field, std::uint64_t& first,
                       std::uint64_t& second, unsigned& length);

// The phone as the lists hold it: its comma, CR and 0x1A bytes, and every double quote
// before its first byte other than NUL, TAB, LF, space and double quote, become spaces,
// so that every line reads back as one text item and one number.
std::string phoneForList(std::string_view phone);

// The phone the lists hold for a record's telephone field (or as much of it as there is).
std::string listedPhone(std::span<const std::uint8_t> field);

// One byte of a phone as phoneForList writes it. `leading`, true at the phone's first byte,
// carries the double quote's rule on: a double quote is only special while nothing but
// spaces (the bytes made spaces here too), NUL, TAB, LF and double quotes comes before it.
inline char listedPhoneByte(char byte, bool& leading) {
  if (byte == ',' || byte == '\r' || byte == '\x1a') return ' ';
  if (byte == '"') return leading ? ' ' : byte;
  if (byte != '\0' && byte != '\t' && byte != '\n' && byte != ' ') leading = false;
  return byte;
}

// The records the scan takes from a user file of `length` bytes: whole records only, and no
// more than a 32-bit signed file length holds.
std::int64_t userRecordsInLength(std::int64_t length);

// The bytes of the line the scan writes to each list for a listed phone and its entry number:
// a byte below 0x20 takes no column, so each one adds a space of padding.
std::int64_t phoneListLineBytes(const std::string& phone, std::int32_t number);

// A phone-list line as the print items write it at the start of a line: the listed phone
// with NextZone, "," with Stay, the entry number with NewLine; and where the number's item
// lies in it, which the screen shows too.
struct PhoneListLine {
  char bytes[64];
  std::size_t size = 0;
  std::size_t numberAt = 0;
  std::string_view text() const { return std::string_view(bytes, size); }
  // Its bytes less the line end.
  std::string_view numberItem() const {
    return std::string_view(bytes + numberAt, size - 2 - numberAt);
  }
};

// The line of a record's telephone field (or as much of it as there is) and entry number.
void formListLine(PhoneListLine& line, std::span<const std::uint8_t> field,
                  const CountItem& number);
// The same for the usual field, whose phone is bytes from 0x20 up and holds no comma and no
// double quote: each byte a column, so the comma falls on the second zone. False, and the
// line left as it was, for any other field.
bool formPlainListLine(PhoneListLine& line, std::span<const std::uint8_t> field,
                       const CountItem& number);

// How an open makes the work file `name`, as its row of the table says: one that holds phone
// numbers (the lists and the report) with no permission bit that the user file open on
// channel 2 lacks, and its group (or no group bits), so that nobody reads the numbers there
// who may not read them in the user file.
NewFileAccess workFileAccess(const TextIo& io, std::string_view name);

// Opens the user file on channel 2, draws the progress frame, and writes one line per
// record to the phone list (channel 7) and its check copy (channel 5).
void scanUserRecords(RunState& state);
