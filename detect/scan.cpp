/*
 * Lists the telephone fields of the user file: each becomes one numbered line, written alike to
 * the phone list and its check copy, while the progress screen counts along. scanUserRecords
 * drives it, reading the fields in blocks and forming a line from each. A phone without bytes that
 * need changing is formed quickly in two 64-bit words, any other through the item routines, and
 * both ways must give the same bytes. The user file has to be open before the lists, because their
 * access is derived from it.
 */
#include "detect/scan.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "detect/progress_screen.h"
#include "detect/run_files.h"
#include "detect/run_state.h"
#include "detect/sites.h"
#include "textio/caller_notes.h"
#include "textio/channels.h"
#include "textio/output.h"
#include "textio/print.h"
#include "textio/screen.h"
#include "textio/word_bytes.h"

namespace {

using run_files::kCheckCopyChannel, run_files::kPhoneListChannel, run_files::kUserFileChannel;
// A 32-bit signed file length holds at most this many whole records.
constexpr std::int64_t kMostRecords = std::numeric_limits<std::int32_t>::max() / kUserRecordSize;
// Records whose telephone fields one read of the user file covers.
constexpr std::int64_t kRecordsPerRead = 256;

// Needs userRecordTotal set, as the total is printed here once; the other counts are left empty.
// Each label is 26 characters long, so one value column serves all four.
void drawProgressFrame(RunState& state) {
  using namespace progress_screen;
  TextIo& io = state.io;
  moveCursor(io, kFrameRow, 1);
  setColour(io, kHeadingColour, kBackground);
  printText(io, kScreen, " Checking for Duplicate Telephone Numbers... ", ItemEnd::NewLine);
  setColour(io, kLabelColour, kBackground);
  printText(io, kScreen, "", ItemEnd::NewLine);
  printText(io, kScreen, "      Total User Records: ", ItemEnd::NewLine);
  printText(io, kScreen, " Searching Record Number: ", ItemEnd::NewLine);
  printText(io, kScreen, "  Checking Record Number: ", ItemEnd::NewLine);
  printText(io, kScreen, " Duplicate Numbers Found: ", ItemEnd::NewLine);
  moveCursor(io, kTotalRow, kValueColumn);
  setColour(io, kValueColour, kBackground);
  printSingle(io, kScreen, state.userRecordTotal, ItemEnd::NewLine);
}

// A list's line, formed at the start of a line: every line ends with CR LF, and a list is
// opened at the start of one.
// `number` is the number's item text, which prints as the number itself.
void formPhoneListLine(ItemLine& line, const std::string& phone, std::string_view number) {
  clearLine(line);
  // The zone jump pads the phone with spaces up to the comma; formPlainListLine puts its comma at
  // kZoneColumn to match.
  lineText(line, phone, ItemEnd::NextZone);
  lineText(line, ",", ItemEnd::Stay);
  lineText(line, number, ItemEnd::NewLine);
}

// Keeps the lowest `count` bytes: 3 masks with 0xFFFFFF, 0 gives 0. From 8 on the word is returned
// as it is, since a shift by 64 bits is undefined.
std::uint64_t lowBytes(std::uint64_t word, unsigned count) {
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

}  // namespace

// Gives the same phone as extractPhone, but in two words and without a loop. It is false for a
// field cut short, and callers then take the bytewise way. Bytes past `length` may still hold the
// rest of the field, so callers mask them off.
bool extractPhoneWords(std::span<const std::uint8_t> field, std::uint64_t& first,
                       std::uint64_t& second, unsigned& length) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (field.size() != kPhoneFieldSize) return false;
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  std::uint64_t low, high;
  std::memcpy(&low, field.data(), 8);
  // The second load ends with the field and so overlaps the first: it takes bytes 5 to 12, and the
  // shift drops 5 to 7, which `low` already has. Loading from byte 8 would read past the field.
  std::memcpy(&high, field.data() + kPhoneFieldSize - 8, 8);
  high >>= 8 * (16 - kPhoneFieldSize);  // the field's bytes 8 to 12
  // The leading spaces.
  unsigned start = kPhoneFieldSize;
  if (const std::uint64_t notSpace = low ^ kSpaces; notSpace != 0) {
    // In a little-endian word the lowest set bit lies in the first byte that is no space, so
    // dividing its position by 8 gives that byte's index.
    start = static_cast<unsigned>(std::countr_zero(notSpace)) / 8;
  } else if (const std::uint64_t rest = lowBytes(high ^ kSpaces, kPhoneFieldSize - 8); rest != 0) {
    start = 8 + static_cast<unsigned>(std::countr_zero(rest)) / 8;
  }
  length = std::min<unsigned>(kPhoneTextLength, kPhoneFieldSize - start);
  // Moves the phone down to byte 0. With two leading spaces, `first` gets the field's bytes 2 to 9
  // and `second` bytes 10 to 12. Start 0 is a case of its own because `high` would be shifted by
  // 64 bits; a field of spaces alone gives length 0 and two zero words.
  first = start == 0                ? low
          : start < 8               ? low >> (8 * start) | high << (64 - 8 * start)
          : start < kPhoneFieldSize ? high >> (8 * (start - 8))
                                    : 0;
  second = start < 8 ? high >> (8 * start) : 0;
  return true;
}

