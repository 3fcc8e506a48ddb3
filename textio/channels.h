#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/failures.h"
#include "textio/channel_record.h"

struct FailureDoing;
struct OpenPath;
struct TextIo;

// Numbered file channels 1 to 255: text files for reading, writing or appending through a
// buffer, and the binary user file. Only this code changes a FileChannel; the print and
// read items reach a channel through the accessors below.

// A file that an open creates gets normal attributes: these permission bits, less the umask.
constexpr unsigned kNewFilePermissions = 0666;

// How an open for appending makes a file: only these of kNewFilePermissions (less the
// umask), and this group; a file that cannot be given the group gets no group bits, so that
// no group reads it but the one meant to.
struct NewFileAccess {
  unsigned permissions = kNewFilePermissions;
  int group = -1;  // -1: the group the host gives
};

// Whose file an open takes, where anyone's file could steer the run: the owners the file may
// have, and those a symbolic link in the path's last part may have. Unchecked: anyone's.
struct TrustedOwners {
  bool checked = false;
  std::vector<unsigned> files;
  std::vector<unsigned> links;
};

// What an open was doing when `target`, the look-up of `path`, failed: for the failure's line.
FailureDoing openPathDoing(const OpenPath& target, std::string_view path, std::string_view action);

// Every open makes a missing file as a new file (nothing found at the name is taken for it)
// and remembers it (KnownName); a name it made or read takes that file only, never through
// a link, and anything else there is refused as 75 before a byte is read or written. The
// opens that write refuse a symbolic link in the last part of the path and a file with a
// second name (a hard link) as 75, before anything is written.
void openForReading(TextIo& io, int channel, std::string_view path);
void openForReading(TextIo& io, int channel, std::string_view path, const TrustedOwners& owners);
void openForWriting(TextIo& io, int channel, std::string_view path);
void openForWriting(TextIo& io, int channel, std::string_view path, const TrustedOwners& owners);
void openForAppend(TextIo& io, int channel, std::string_view path);
void openForAppend(TextIo& io, int channel, std::string_view path, const NewFileAccess& access);
// Appending in whole blocks (see WholeBlocks and endWholeBlock).
void openForAppendWhole(TextIo& io, int channel, std::string_view path);
void openForAppendWhole(TextIo& io, int channel, std::string_view path,
                        const NewFileAccess& access);

// Keeps a name for the run's own files: from here on an open takes only a file this run
// makes there, and none that it finds.
void claimRunFile(TextIo& io, std::string_view path);
// What stands at a kept name when it is not the run's own file there: its paths and why
// (with no action); the reason is empty when it is, when nothing is there, or when the name
// is not kept.
FailureDoing notRunsOwnFile(TextIo& io, std::string_view path);
// The longest file a DOS file length (32-bit signed) holds: 8,388,607 user records and a part.
constexpr std::int64_t kLongestDosFile = 2'147'483'647;

// The user file: for reading only; created empty when missing. A file longer than
// kLongestDosFile is refused (75) rather than read in part as the whole.
void openForBinary(TextIo& io, int channel, std::string_view path);
// The facts of the file open on a channel, as it was opened; none when the channel is free.
const HostFacts* openFileFacts(const TextIo& io, int channel);
// Whether the open of the file on a binary channel created it.
bool binaryCreated(const TextIo& io, int channel);

// Hands the block buffered on a whole-blocks channel to the file in one write. A block that
// cannot be written whole is cut back out of the file, the channel is closed and the
// failure raised; the file is then as it was before the block.
void endWholeBlock(TextIo& io, int channel);

bool channelIsOpen(const TextIo& io, int channel);

// The binary channel's file length and raw reads (short or empty past the end, no failure).
// A file grown beyond kLongestDosFile since its open is refused as at the open.
std::int64_t binaryLength(TextIo& io, int channel);
std::size_t binaryReadAt(TextIo& io, int channel, std::int64_t offset, std::uint8_t* bytes,
                         std::size_t count);

// Hands buffered text to the file and frees the channel; a free channel is ignored.
void closeChannel(TextIo& io, int channel);
void closeAllChannels(TextIo& io);
// For the ways out that end the run anyway: closes every channel, ignoring failures.
void closeAllChannelsQuietly(TextIo& io);

// A channel open for writing or appending: a text sink.
constexpr bool isTextSink(ChannelMode mode) {
  return mode == ChannelMode::Writing || mode == ChannelMode::Appending;
}

// The print items' way in: the channel when it is a text sink; 52 for a channel out of range
// or free, 54 for one open for reading or binary.
FileChannel& textSinkChannel(TextIo& io, int channel);
// Bytes, spaces or a line end into a text sink, with the column rule; a full buffer is
// handed to the file first. A failed hand-over leaves the bytes that went in before it.
void channelPut(TextIo& io, FileChannel& open, std::string_view bytes);
void channelPutSpaces(TextIo& io, FileChannel& open, std::size_t count);
void channelPutLineEnd(TextIo& io, FileChannel& open);
// The column rule: printable bytes count, a CR starts the line again; wraps after 255.
std::uint8_t columnAfter(std::uint8_t column, std::string_view bytes);
inline std::uint8_t channelColumn(const FileChannel& open) {
  return open.column;
}

// Raises a failure of a step on an open channel, naming its file: "reading" it, for one.
[[noreturn]] void raiseChannelFailure(TextIo& io, const FileChannel& open, Failure number,
                                      std::string_view action, std::string reason = {});

// The read items' way in: the channel when it is open for reading; 52 for a channel out of
// range or free, 54 for the binary one, 62 for one open for writing or appending.
FileChannel& textSourceChannel(TextIo& io, int channel);
constexpr int kChannelEnd = -1;
// Reads the next part of the file into the buffer and takes its first byte.
int channelRefill(TextIo& io, FileChannel& open);
// The next byte, or kChannelEnd at the end of the file: its physical end or its first 0x1A.
inline int channelNextByte(TextIo& io, FileChannel& open) {
  if (open.readPosition < open.filled) [[likely]]
    return open.buffer[open.readPosition++];
  return channelRefill(io, open);
}
// The bytes read in and not yet taken, for the read items that take a whole item at once.
inline std::string_view channelUnread(const FileChannel& open) {
  return std::string_view(reinterpret_cast<const char*>(open.buffer.data()) + open.readPosition,
                          open.filled - open.readPosition);
}
inline void channelTake(FileChannel& open, std::size_t count) {
  open.readPosition += count;
}
// Gives back the byte just taken; only a byte just taken is ever given back, so it is still
// in the buffer.
inline void channelGiveBack(FileChannel& open) {
  --open.readPosition;
}
