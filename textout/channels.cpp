#include "textout/channels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "platform/host_fs.h"
#include "textout/run_failure.h"
#include "textout/text_io.h"

// Opening, writing and closing numbered channels. Reading a text channel (the refill and the
// end-of-file rule) lives with the read items, its only users.

namespace {

constexpr std::size_t kAppendLookBack = 128;
constexpr std::uint8_t kEndOfFileMark = 0x1A;

bool channelInRange(int channel) {
  return channel >= kFirstChannel && channel <= kLastChannel;
}

FileChannel& channelToOpen(TextIo& io, int channel) {
  if (!channelInRange(channel)) raiseFailure(52, io.site);
  FileChannel& open = io.channels[channel];
  if (open.mode != ChannelMode::Free) raiseFailure(55, io.site);
  return open;
}

struct OpenTarget {
  std::string dosPath;
  std::string hostPath;
  bool exists = false;
};

OpenTarget resolvePath(TextIo& io, const CompletedPath& completed) {
  ResolvedPath resolved = resolveDosPath(io.host.faults, completed.path, io.host.drives,
                                         io.host.current, completed.typedNames);
  if (resolved.failure != 0) raiseFailure(resolved.failure, io.site);
  return OpenTarget{completed.path, std::move(resolved.hostPath), resolved.exists};
}

OpenTarget resolveTarget(TextIo& io, std::string_view path) {
  CompletedPath completed = completeDosPath(path, io.host.drives, io.host.current);
  if (completed.failure != 0) raiseFailure(completed.failure, io.site);
  return resolvePath(io, completed);
}

// Writing to a file that another channel holds would interleave two buffers in one file.
void refuseFileOpenElsewhere(TextIo& io, const std::string& dosPath) {
  for (int other = kFirstChannel; other <= kLastChannel; ++other) {
    const FileChannel& held = io.channels[other];
    if (held.mode != ChannelMode::Free && held.path == dosPath) raiseFailure(55, io.site);
  }
}

// The channel stays free: the host file opened so far is let go before the failure.
[[noreturn]] void failOpen(TextIo& io, int fd, HostStep step, int error) {
  if (fd >= 0) hostClose(io.host.faults, fd);
  raiseFailure(failureForHostError(step, error), io.site);
}

void startChannel(FileChannel& open, ChannelMode mode, std::string dosPath, int fd) {
  open.mode = mode;
  open.path = std::move(dosPath);
  open.fd = fd;
  open.column = 0;
  open.used = 0;
  open.readPosition = 0;
  open.endFlag = false;
  open.emptyOnFirstWrite = false;
  open.filePosition = 0;
  open.keepWhole = false;
  open.lengthAtOpen = 0;
  open.tailAtOpen.clear();
}

void freeChannel(FileChannel& open) {
  open.mode = ChannelMode::Free;
  open.path.clear();
  open.fd = -1;
  open.used = 0;
  open.readPosition = 0;
  // The tail's room is kept: the report channel is opened again for every block.
  open.tailAtOpen.clear();
}

void openAppending(TextIo& io, int channel, std::string_view path, bool keepWhole) {
  FileChannel& open = channelToOpen(io, channel);
  CompletedPath completed = completeDosPath(path, io.host.drives, io.host.current);
  if (completed.failure != 0) raiseFailure(completed.failure, io.site);
  FaultSeam& seam = io.host.faults;
  int fd = -1;
  // A file reopened for every block is usually there under its own name: opening it is
  // the look-up. When it is not, the full look-up follows as if this open had not been tried.
  std::string direct =
      exactHostPathInWorkingDirectory(completed.path, io.host.current, completed.typedNames);
  int error = ENOENT;
  if (!direct.empty()) {
    refuseFileOpenElsewhere(io, completed.path);
    error = hostOpen(seam, direct, HostAccess::ReadWrite, false, fd, HostLinks::Refuse);
    if (error != 0 && error != ENOENT) failOpen(io, -1, HostStep::OpenForAppend, error);
  }
  if (error != 0) {
    fd = -1;
    OpenTarget target = resolvePath(io, completed);
    refuseFileOpenElsewhere(io, target.dosPath);
    error = hostOpen(seam, target.hostPath, HostAccess::ReadWrite, !target.exists, fd,
                     HostLinks::Refuse);
    if (error != 0) failOpen(io, -1, HostStep::OpenForAppend, error);
  }
  std::int64_t length = 0;
  error = hostLength(seam, fd, length);
  if (error != 0) failOpen(io, fd, HostStep::OpenForAppend, error);

  std::array<std::uint8_t, kAppendLookBack> tail{};
  std::size_t got = 0;
  const std::int64_t tailStart =
      length > static_cast<std::int64_t>(kAppendLookBack) ? length - kAppendLookBack : 0;
  if (length > 0) {
    error = hostReadAt(seam, fd, tailStart, tail.data(),
                       static_cast<std::size_t>(length - tailStart), got);
    if (error != 0) failOpen(io, fd, HostStep::OpenForAppend, error);
  }
  std::int64_t start = length;
  std::size_t markAt = got;
  if (const void* mark = std::memchr(tail.data(), kEndOfFileMark, got)) {
    markAt = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - tail.data());
    start = tailStart + static_cast<std::int64_t>(markAt);
  }

