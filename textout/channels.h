#pragma once

#include <array>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Bytes into the buffer of a channel open for writing or appending when they fit without a
// hand-over, with the column rule; false, changing nothing, otherwise.
inline bool channelPutIfRoom(FileChannel& open, std::string_view bytes) {
  if ((open.mode != ChannelMode::Writing && open.mode != ChannelMode::Appending) ||
      bytes.size() > kChannelBufferSize - open.used) {
    return false;
  }
  std::memcpy(open.buffer.data() + open.used, bytes.data(), bytes.size());
  open.used += bytes.size();
  unsigned printable = 0;
  bool carriageReturn = false;
  for (char text : bytes) {
    const auto byte = static_cast<std::uint8_t>(text);
    printable += byte >= 0x20 ? 1 : 0;
    carriageReturn |= byte == '\r';
  }
  if (carriageReturn) {
    // The column counts the printable bytes behind the last CR.
    printable = 0;
    for (std::size_t at = bytes.size(); at > 0 && bytes[at - 1] != '\r'; --at)
      printable += static_cast<std::uint8_t>(bytes[at - 1]) >= 0x20 ? 1 : 0;
    open.column = 0;
  }
  open.column = static_cast<std::uint8_t>(open.column + printable);
  return true;
}

// One byte into a writing or appending channel's buffer, with the column rule.
void channelWriteByte(TextIo& io, int channel, std::uint8_t byte);
// The same for a run of bytes.
void channelWriteBytes(TextIo& io, int channel, std::string_view bytes);
