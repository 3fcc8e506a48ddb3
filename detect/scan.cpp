#include "detect/scan.h"

#include <algorithm>
#include <cstdint>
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

namespace {

using run_files::kCheckCopyChannel, run_files::kPhoneListChannel, run_files::kUserFileChannel;
// A 32-bit signed file length holds at most this many whole records.
constexpr std::int64_t kMostRecords = std::numeric_limits<std::int32_t>::max() / kUserRecordSize;
// Records whose telephone fields one read of the user file covers.
constexpr std::int64_t kRecordsPerRead = 256;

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
void formPhoneListLine(ItemLine& line, const std::string& phone, std::int32_t number) {
  clearLine(line);
  lineText(line, phone, ItemEnd::NextZone);
  lineText(line, ",", ItemEnd::Stay);
  lineInteger(line, number, ItemEnd::NewLine);
}

// Both lists get the same line.
void writePhoneListLines(TextIo& io, ItemLine& line, const std::string& phone,
                         std::int32_t number) {
  formPhoneListLine(line, phone, number);
  printText(io, fileSink(kPhoneListChannel), line.text(), ItemEnd::Stay);
  printText(io, fileSink(kCheckCopyChannel), line.text(), ItemEnd::Stay);
}

}  // namespace

std::string_view extractPhone(std::span<const std::uint8_t> field) {
  std::size_t start = 0;
  while (start < field.size() && field[start] == ' ')
    ++start;
  std::size_t length = std::min<std::size_t>(field.size() - start, 12);
  return std::string_view(reinterpret_cast<const char*>(field.data() + start), length);
}

std::string phoneForList(std::string_view phone) {
  std::string text(phone);
  bool leading = true;
  for (char& byte : text)
    byte = listedPhoneByte(byte, leading);
  return text;
}

NewFileAccess workFileAccess(const TextIo& io, std::string_view name) {
  const run_files::WorkFile* file = run_files::findWorkFile(name);
  if (file == nullptr || file->access != run_files::Access::PhoneNumbers) return {};
  const HostFacts* users = openFileFacts(io, kUserFileChannel);
  if (users == nullptr) return {};
  return {kNewFilePermissions & users->permissions, static_cast<int>(users->group)};
}

std::int64_t userRecordsInLength(std::int64_t length) {
  return std::min(length / kUserRecordSize, kMostRecords);
}

std::string listedPhone(std::span<const std::uint8_t> field) {
  return phoneForList(extractPhone(field));
}

std::int64_t phoneListLineBytes(const std::string& phone, std::int32_t number) {
  ItemLine line;
  formPhoneListLine(line, phone, number);
  return static_cast<std::int64_t>(line.size);
}

void scanUserRecords(RunState& state) {
  TextIo& io = state.io;
  io.site = sites::kScanOpenUserFile;
  openForBinary(io, kUserFileChannel, state.bbsDirectory + std::string(run_files::kUserFile));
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
  ItemLine line;
  std::int64_t blockFirst = 0;  // the first record the block holds (0-based)
  std::size_t blockLength = 0;
  for (std::int64_t k = 1; k <= records; ++k) {
    std::int64_t index = k - 1;
    if (index >= blockFirst + kRecordsPerRead || k == 1) {
      io.site = sites::kScanRead;
      blockFirst = index;
      std::int64_t count = std::min(kRecordsPerRead, records - index);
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
    std::size_t available = std::min(blockLength - fieldStart, kPhoneFieldSize);
    std::string phone =
        listedPhone(std::span<const std::uint8_t>(block.data() + fieldStart, available));

    state.entryCount += 1;
    io.site = sites::kScanWriteEntry;
    writePhoneListLines(io, line, phone, state.entryCount);
    moveCursor(io, progress_screen::kSearchingRow, progress_screen::kValueColumn);
    printInteger(io, kScreen, state.entryCount, ItemEnd::Stay);
    showScreen(io, false);
  }

  io.site = sites::kScanCloseLists;
  closeChannel(io, kCheckCopyChannel);
  closeChannel(io, kPhoneListChannel);
}