  startChannel(open, ChannelMode::Appending, std::move(completed.path), fd);
  open.filePosition = start;
  if (keepWhole) {
    open.keepWhole = true;
    open.lengthAtOpen = length;
    open.tailAtOpen.assign(reinterpret_cast<const char*>(tail.data()) + markAt, got - markAt);
  }
}

// Puts a whole-or-nothing channel's file back as it was opened, and the channel with it.
// When even this fails there is nothing left to try: the hand-over's failure is reported.
void restoreAtOpen(TextIo& io, FileChannel& open) {
  FaultSeam& seam = io.host.faults;
  const std::int64_t start = open.lengthAtOpen - static_cast<std::int64_t>(open.tailAtOpen.size());
  if (!open.tailAtOpen.empty()) {
    std::size_t put = 0;
    hostWriteAt(seam, open.fd, start, reinterpret_cast<const std::uint8_t*>(open.tailAtOpen.data()),
                open.tailAtOpen.size(), put);
  }
  hostTruncate(seam, open.fd, open.lengthAtOpen);
  open.filePosition = start;
  open.used = 0;
  open.column = 0;
}

// Writes the buffer out; returns 0 or the failure number. What did not reach the file stays
// in the buffer, so a later hand-over carries on right behind the bytes that did.
int handOver(TextIo& io, FileChannel& open) {
  FaultSeam& seam = io.host.faults;
  if (open.emptyOnFirstWrite) {
    int error = hostTruncate(seam, open.fd, 0);
    if (error != 0) return failureForHostError(HostStep::Write, error);
    open.emptyOnFirstWrite = false;
  }
  if (open.used == 0) return 0;
  std::size_t put = 0;
  int error = hostWriteAt(seam, open.fd, open.filePosition, open.buffer.data(), open.used, put);
  if (put > open.used) put = open.used;
  open.filePosition += static_cast<std::int64_t>(put);
  if (put > 0 && put < open.used) {
    std::memmove(open.buffer.data(), open.buffer.data() + put, open.used - put);
  }
  open.used -= put;
  if (error != 0) return failureForHostError(HostStep::Write, error);
  // A file that silently takes fewer bytes than it is handed has run out of room.
  if (open.used != 0) return 61;
  return 0;
}

int handOverKeepingWhole(TextIo& io, FileChannel& open) {
  int failure = handOver(io, open);
  if (failure != 0 && open.keepWhole) restoreAtOpen(io, open);
  return failure;
}

// Closes one channel and reports its failure as a number. A channel whose hand-over or close
// fails is freed all the same: its host file is let go, so nothing retries the write later
// behind the failure report's back, and the channel can be opened again.
int closeReporting(TextIo& io, int channel) {
  FileChannel& open = io.channels[channel];
  if (open.mode == ChannelMode::Free) return 0;
  int failure = 0;
  if (isTextSink(open.mode) && (open.used > 0 || open.emptyOnFirstWrite)) {
    failure = handOverKeepingWhole(io, open);
  }
  int error = hostClose(io.host.faults, open.fd);
  if (failure == 0 && error != 0) failure = failureForHostError(HostStep::Close, error);
  freeChannel(open);
  return failure;
}

const FileChannel& binaryChannel(TextIo& io, int channel) {
  if (!channelInRange(channel)) raiseFailure(52, io.site);
  const FileChannel& open = io.channels[channel];
  if (open.mode == ChannelMode::Free) raiseFailure(52, io.site);
  if (open.mode != ChannelMode::Binary) raiseFailure(54, io.site);
  return open;
}

bool isRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

void openForReading(TextIo& io, int channel, std::string_view path) {
  FileChannel& open = channelToOpen(io, channel);
  OpenTarget target = resolveTarget(io, path);
  if (!target.exists) raiseFailure(53, io.site);
  int fd = -1;
  int error = hostOpen(io.host.faults, target.hostPath, HostAccess::Read, false, fd);
  if (error != 0) failOpen(io, -1, HostStep::OpenForReading, error);
  startChannel(open, ChannelMode::Reading, std::move(target.dosPath), fd);
}

void openForWriting(TextIo& io, int channel, std::string_view path) {
  FileChannel& open = channelToOpen(io, channel);
  OpenTarget target = resolveTarget(io, path);
  refuseFileOpenElsewhere(io, target.dosPath);
  int fd = -1;
  // A link there could aim the write at any file: only the name itself is written.
  int error = hostOpen(io.host.faults, target.hostPath, HostAccess::Write, !target.exists, fd,
                       HostLinks::Refuse);
  if (error != 0) failOpen(io, -1, HostStep::OpenForWriting, error);
  startChannel(open, ChannelMode::Writing, std::move(target.dosPath), fd);
  // Emptied at the first hand-over, not here: until then the old text is still on disk.
  open.emptyOnFirstWrite = true;
}