// Writes to `line` only once the phone has passed the test, so after false it is unchanged.
bool formPlainListLine(PhoneListLine& line, std::span<const std::uint8_t> field,
                       const CountItem& number) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  std::uint64_t first, second;
  unsigned length;
  if (!extractPhoneWords(field, first, second, length)) return false;
  // The phone's bytes, spaces after them: the padding and what the test below may ignore.
  first = lowBytes(first, length) | (kSpaces & ~lowBytes(~std::uint64_t{0}, length));
  const unsigned secondLength = length > 8 ? length - 8 : 0;
  second = lowBytes(second, secondLength) | (kSpaces & ~lowBytes(~std::uint64_t{0}, secondLength));
  // Control bytes, commas and quotes are what listing may change, so such a phone goes the long
  // way. The spaces filled in behind the phone never trip the test.
  for (const std::uint64_t word : {first, second}) {
    if (holdsByteBelow(word, 0x20) || holdsByte(word, ',') || holdsByte(word, '"')) return false;
  }
  std::memcpy(line.bytes, &first, 8);
  std::memcpy(line.bytes + 8, &second, 8);
  line.bytes[kZoneColumn] = ',';
  line.numberAt = kZoneColumn + 1;
  // The whole array is copied, a fixed size, and the line end then overwrites what lies behind the
  // number's own digits. Hence the number goes first and CR LF second.
  std::memcpy(line.bytes + line.numberAt, number.bytes, sizeof number.bytes);
  char* end = line.bytes + line.numberAt + number.size;
  std::memcpy(end, "\r\n", 2);
  line.size = static_cast<std::size_t>(end + 2 - line.bytes);
  return true;
}

void formListLine(PhoneListLine& line, std::span<const std::uint8_t> field,
                  const CountItem& number) {
  if (formPlainListLine(line, field, number)) return;
  ItemLine items;
  formPhoneListLine(items, listedPhone(field), number.text());
  std::memcpy(line.bytes, items.bytes, items.size);
  line.size = items.size;
  line.numberAt = items.lastItemAt;
}

std::string_view extractPhone(std::span<const std::uint8_t> field) {
  std::size_t start = 0;
  while (start < field.size() && field[start] == ' ')
    ++start;
  // A field of spaces alone leaves start at its end and gives an empty view. The view points into
  // `field` and lives no longer than its bytes.
  std::size_t length = std::min<std::size_t>(field.size() - start, kPhoneTextLength);
  return std::string_view(reinterpret_cast<const char*>(field.data() + start), length);
}

std::string phoneForList(std::string_view phone) {
  std::string text(phone);
  // One flag serves the whole phone, so the bytes must be passed in order. Each byte gives one
  // byte, and the length stays the same.
  bool leading = true;
  for (char& byte : text)
    byte = listedPhoneByte(byte, leading);
  return text;
}

NewFileAccess workFileAccess(const TextIo& io, std::string_view name) {
  const run_files::WorkFile* file = run_files::findWorkFile(name);
  // Any name that is not a work file holding phone numbers gets the default access, as does every
  // name while the user file is not open.
  if (file == nullptr || file->access != run_files::Access::PhoneNumbers) return {};
  const HostFacts* users = openFileFacts(io, kUserFileChannel);
  if (users == nullptr) return {};
  // The mask only takes bits away: with a user file of mode 0640, no list is open to others.
  return {kNewFilePermissions & users->permissions, static_cast<int>(users->group)};
}

