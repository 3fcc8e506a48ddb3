// Any telephone fields, under any of the view's rules: the JSON must be one valid document
// and the CSV valid RFC 4180, both in UTF-8, each holding every listed record's number and
// phone as code page 437 decodes them; the text must hold no control byte but its line ends.
//
// Input: byte 0 the rules (bit 0 the digits match, bit 1 blanks, bits 2-3 the smallest set
// less 2, bit 4 the first field's key left out), then the fields, 13 bytes each.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detect/phone_sets.h"
#include "dos/cp437.h"
#include "fuzz_support.h"
#include "run/groups.h"

namespace {

constexpr std::size_t kFieldSize = 13;
constexpr std::size_t kMostRecords = 512;

// The phone of a field as both formats hold it: less its trailing spaces and NULs, in UTF-8.
std::string decodedPhone(std::span<const std::uint8_t> field) {
  // Only the end is trimmed: "555 1212" and five spaces give length 8 with the inner space kept,
  // and a field of nothing but spaces and NULs gives an empty string.
  std::size_t length = field.size();
  while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == 0))
    --length;
  return utf8From437(std::string_view(reinterpret_cast<const char*>(field.data()), length));
}

bool validUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Read read = readUtf8(text.substr(at));
    if (read.status != Utf8Read::Character) return false;
    at += read.length;
  }
  return true;
}

// A strict JSON reader: it checks the grammar and hands back every string after the key
// "phone" and every number after the key "record", in order.
struct JsonReader {
  std::string_view text;
  // The next unread byte. It only moves forward: a failed take has skipped blanks alone, but a
  // false from string, number or value can leave it in the middle of a token, so the reading ends
  // there.
  std::size_t at = 0;
  std::vector<std::string> phones;
  std::vector<std::string> records;
  // The key whose value comes next, set by value() just before it calls itself for a member.
  std::string lastKey;