void openForAppend(TextIo& io, int channel, std::string_view path) {
  openAppending(io, channel, path, false);
}

void openForAppendWhole(TextIo& io, int channel, std::string_view path) {
  openAppending(io, channel, path, true);
}

void openForBinary(TextIo& io, int channel, std::string_view path) {
  FileChannel& open = channelToOpen(io, channel);
  OpenTarget target = resolveTarget(io, path);
  FaultSeam& seam = io.host.faults;
  int fd = -1;
  if (target.exists) {
    int error = hostOpen(seam, target.hostPath, HostAccess::ReadWrite, false, fd);
    if (isRefusal(error)) error = hostOpen(seam, target.hostPath, HostAccess::Read, false, fd);
    if (error != 0) failOpen(io, -1, HostStep::OpenBinary, error);
  } else {
    // Read through a link when it is there, but never created through one.
    int error = hostOpen(seam, target.hostPath, HostAccess::ReadWrite, true, fd, HostLinks::Refuse);
    if (error != 0) failOpen(io, -1, HostStep::Create, error);
  }
  startChannel(open, ChannelMode::Binary, std::move(target.dosPath), fd);
}

std::int64_t binaryLength(TextIo& io, int channel) {
  const FileChannel& open = binaryChannel(io, channel);
  std::int64_t length = 0;
  int error = hostLength(io.host.faults, open.fd, length);
  if (error != 0) raiseFailure(failureForHostError(HostStep::Read, error), io.site);
  return length;
}

std::size_t binaryReadAt(TextIo& io, int channel, std::int64_t offset, std::uint8_t* bytes,
                         std::size_t count) {
  const FileChannel& open = binaryChannel(io, channel);
  std::size_t got = 0;
  int error = hostReadAt(io.host.faults, open.fd, offset, bytes, count, got);
  if (error != 0) raiseFailure(failureForHostError(HostStep::Read, error), io.site);
  return got;
}

void closeChannel(TextIo& io, int channel) {
  if (!channelInRange(channel)) return;
  int failure = closeReporting(io, channel);
  if (failure != 0) raiseFailure(failure, io.site);
}

void closeAllChannels(TextIo& io) {
  // Every channel is closed even when one fails; the first failure is the one reported.
  int first = 0;
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    int failure = closeReporting(io, channel);
    if (first == 0) first = failure;
  }
  if (first != 0) raiseFailure(first, io.site);
}

void closeAllChannelsQuietly(TextIo& io) {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    closeReporting(io, channel);
  }
}

namespace {

void putByte(FileChannel& open, std::uint8_t byte) {
  open.buffer[open.used++] = byte;
  const char text = static_cast<char>(byte);
  open.column = channel_detail::columnAfter(open.column, std::string_view(&text, 1));
}

// The checks' failures and the hand-over, out of line so that the per-byte path stays a leaf.
[[gnu::noinline]] void writeByteSlowly(TextIo& io, int channel, std::uint8_t byte) {
  if (!channelInRange(channel)) raiseFailure(52, io.site);
  FileChannel& open = io.channels[channel];
  if (open.mode == ChannelMode::Free) raiseFailure(52, io.site);
  if (!isTextSink(open.mode)) raiseFailure(54, io.site);
  if (open.used == kChannelBufferSize) {
    int failure = handOverKeepingWhole(io, open);
    if (failure != 0) raiseFailure(failure, io.site);
  }
  putByte(open, byte);
}

// Fills the buffer up to its end, then hands it over at the next byte, as byte by byte.
[[gnu::noinline]] void writeBytesSlowly(TextIo& io, int channel, std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    FileChannel* open = channelInRange(channel) ? &io.channels[channel] : nullptr;
    if (open == nullptr || !isTextSink(open->mode) || open->used == kChannelBufferSize) {
      writeByteSlowly(io, channel, static_cast<std::uint8_t>(bytes[at++]));
      continue;
    }
    std::size_t room = std::min(kChannelBufferSize - open->used, bytes.size() - at);
    channelPutIfRoom(*open, bytes.substr(at, room));
    at += room;
  }
}

}  // namespace

void channelWriteBytes(TextIo& io, int channel, std::string_view bytes) {
  if (channelInRange(channel) && channelPutIfRoom(io.channels[channel], bytes)) [[likely]]
    return;
  writeBytesSlowly(io, channel, bytes);
}

void channelWriteByte(TextIo& io, int channel, std::uint8_t byte) {
  if (channelInRange(channel)) [[likely]] {
    FileChannel& open = io.channels[channel];
    if (isTextSink(open.mode) && open.used < kChannelBufferSize) [[likely]] {
      putByte(open, byte);
      return;
    }
  }
  writeByteSlowly(io, channel, byte);
}