std::int64_t userRecordsInLength(std::int64_t length) {
  // The division drops an incomplete record at the end of the file.
  return std::min(length / kUserRecordSize, kMostRecords);
}

std::string listedPhone(std::span<const std::uint8_t> field) {
  return phoneForList(extractPhone(field));
}

std::int64_t phoneListLineBytes(const std::string& phone, std::int32_t number) {
  ItemLine line;
  // Measures a line that is really formed, so the padding and the CR LF are counted too.
  formPhoneListLine(line, phone, integerItemText(number));
  return static_cast<std::int64_t>(line.size);
}

void scanUserRecords(RunState& state) {
  TextIo& io = state.io;
  io.site = sites::kScanOpenUserFile;
  openForBinary(io, kUserFileChannel, state.bbsDirectory + std::string(run_files::kUserFile));
  // The open makes a missing file, and the scan then goes on with 0 records and two empty lists.
  if (binaryCreated(io, kUserFileChannel)) {
    // Found by nobody, a wrong directory would otherwise pass for a board without users.
    const FileChannel& created = io.channels[kUserFileChannel];
    tellCaller(io, "created the user file " +
                       doingNote({{}, created.path, created.hostPath, {}, {}}) +
                       " empty, as none was there: 0 records");
  }

  io.site = sites::kScanLength;
  std::int64_t length = binaryLength(io, kUserFileChannel);
  std::int64_t records = userRecordsInLength(length);
  state.userRecordTotal = static_cast<float>(records);

  io.site = sites::kScanFrame;
  drawProgressFrame(state);

  io.site = sites::kScanOpenLists;
  openForAppend(io, kPhoneListChannel, run_files::kPhoneList,
                workFileAccess(io, run_files::kPhoneList));
  openForAppend(io, kCheckCopyChannel, run_files::kCheckCopy,
                workFileAccess(io, run_files::kCheckCopy));

  std::vector<std::uint8_t> block;
  PhoneListLine line;
  // The same count as entryCount, kept as text so that no number is converted for each record; the
  // two must be stepped together.
  CountItem count = countItem(state.entryCount);
  std::int64_t blockFirst = 0;  // the first record the block holds (0-based)
  std::size_t blockLength = 0;
  for (std::int64_t k = 1; k <= records; ++k) {
    std::int64_t index = k - 1;
    // Record 1 needs its own test, as index 0 already lies within the initial block range. Further
    // reads come at records 257, 513 and so on.
    if (index >= blockFirst + kRecordsPerRead || k == 1) {
      io.site = sites::kScanRead;
      blockFirst = index;
      std::int64_t count = std::min(kRecordsPerRead, records - index);
      // The read starts at the first record's telephone field and ends with the last one's, so a
      // full block spans 255 records and one field.
      block.resize(static_cast<std::size_t>((count - 1) * kUserRecordSize + kPhoneFieldSize));
      blockLength =
          binaryReadAt(io, kUserFileChannel, blockFirst * kUserRecordSize + kPhoneFieldOffset,
                       block.data(), block.size());
      checkSignals(io);
    }
    std::size_t fieldStart = static_cast<std::size_t>((index - blockFirst) * kUserRecordSize);
    // The file was cut while it was scanned: records that are gone would all list as blank
    // phones and pair with one another. A field cut short still gives the bytes it has.
    if (fieldStart >= blockLength) break;
    // Less than a whole field makes formListLine take the bytewise way.
    std::size_t available = std::min(blockLength - fieldStart, kPhoneFieldSize);
    state.entryCount += 1;
    countUp(count);
    io.site = sites::kScanWriteEntry;
    // Both lists get the same line, formed once; its number is the count the screen shows.
    formListLine(line, std::span<const std::uint8_t>(block.data() + fieldStart, available), count);
    printText(io, fileSink(kPhoneListChannel), line.text(), ItemEnd::Stay);
    printText(io, fileSink(kCheckCopyChannel), line.text(), ItemEnd::Stay);
    // Each count is printed over the one before; as it only grows, no old digit is left behind.
    moveCursor(io, progress_screen::kSearchingRow, progress_screen::kValueColumn);
    printCount(io, kScreen, count, ItemEnd::Stay);
    showScreen(io, false);
  }

  io.site = sites::kScanCloseLists;
  // Only the lists are closed here; the user file's channel stays open.
  closeChannel(io, kCheckCopyChannel);
  closeChannel(io, kPhoneListChannel);
}
