#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/file_descriptor.h"
#include "host/host_fs.h"

// The file channels' record, one of those TextIo holds. Only the channel operations
// (textio/channels.h) change a FileChannel.

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
// Text goes to and comes from the file this many bytes at a time.
constexpr std::size_t kChannelBufferSize = 64 * 1024;

enum class ChannelMode { Free, Reading, Writing, Appending, Binary };

// A report written in whole blocks: what is known of its file, so that a block that cannot
// be written whole is cut back, and every block starts where reopening the file would.
struct WholeBlocks {
  bool on = false;
  std::int64_t length = 0;         // the file's length as this channel has left it
  std::int64_t knownStart = 0;     // where `known` starts in the file
  std::string known;               // the file's bytes from knownStart to its end: its last 128
  std::int64_t blockStart = 0;     // where the block under way starts
  std::int64_t lengthAtBlock = 0;  // the file's length when it started
  std::string tailAtBlock;         // the file's bytes from blockStart to lengthAtBlock then
};

struct FileChannel {
  ChannelMode mode = ChannelMode::Free;
  std::string path;      // the completed DOS path, which tells two channels' files apart
  std::string hostPath;  // the host file, named when a failure is told
  FileDescriptor fd;     // the host file; closed by closeChannel, or when the TextIo goes
  HostFacts file;        // the file's facts as it was opened
  bool created = false;  // binary: its open created it
  std::vector<std::uint8_t> buffer;  // kChannelBufferSize bytes while a text file is open
  // Writing and appending.
  std::uint8_t column = 0;         // output column of the current line, wrapping after 255
  std::size_t pending = 0;         // buffered bytes not yet handed to the file
  std::int64_t writeAt = 0;        // where the next hand-over writes
  bool emptyOnFirstWrite = false;  // opened for writing: emptied at the first hand-over
  WholeBlocks whole;
  // Reading.
  std::size_t filled = 0;        // bytes of the buffer read in
  std::size_t readPosition = 0;  // the next of them to take
  std::int64_t readFrom = 0;     // where the next refill reads
  bool endFlag = false;          // reading has met the end (physical, or the first 0x1A)
};

// What the run knows of the file at one of the names it opened. A name it keeps for its own
// files takes only a file it made there; one it has read is written only while it still
// holds the file that was read. Only the channel operations change one.
struct KnownName {
  std::string dosPath;   // the completed DOS path
  bool own = false;      // only a file this run made may stand there
  bool present = false;  // a file stood there when the run last opened it: `file`
  HostFacts file;
};
