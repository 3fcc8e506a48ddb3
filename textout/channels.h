#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "textout/text_bytes.h"

struct TextIo;

// Numbered file channels 1 to 255: text files for reading, writing or appending through
// a 512-byte buffer, and the binary user file.

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
constexpr std::size_t kChannelBufferSize = 512;
// Reading takes larger steps: what a read item sees does not depend on the step, and the
// lists are read whole.
constexpr std::size_t kReadAheadSize = 64 * 1024;

enum class ChannelMode { Free, Reading, Writing, Appending, Binary };

struct FileChannel {
  ChannelMode mode = ChannelMode::Free;
  std::string path;  // the completed DOS path, which tells two channels' files apart
  int fd = -1;
  std::uint8_t column = 0;  // output column of the current line, wrapping after 255
  std::array<std::uint8_t, kChannelBufferSize> buffer{};
  std::vector<std::uint8_t> readAhead;  // a reading channel's bytes, kReadAheadSize at a time
  std::size_t used = 0;                 // bytes held: waiting to be written, or read in
  std::size_t readPosition = 0;
  bool endFlag = false;            // reading has met the end (physical, or the first 0x1A)
  bool emptyOnFirstWrite = false;  // opened for writing: the file is emptied at the first hand-over
  std::int64_t filePosition = 0;   // where the next hand-over writes, or the next refill reads
  // Whole-or-nothing writing: when a hand-over fails, the file is put back as it was
  // when the channel was opened (its length and the bytes appending overwrote).
  bool keepWhole = false;
  std::int64_t lengthAtOpen = 0;
  std::string tailAtOpen;  // the file's bytes from the append start to its end
};

void openForReading(TextIo& io, int channel, std::string_view path);
void openForWriting(TextIo& io, int channel, std::string_view path);
void openForAppend(TextIo& io, int channel, std::string_view path);
// Whole-or-nothing appending (see FileChannel::keepWhole).
void openForAppendWhole(TextIo& io, int channel, std::string_view path);
// The user file: read and write when allowed, else read only; created empty when missing.
void openForBinary(TextIo& io, int channel, std::string_view path);

// The binary channel's file length and raw reads (short or empty past the end, no failure).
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

namespace channel_detail {

// Whether `count` more bytes go into a text sink's buffer before it must be handed over.
inline bool fitsBeforeHandOver(const FileChannel& open, std::size_t count) {
  return isTextSink(open.mode) && count <= kChannelBufferSize - open.used;
}

// The column after `bytes`: printable bytes count, a CR starts again at 0.
inline std::uint8_t columnAfter(std::uint8_t column, std::string_view bytes) {
  unsigned printable = 0;
  for (char text : bytes) {
    const auto byte = static_cast<std::uint8_t>(text);
    if (byte == '\r') {
      column = 0;
      printable = 0;
    } else if (byte >= 0x20) {
      ++printable;
    }
  }
  return static_cast<std::uint8_t>(column + printable);
}

}  // namespace channel_detail

// Bytes into the buffer of a channel open for writing or appending when they fit without a
// hand-over, with the column rule; false, changing nothing, otherwise. `printable`: the
// caller knows that no byte is below 0x20.
inline bool channelPutIfRoom(FileChannel& open, std::string_view bytes, bool printable = false) {
  if (!channel_detail::fitsBeforeHandOver(open, bytes.size())) return false;
  std::uint8_t* to = open.buffer.data() + open.used;
  const std::size_t size = bytes.size();
  // Item texts are short: two words that may overlap copy them.
  if (size >= 8 && size <= 16) {
    const std::uint64_t first = text_bytes::loadWord(bytes.data());
    const std::uint64_t last = text_bytes::loadWord(bytes.data() + size - 8);
    std::memcpy(to, &first, 8);
    std::memcpy(to + size - 8, &last, 8);
  } else {
    std::memcpy(to, bytes.data(), size);
  }
  open.used += size;
  open.column = !printable && text_bytes::anyControl(bytes)
                    ? channel_detail::columnAfter(open.column, bytes)
                    : static_cast<std::uint8_t>(open.column + size);
  return true;
}

// The end of a print item: spaces up to the next zone, or CR LF, when they fit.
inline bool channelPutSpacesIfRoom(FileChannel& open, std::size_t count) {
  if (!channel_detail::fitsBeforeHandOver(open, count)) return false;
  std::memset(open.buffer.data() + open.used, ' ', count);
  open.used += count;
  open.column = static_cast<std::uint8_t>(open.column + count);
  return true;
}

inline bool channelPutLineEndIfRoom(FileChannel& open) {
  if (!channel_detail::fitsBeforeHandOver(open, 2)) return false;
  open.buffer[open.used] = '\r';
  open.buffer[open.used + 1] = '\n';
  open.used += 2;
  open.column = 0;
  return true;
}

// One byte into a writing or appending channel's buffer, with the column rule.
void channelWriteByte(TextIo& io, int channel, std::uint8_t byte);
// The same for a run of bytes.
void channelWriteBytes(TextIo& io, int channel, std::string_view bytes);