  void space() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
      ++at;
    }
  }
  bool take(char c) {
    space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Appends to `out` without clearing it, so callers pass an empty string. Bytes from 0x80 up are
  // copied as they stand; validUtf8 has checked the whole text before the reader starts.
  bool string(std::string& out) {
    space();
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size();) {
      const auto c = static_cast<unsigned char>(text[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        ++at;
        continue;
      }
      if (++at >= text.size()) return false;
      const char escape = text[at++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        // Four hex digits build the code point from the left: 001f gives 0, 0, 1, then 1 * 16 + 15
        // = 31, appended as UTF-8.
        case 'u': {
          if (at + 4 > text.size()) return false;
          unsigned point = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text[at++];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            point = point * 16 + static_cast<unsigned>(digit);
          }
          // The view escapes control characters alone, never a surrogate.
          if (point >= 0xD800 && point <= 0xDFFF) return false;
          out += utf8Of(point).text();
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // Whole numbers only. "0" passes and "01" does not; of "1.5" only the 1 is taken, and the point
  // left over fails in the caller.
  bool number(std::string& out) {
    space();
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    if (text[at] == '0' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9')
      return false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
      ++at;
    out = std::string(text.substr(start, at - start));
    return true;
  }
  // Recursive descent over one value, leaving `at` just past it. Whatever does not open an object,
  // an array or a string goes to number(), so true, false and null are refused.
  bool value() {
    space();
    if (at >= text.size()) return false;
    // Copied before anything nested is read, because the members of an inner object overwrite
    // lastKey.
    const std::string key = lastKey;
    if (text[at] == '{') {
      ++at;
      if (take('}')) return true;
      do {
        std::string name;
        if (!string(name) || !take(':')) return false;
        lastKey = name;
        if (!value()) return false;
      } while (take(','));
      return take('}');
    }
    if (text[at] == '[') {
      ++at;
      if (take(']')) return true;
      do {
        // Elements have no key of their own. Without this, strings directly inside an array under
        // "phone" would be collected as phones.
        lastKey.clear();
        if (!value()) return false;
      } while (take(','));
      return take(']');
    }
    if (text[at] == '"') {
      std::string out;
      if (!string(out)) return false;
      if (key == "phone") phones.push_back(out);
      return true;
    }
    std::string digits;
    if (!number(digits)) return false;
    if (key == "record") records.push_back(digits);
    return true;
  }
};

// An RFC 4180 reader: records of fields, each quoted with its quotes doubled or holding no
// quote, comma, CR or LF; every record ends with CR LF.
bool readCsv(std::string_view text, std::vector<std::vector<std::string>>& rows) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> row;
    for (;;) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        // A doubled quote stands for one: "a""b" reads as a"b. The inner step moves to the second
        // quote and the loop's own step passes it. Text that ends before the closing quote fails.
        for (++at;; ++at) {
          if (at >= text.size()) return false;
          if (text[at] == '"') {
            if (at + 1 < text.size() && text[at + 1] == '"') {
              field += '"';
              ++at;
              continue;
            }
            ++at;
            break;
          }
          field += text[at];
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\r') {
          if (text[at] == '"' || text[at] == '\n') return false;
          field += text[at++];
        }
      }
      row.push_back(field);
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      // Reached after a closing quote or an unquoted field, so stray bytes behind a quote fail
      // here, and so does a last record without its CR LF. `at` never exceeds the size, which
      // keeps substr from throwing.
      if (text.substr(at, 2) != "\r\n") return false;
      at += 2;
      break;
    }
    rows.push_back(row);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a rules byte there is nothing to read, and size - 1 below would wrap.
  if (size < 1) return 0;
  const std::uint8_t rules = data[0];
  // Bytes that do not fill a field are ignored: 45 bytes give 44 / 13 = 3 records and 5 left over.
  const std::size_t records = std::min((size - 1) / kFieldSize, kMostRecords);
  auto state = scratchRunState();
  PhoneSetRules setRules;
  setRules.match = rules & 1 ? GroupKey::FieldDigits : GroupKey::Field;
  setRules.blanks = (rules & 2) != 0;
  // Ranges from 2 to 5: rules 0x0D has bits 2-3 both set, so 2 + 3 = 5, with digits matched and
  // blanks off.
  setRules.fewest = 2 + ((rules >> 2) & 3);
  PhoneSets sets;
  startPhoneSets(sets, setRules.match, static_cast<std::int64_t>(records));
  for (std::size_t k = 0; k < records; ++k)
    addPhoneSetRecord(sets, std::span<const std::uint8_t>(data + 1 + k * kFieldSize, kFieldSize));
  if ((rules & 16) && records > 0) {
    const std::span<const std::uint8_t> first(data + 1, kFieldSize);
    // The key is made the same way the sets match, so that it can equal one of theirs. An empty
    // key is not excluded.
    const PhoneKey key =
        setRules.match == GroupKey::FieldDigits ? phoneDigitsKey(first) : phoneKey(first);
    if (!key.text().empty()) setRules.excluded.push_back(key);
  }
  // The listed sets are read only after this call, which itself follows the adding of every
  // record.
  finishPhoneSets(state->io, sets, setRules);

  // Built straight from the sets, in listed order and then in order within each set. The
  // comparisons below are by position, so both formats must keep that order.
  std::vector<std::string> expectedRecords, expectedPhones;
  for (const PhoneSet& set : sets.listed) {
    for (std::size_t at = 0; at < static_cast<std::size_t>(set.count); ++at) {
      const std::int32_t record = phoneSetRecord(sets, set, at);
      expectedRecords.push_back(std::to_string(record));
      expectedPhones.push_back(decodedPhone(phoneSetField(sets, record)));
    }
  }

  ViewOutput json;
  writeGroupsView(json, sets, GroupsFormat::Json, "/srv/bbs/MWORK/USERS.DAT");
  FUZZ_CHECK(validUtf8(json.text));
  JsonReader reader;
  reader.text = json.text;
  FUZZ_CHECK(reader.value());
  reader.space();
  // value() stops after one value; this refuses anything but blanks behind it.
  FUZZ_CHECK(reader.at == json.text.size());
  FUZZ_CHECK(reader.records == expectedRecords);
  FUZZ_CHECK(reader.phones == expectedPhones);

  ViewOutput csv;
  writeGroupsView(csv, sets, GroupsFormat::Csv, "");
  FUZZ_CHECK(validUtf8(csv.text));
  std::vector<std::vector<std::string>> rows;
  FUZZ_CHECK(readCsv(csv.text, rows));
  // readCsv accepts empty text and returns no rows, so emptiness is tested before rows[0] is
  // touched.
  FUZZ_CHECK(!rows.empty() &&
             rows[0] == (std::vector<std::string>{"group", "key", "count", "record", "phone"}));
  // One header and one row for each expected record. A failed check ends the process, so the loop
  // below can index the expected lists with row - 1.
  FUZZ_CHECK(rows.size() == expectedRecords.size() + 1);
  for (std::size_t row = 1; row < rows.size(); ++row) {
    FUZZ_CHECK(rows[row].size() == 5);
    FUZZ_CHECK(rows[row][3] == expectedRecords[row - 1]);
    FUZZ_CHECK(rows[row][4] == expectedPhones[row - 1]);
  }

  ViewOutput text;
  writeGroupsView(text, sets, GroupsFormat::Text, "");
  FUZZ_CHECK(validUtf8(text.text));
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and fail the
  // comparison. DEL, 0x7F, lies above 0x20 and needs its own test.
  for (const char c : text.text)
    FUZZ_CHECK(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));
  return 0;
}
