#include "textio/channels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "dos/dos_path.h"
#include "dos/failures.h"
#include "dos/host_errors.h"
#include "host/host_fs.h"
#include "textio/caller_notes.h"
#include "textio/output.h"
#include "textio/run_failure.h"
#include "textio/text_io.h"

// Opening, writing, reading and closing numbered channels.

namespace {

constexpr std::size_t kAppendLookBack = 128;
constexpr std::uint8_t kEndOfFileMark = 0x1A;

bool channelInRange(int channel) {
  return channel >= kFirstChannel && channel <= kLastChannel;
}

// The DOS path a failed open names: completed when it can be, else as it was given.
std::string namedPath(const TextIo& io, std::string_view path) {
  CompletedPath completed = completeDosPath(path, io.machine.drives, io.machine.current);
  return completed.failure == Failure::None ? completed.path : shownAsGiven(path);
}

FileChannel& channelToOpen(TextIo& io, int channel, std::string_view path) {
  if (!channelInRange(channel)) {
    raiseFailure(Failure::BadFileNameOrNumber, io.site,
                 {"opening", namedPath(io, path), {}, {}, "no such channel"});
  }
  FileChannel& open = io.channels[channel];
  if (open.mode != ChannelMode::Free) {
    FailureDoing doing{"opening", namedPath(io, path), {}, {}, {}};
    doing.reason = "channel " + std::to_string(channel) + " is still open";
    if (open.path != doing.dosPath) doing.reason += " on " + open.path;
    raiseFailure(Failure::FileAlreadyOpen, io.site, std::move(doing));
  }
  return open;
}

OpenPath openPath(TextIo& io, std::string_view path, std::string_view action) {
  OpenPath target = resolveOpenPath(io.machine.faults, path, io.machine.drives, io.machine.current);
  if (target.failure == Failure::None) return target;
  raiseFailure(target.failure, io.site, openPathDoing(target, path, action));
}

// Writing to a file that another channel holds would interleave two buffers in one file.
void refuseFileOpenElsewhere(TextIo& io, const OpenPath& target) {
  for (int other = kFirstChannel; other <= kLastChannel; ++other) {
    const FileChannel& held = io.channels[other];
    if (held.mode != ChannelMode::Free && held.path == target.dosPath) {
      raiseFailure(Failure::FileAlreadyOpen, io.site,
                   {"opening", target.dosPath, target.hostPath, {}, "another channel holds it"});
    }
  }
}

// What an open that made or would have made the file says it was doing.
std::string_view openingAction(const OpenPath& target) {
  return target.exists ? "opening" : "creating";
}

// The channel stays free: the host file opened so far is let go before the failure.
[[noreturn]] void failOpen(TextIo& io, FileDescriptor& fd, HostStep step, HostError error,
                           const OpenPath& target, std::string_view action) {
  if (fd) hostClose(io.machine.faults, fd);
  raiseFailure(failureForHostError(step, error), io.site,
               {action, target.dosPath, target.hostPath, error, {}});
}

// An open whose file is not one the run may take there: let go before a byte moves.
[[noreturn]] void refuseOpen(TextIo& io, FileDescriptor& fd, const OpenPath& target,
                             std::string_view action, std::string reason) {
  if (fd) hostClose(io.machine.faults, fd);
  raiseFailure(Failure::PathFileAccessError, io.site,
               {action, target.dosPath, target.hostPath, {}, std::move(reason)});
}

KnownName* knownName(TextIo& io, const std::string& dosPath) {
  for (KnownName& known : io.knownNames) {
    if (known.dosPath == dosPath) return &known;
  }
  return nullptr;
}

void remember(TextIo& io, const std::string& dosPath, bool own, bool present,
              const HostFacts& file) {
  KnownName* known = knownName(io, dosPath);
  if (known == nullptr) known = &io.knownNames.emplace_back(KnownName{dosPath, false, false, {}});
  known->own = known->own || own;
  known->present = present;
  known->file = file;
}

// Why the file found at a known name is not the one the run may take there; empty when it
// is, or when the name is not known.
std::string notTheKnownFile(const KnownName* known, const HostFacts& found) {
  if (known == nullptr) return {};
  if (!known->present) return refusalReason(Refusal::NotMadeByThisRun);
  if (sameFile(known->file, found)) return {};
  return refusalReason(known->own ? Refusal::NoLongerMade : Refusal::NotTheFileRead);
}

bool isTrusted(const std::vector<unsigned>& owners, unsigned owner) {
  return std::find(owners.begin(), owners.end(), owner) != owners.end();
}

// Why a file is not one to take from whoever owns it or the link to it; empty when it is.
std::string untrustedOwner(const TrustedOwners& owners, const OpenPath& target,
                           const HostFacts& file) {
  if (!owners.checked) return {};
  if (target.entry.kind == HostEntry::Link && !isTrusted(owners.links, target.entry.owner)) {
    return refusalReason(Refusal::LinkOwnerNotTrusted, std::to_string(target.entry.owner));
  }
  if (!isTrusted(owners.files, file.owner)) {
    return refusalReason(Refusal::OwnerNotTrusted, std::to_string(file.owner));
  }
  return {};
}

// The group a file made in a directory gets: the directory's when it is set-group-ID,
// else the maker's.
unsigned groupOfNewFile(TextIo& io, const HostName& name) {
  const std::size_t slash = name.path.find_last_of('/');
  const HostName directory(name.at, slash == std::string::npos ? std::string(".")
                                    : slash == 0               ? std::string("/")
                                                               : name.path.substr(0, slash));
  HostFacts facts;
  if (!hostLook(io.machine.faults, directory, facts) && (facts.permissions & 02000) != 0) {
    return facts.group;
  }
  return hostEffectiveGroup();
}

// Makes a new file for appending with the access asked for: where it would get another
// group than `access.group`, it is made without group bits, given the group, and only then
// given them; a group that cannot be given leaves it without them.
HostError createForAppend(TextIo& io, const OpenPath& target, const NewFileAccess& access,
                          FileDescriptor& fd, HostFacts& made) {
  FaultSeam& seam = io.machine.faults;
  const unsigned permissions = kNewFilePermissions & access.permissions;
  const bool regroup = access.group >= 0 && (permissions & 0070) != 0 &&
                       groupOfNewFile(io, target.hostName) != static_cast<unsigned>(access.group);
  HostError error =
      hostOpen(seam, target.hostName, HostAccess::ReadWrite, HostCreate::New, fd, HostLinks::Refuse,
               regroup ? permissions & ~0070U : permissions, &made);
  if (error) return error;
  if (access.group < 0 || made.group == static_cast<unsigned>(access.group)) return {};
  if (!regroup) {
    // Another group than the one foreseen: it keeps no group bits.
    if ((made.permissions & 0070) == 0) return {};
    error = hostSetPermissions(seam, fd.get(), made.permissions & ~0070U);
    if (!error) made.permissions &= ~0070U;
    return error;
  }
  if (hostSetOwner(seam, fd.get(), -1, access.group)) return {};
  made.group = static_cast<unsigned>(access.group);
  const unsigned grouped = made.permissions | (permissions & 0070 & ~hostCreationMask());
  // Failing, the file is only the less readable.
  if (grouped != made.permissions && !hostSetPermissions(seam, fd.get(), grouped)) {
    made.permissions = grouped;
  }
  return {};
}

void startChannel(FileChannel& open, ChannelMode mode, const OpenPath& target, FileDescriptor fd) {
  open.mode = mode;
  open.path = target.dosPath;
  open.hostPath = target.hostPath;
  open.fd = std::move(fd);
  open.file = HostFacts{};
  // A text channel's buffer is kept while the channel is free: the lists are opened again.
  if (mode != ChannelMode::Binary) open.buffer.resize(kChannelBufferSize);
  open.column = 0;
  open.pending = 0;
  open.writeAt = 0;
  open.emptyOnFirstWrite = false;
  open.whole = WholeBlocks{};
  open.filled = 0;
  open.readPosition = 0;
  open.readFrom = 0;
  open.endFlag = false;
}

void freeChannel(FileChannel& open) {
  open.mode = ChannelMode::Free;
  open.path.clear();
  open.hostPath.clear();
  open.fd.reset();
  open.file = HostFacts{};
  open.pending = 0;
  open.filled = 0;
  open.readPosition = 0;
  open.whole = WholeBlocks{};
}

// Where appending to a file starts: at the first 0x1A among its last 128 bytes, else at its
// end. `tail` holds those bytes, from `tailStart`.
std::int64_t appendStart(std::int64_t tailStart, std::string_view tail) {
  const std::size_t mark = tail.find(static_cast<char>(kEndOfFileMark));
  return tailStart + static_cast<std::int64_t>(mark == std::string_view::npos ? tail.size() : mark);
}

// The next block starts where its own open would: the file is as this channel left it.
void startBlock(WholeBlocks& whole) {
  whole.blockStart = appendStart(whole.knownStart, whole.known);
  whole.lengthAtBlock = whole.length;
  whole.tailAtBlock =
      whole.known.substr(static_cast<std::size_t>(whole.blockStart - whole.knownStart));
}

// Keeps what a whole-blocks channel knows of its file up to date after `count` bytes
// reached it at `at`. Only the file's last bytes are known, and only they matter.
void noteWritten(WholeBlocks& whole, std::int64_t at, const std::uint8_t* bytes,
                 std::size_t count) {
  if (at < whole.knownStart) {
    // Bytes before the known ones end before the file does.
    const auto skip = static_cast<std::uint64_t>(whole.knownStart - at);
    if (skip >= count) return;
    at = whole.knownStart;
    bytes += skip;
    count -= static_cast<std::size_t>(skip);
  }
  const auto from = static_cast<std::size_t>(at - whole.knownStart);
  if (whole.known.size() < from + count) whole.known.resize(from + count);
  whole.known.replace(from, count, reinterpret_cast<const char*>(bytes), count);
  whole.length = std::max(whole.length, at + static_cast<std::int64_t>(count));
  if (whole.known.size() > kAppendLookBack) {
    const std::size_t drop = whole.known.size() - kAppendLookBack;
    whole.known.erase(0, drop);
    whole.knownStart += static_cast<std::int64_t>(drop);
  }
}

void openAppending(TextIo& io, int channel, std::string_view path, bool whole,
                   const NewFileAccess& access) {
  FileChannel& open = channelToOpen(io, channel, path);
  OpenPath target = openPath(io, path, "opening");
  refuseFileOpenElsewhere(io, target);
  FaultSeam& seam = io.machine.faults;
  FileDescriptor fd;
  HostFacts file;
  HostError error = target.exists
                        ? hostOpen(seam, target.hostName, HostAccess::ReadWrite, HostCreate::No, fd,
                                   HostLinks::Refuse, kNewFilePermissions, &file)
                        : createForAppend(io, target, access, fd, file);
  if (error) failOpen(io, fd, HostStep::OpenForAppend, error, target, openingAction(target));
  KnownName* known = knownName(io, target.dosPath);
  if (target.exists) {
    if (std::string why = notTheKnownFile(known, file); !why.empty()) {
      refuseOpen(io, fd, target, "opening", std::move(why));
    }
  }
  // Made here, or the one made before: from now on this file alone is the name's.
  if (!target.exists || (known != nullptr && known->own)) {
    remember(io, target.dosPath, true, true, file);
  }
  std::int64_t length = 0;
  error = hostLength(seam, fd.get(), length);
  if (error) failOpen(io, fd, HostStep::OpenForAppend, error, target, "opening");

  const std::int64_t tailStart =
      length > static_cast<std::int64_t>(kAppendLookBack) ? length - kAppendLookBack : 0;
  std::string tail(static_cast<std::size_t>(length - tailStart), '\0');
  std::size_t got = 0;
  if (length > 0) {
    error = hostReadAt(seam, fd.get(), tailStart, reinterpret_cast<std::uint8_t*>(tail.data()),
                       tail.size(), got);
    if (error) failOpen(io, fd, HostStep::OpenForAppend, error, target, "opening");
  }
  tail.resize(std::min(got, tail.size()));

  startChannel(open, ChannelMode::Appending, target, std::move(fd));
  open.file = file;
  open.writeAt = appendStart(tailStart, tail);
  if (whole) {
    open.whole.on = true;
    open.whole.length = length;
    open.whole.knownStart = tailStart;
    open.whole.known = std::move(tail);
    startBlock(open.whole);
  }
}

// Puts a whole-blocks channel's file back as it was when the block started, and the channel
// with it. When even this fails there is nothing left to try: the hand-over's failure is
// reported.
void cutBackBlock(TextIo& io, FileChannel& open) {
  FaultSeam& seam = io.machine.faults;
  WholeBlocks& whole = open.whole;
  if (!whole.tailAtBlock.empty()) {
    std::size_t put = 0;
    hostWriteAt(seam, open.fd.get(), whole.blockStart,
                reinterpret_cast<const std::uint8_t*>(whole.tailAtBlock.data()),
                whole.tailAtBlock.size(), put);
  }
  hostTruncate(seam, open.fd.get(), whole.lengthAtBlock);
  open.writeAt = whole.blockStart;
  open.pending = 0;
  open.column = 0;
}

// A hand-over or a close that failed: its failure and what it was doing.
struct ChannelFault {
  Failure number = Failure::None;
  FailureDoing doing;
};

ChannelFault channelFault(const FileChannel& open, Failure number, std::string_view action,
                          HostError error, std::string reason = {}) {
  return {number, {action, open.path, open.hostPath, error, std::move(reason)}};
}

ChannelFault writeFault(const FileChannel& open, HostError error) {
  return channelFault(open, failureForHostError(HostStep::Write, error), "writing", error);
}

[[noreturn]] void raiseFault(TextIo& io, ChannelFault fault) {
  raiseFailure(fault.number, io.site, std::move(fault.doing));
}

// Writes the buffer out; returns no failure or the one met. What did not reach the file
// stays in the buffer, so a later hand-over carries on right behind the bytes that did.
ChannelFault handOver(TextIo& io, FileChannel& open) {
  FaultSeam& seam = io.machine.faults;
  if (open.emptyOnFirstWrite) {
    HostError error = hostTruncate(seam, open.fd.get(), 0);
    if (error) return writeFault(open, error);
    open.emptyOnFirstWrite = false;
  }
  if (open.pending == 0) return {};
  std::size_t put = 0;
  HostError error =
      hostWriteAt(seam, open.fd.get(), open.writeAt, open.buffer.data(), open.pending, put);
  if (put > open.pending) put = open.pending;
  if (open.whole.on) noteWritten(open.whole, open.writeAt, open.buffer.data(), put);
  open.writeAt += static_cast<std::int64_t>(put);
  if (put > 0 && put < open.pending) {
    std::memmove(open.buffer.data(), open.buffer.data() + put, open.pending - put);
  }
  open.pending -= put;
  if (error) return writeFault(open, error);
  // A file that silently takes fewer bytes than it is handed has run out of room.
  if (open.pending != 0) {
    return channelFault(open, Failure::DiskFull, "writing", {},
                        "the file took only part of the text");
  }
  return {};
}

ChannelFault handOverKeepingWhole(TextIo& io, FileChannel& open) {
  ChannelFault fault = handOver(io, open);
  if (fault.number != Failure::None && open.whole.on) cutBackBlock(io, open);
  return fault;
}

// Closes one channel and reports its failure. A channel whose hand-over or close
// fails is freed all the same: its host file is let go, so nothing retries the write later
// behind the failure report's back, and the channel can be opened again.
ChannelFault closeReporting(TextIo& io, int channel) {
  FileChannel& open = io.channels[channel];
  if (open.mode == ChannelMode::Free) return {};
  ChannelFault fault;
  if (isTextSink(open.mode) && (open.pending > 0 || open.emptyOnFirstWrite)) {
    fault = handOverKeepingWhole(io, open);
  }
  HostError error = hostClose(io.machine.faults, open.fd);
  if (fault.number == Failure::None && error) {
    fault = channelFault(open, failureForHostError(HostStep::Close, error), "closing", error);
  }
  freeChannel(open);
  return fault;
}

// A channel that cannot serve the step: out of range, free, or open in another mode.
[[noreturn]] void raiseMisusedChannel(TextIo& io, Failure number, std::string_view action,
                                      int channel, std::string_view why) {
  FailureDoing doing{action, {}, {}, {}, "channel " + std::to_string(channel) + " "};
  doing.reason += why;
  if (channelInRange(channel)) {
    doing.dosPath = io.channels[channel].path;
    doing.hostPath = io.channels[channel].hostPath;
  }
  raiseFailure(number, io.site, std::move(doing));
}

[[noreturn]] void raiseReadFailure(TextIo& io, const FileChannel& open, HostError error) {
  raiseFailure(failureForHostError(HostStep::Read, error), io.site,
               {"reading", open.path, open.hostPath, error, {}});
}

const FileChannel& binaryChannel(TextIo& io, int channel) {
  if (!channelInRange(channel)) {
    raiseMisusedChannel(io, Failure::BadFileNameOrNumber, "reading", channel, "does not exist");
  }
  const FileChannel& open = io.channels[channel];
  if (open.mode == ChannelMode::Free) {
    raiseMisusedChannel(io, Failure::BadFileNameOrNumber, "reading", channel, "is not open");
  }
  if (open.mode != ChannelMode::Binary) {
    raiseMisusedChannel(io, Failure::BadFileMode, "reading", channel, "is open for text");
  }
  return open;
}

// Hands a full buffer to the file before more goes in.
void makeRoom(TextIo& io, FileChannel& open) {
  if (open.pending < kChannelBufferSize) [[likely]]
    return;
  ChannelFault fault = handOverKeepingWhole(io, open);
  if (fault.number != Failure::None) raiseFault(io, std::move(fault));
}

}  // namespace

FailureDoing openPathDoing(const OpenPath& target, std::string_view path, std::string_view action) {
  FailureDoing doing{action, target.dosPath, target.hostPath, target.error, {}};
  if (doing.dosPath.empty()) doing.dosPath = shownAsGiven(path);
  if (target.error) {
    doing.reason = hostErrorReason(target.error, true);
  } else if (!target.why.empty()) {
    doing.reason = target.why;
  } else if (target.failure == Failure::DeviceUnavailable) {
    doing.reason = "the drive is not mapped (KELPAIR_DRIVE_<letter> is not set)";
  } else {
    doing.reason = "the name breaks the rules of DOS names";
  }
  return doing;
}

void openForReading(TextIo& io, int channel, std::string_view path, const TrustedOwners& owners) {
  FileChannel& open = channelToOpen(io, channel, path);
  OpenPath target = openPath(io, path, "opening");
  KnownName* known = knownName(io, target.dosPath);
  const bool own = known != nullptr && known->own;
  if (!target.exists) {
    // Nothing there now: a file that comes later is not the one read.
    if (!own) remember(io, target.dosPath, false, false, {});
    raiseFailure(Failure::FileNotFound, io.site,
                 {"opening", target.dosPath, target.hostPath, HostError{ENOENT}, {}});
  }
  FileDescriptor fd;
  HostFacts file;
  // The run's own file is its own only as itself: never through a link.
  HostError error =
      hostOpen(io.machine.faults, target.hostName, HostAccess::Read, HostCreate::No, fd,
               own ? HostLinks::Refuse : HostLinks::Follow, kNewFilePermissions, &file);
  if (error) {
    if (!own) remember(io, target.dosPath, false, true, target.entry);
    failOpen(io, fd, HostStep::OpenForReading, error, target, "opening");
  }
  if (own) {
    if (std::string why = notTheKnownFile(known, file); !why.empty()) {
      refuseOpen(io, fd, target, "opening", std::move(why));
    }
  } else {
    remember(io, target.dosPath, false, true, file);
  }
  if (std::string why = untrustedOwner(owners, target, file); !why.empty()) {
    refuseOpen(io, fd, target, "opening", std::move(why));
  }
  startChannel(open, ChannelMode::Reading, target, std::move(fd));
  open.file = file;
}

void openForWriting(TextIo& io, int channel, std::string_view path, const TrustedOwners& owners) {
  FileChannel& open = channelToOpen(io, channel, path);
  OpenPath target = openPath(io, path, "opening");
  refuseFileOpenElsewhere(io, target);
  FileDescriptor fd;
  HostFacts file;
  // A link there could aim the write at any file: only the name itself is written.
  HostError error = hostOpen(io.machine.faults, target.hostName, HostAccess::Write,
                             target.exists ? HostCreate::No : HostCreate::New, fd,
                             HostLinks::Refuse, kNewFilePermissions, &file);
  if (error) failOpen(io, fd, HostStep::OpenForWriting, error, target, openingAction(target));
  // A file that is there is emptied only when it is the one the run read or made there.
  if (target.exists) {
    if (std::string why = notTheKnownFile(knownName(io, target.dosPath), file); !why.empty()) {
      refuseOpen(io, fd, target, "opening", std::move(why));
    }
  }
  if (std::string why = untrustedOwner(owners, target, file); !why.empty()) {
    refuseOpen(io, fd, target, "opening", std::move(why));
  }
  remember(io, target.dosPath, true, true, file);
  startChannel(open, ChannelMode::Writing, target, std::move(fd));
  open.file = file;
  // Emptied at the first hand-over, not here: until then the old text is still on disk.
  open.emptyOnFirstWrite = true;
}

void openForReading(TextIo& io, int channel, std::string_view path) {
  openForReading(io, channel, path, TrustedOwners{});
}

void openForWriting(TextIo& io, int channel, std::string_view path) {
  openForWriting(io, channel, path, TrustedOwners{});
}

void openForAppend(TextIo& io, int channel, std::string_view path) {
  openAppending(io, channel, path, false, NewFileAccess{});
}

void openForAppendWhole(TextIo& io, int channel, std::string_view path) {
  openAppending(io, channel, path, true, NewFileAccess{});
}

void openForAppend(TextIo& io, int channel, std::string_view path, const NewFileAccess& access) {
  openAppending(io, channel, path, false, access);
}

void openForAppendWhole(TextIo& io, int channel, std::string_view path,
                        const NewFileAccess& access) {
  openAppending(io, channel, path, true, access);
}

void claimRunFile(TextIo& io, std::string_view path) {
  const CompletedPath completed = completeDosPath(path, io.machine.drives, io.machine.current);
  if (completed.failure != Failure::None) return;
  if (KnownName* known = knownName(io, completed.path)) {
    known->own = true;
    return;
  }
  io.knownNames.push_back(KnownName{completed.path, true, false, {}});
}

FailureDoing notRunsOwnFile(TextIo& io, std::string_view path) {
  const OpenPath target =
      resolveOpenPath(io.machine.faults, path, io.machine.drives, io.machine.current);
  if (target.failure != Failure::None || !target.exists) return {};
  const KnownName* known = knownName(io, target.dosPath);
  // A link or a second name is the command's own to refuse, and to say.
  if (known == nullptr || !known->own || target.entry.kind != HostEntry::File) return {};
  return {{}, target.dosPath, target.hostPath, {}, notTheKnownFile(known, target.entry)};
}

void openForBinary(TextIo& io, int channel, std::string_view path) {
  FileChannel& open = channelToOpen(io, channel, path);
  OpenPath target = openPath(io, path, "opening");
  FaultSeam& seam = io.machine.faults;
  FileDescriptor fd;
  HostFacts file;
  if (target.exists) {
    HostError error = hostOpen(seam, target.hostName, HostAccess::Read, HostCreate::No, fd,
                               HostLinks::Follow, kNewFilePermissions, &file);
    if (error) failOpen(io, fd, HostStep::OpenBinary, error, target, "opening");
  } else {
    // Read through a link when it is there, but never created through one.
    HostError error = hostOpen(seam, target.hostName, HostAccess::Read, HostCreate::New, fd,
                               HostLinks::Refuse, kNewFilePermissions, &file);
    if (error) failOpen(io, fd, HostStep::Create, error, target, "creating");
  }
  std::int64_t length = 0;
  if (HostError error = hostLength(seam, fd.get(), length)) {
    failOpen(io, fd, HostStep::OpenBinary, error, target, "opening");
  }
  if (length > kLongestDosFile) {
    hostClose(seam, fd);
    raiseFailure(
        Failure::PathFileAccessError, io.site,
        {"opening", target.dosPath, target.hostPath, {}, refusalReason(Refusal::LongerThanDos)});
  }
  startChannel(open, ChannelMode::Binary, target, std::move(fd));
  open.file = file;
  open.created = !target.exists;
}

const HostFacts* openFileFacts(const TextIo& io, int channel) {
  if (!channelInRange(channel) || io.channels[channel].mode == ChannelMode::Free) return nullptr;
  return &io.channels[channel].file;
}

bool binaryCreated(const TextIo& io, int channel) {
  return channelInRange(channel) && io.channels[channel].mode == ChannelMode::Binary &&
         io.channels[channel].created;
}

void endWholeBlock(TextIo& io, int channel) {
  FileChannel& open = textSinkChannel(io, channel);
  if (!open.whole.on) return;
  ChannelFault fault = handOverKeepingWhole(io, open);
  if (fault.number != Failure::None) {
    // As when the block's own channel was closed behind it: the channel is let go.
    hostClose(io.machine.faults, open.fd);
    freeChannel(open);
    raiseFault(io, std::move(fault));
  }
  open.column = 0;
  startBlock(open.whole);
  open.writeAt = open.whole.blockStart;
}

bool channelIsOpen(const TextIo& io, int channel) {
  return channelInRange(channel) && io.channels[channel].mode != ChannelMode::Free;
}

std::int64_t binaryLength(TextIo& io, int channel) {
  const FileChannel& open = binaryChannel(io, channel);
  std::int64_t length = 0;
  HostError error = hostLength(io.machine.faults, open.fd.get(), length);
  if (error) raiseReadFailure(io, open, error);
  if (length > kLongestDosFile) {
    raiseFailure(Failure::PathFileAccessError, io.site,
                 {"reading", open.path, open.hostPath, {}, refusalReason(Refusal::LongerThanDos)});
  }
  return length;
}

std::size_t binaryReadAt(TextIo& io, int channel, std::int64_t offset, std::uint8_t* bytes,
                         std::size_t count) {
  const FileChannel& open = binaryChannel(io, channel);
  std::size_t got = 0;
  HostError error = hostReadAt(io.machine.faults, open.fd.get(), offset, bytes, count, got);
  if (error) raiseReadFailure(io, open, error);
  return got;
}

void closeChannel(TextIo& io, int channel) {
  if (!channelInRange(channel)) return;
  ChannelFault fault = closeReporting(io, channel);
  if (fault.number != Failure::None) raiseFault(io, std::move(fault));
}

void closeAllChannels(TextIo& io) {
  // Every channel is closed even when one fails; the first failure is the one reported.
  ChannelFault first;
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    ChannelFault fault = closeReporting(io, channel);
    if (first.number == Failure::None) first = std::move(fault);
  }
  if (first.number != Failure::None) raiseFault(io, std::move(first));
}

void closeAllChannelsQuietly(TextIo& io) {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    closeReporting(io, channel);
  }
}

FileChannel& textSinkChannel(TextIo& io, int channel) {
  if (!channelInRange(channel)) {
    raiseMisusedChannel(io, Failure::BadFileNameOrNumber, "writing", channel, "does not exist");
  }
  FileChannel& open = io.channels[channel];
  if (open.mode == ChannelMode::Free) {
    raiseMisusedChannel(io, Failure::BadFileNameOrNumber, "writing", channel, "is not open");
  }
  if (!isTextSink(open.mode)) {
    raiseMisusedChannel(io, Failure::BadFileMode, "writing", channel, "is open for reading");
  }
  return open;
}

std::uint8_t columnAfter(std::uint8_t column, std::string_view bytes) {
  // Only the bytes after the last CR count, so they are counted from the end.
  unsigned printable = 0;
  for (std::size_t at = bytes.size(); at-- > 0;) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte == '\r') return static_cast<std::uint8_t>(printable);
    printable += byte >= 0x20 ? 1 : 0;
  }
  return static_cast<std::uint8_t>(column + printable);
}

// Fills the buffer up to its end, then hands it over before the next byte, as byte by byte.
void channelPut(TextIo& io, FileChannel& open, std::string_view bytes) {
  // Most puts fit in the buffer as it is.
  if (bytes.size() <= kChannelBufferSize - open.pending) [[likely]] {
    std::memcpy(open.buffer.data() + open.pending, bytes.data(), bytes.size());
    open.column = columnAfter(open.column, bytes);
    open.pending += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    makeRoom(io, open);
    const std::size_t count = std::min(bytes.size(), kChannelBufferSize - open.pending);
    std::memcpy(open.buffer.data() + open.pending, bytes.data(), count);
    open.column = columnAfter(open.column, bytes.substr(0, count));
    open.pending += count;
    bytes.remove_prefix(count);
  }
}

void channelPutSpaces(TextIo& io, FileChannel& open, std::size_t count) {
  while (count > 0) {
    makeRoom(io, open);
    const std::size_t spaces = std::min(count, kChannelBufferSize - open.pending);
    std::fill_n(open.buffer.data() + open.pending, spaces, ' ');
    open.pending += spaces;
    open.column = static_cast<std::uint8_t>(open.column + spaces);
    count -= spaces;
  }
}

void channelPutLineEnd(TextIo& io, FileChannel& open) {
  channelPut(io, open, "\r\n");
}

FileChannel& textSourceChannel(TextIo& io, int channel) {
  if (!channelInRange(channel)) [[unlikely]]
    raiseMisusedChannel(io, Failure::BadFileNameOrNumber, "reading", channel, "does not exist");
  FileChannel& open = io.channels[channel];
  switch (open.mode) {
    case ChannelMode::Reading:
      return open;
    case ChannelMode::Free:
      raiseMisusedChannel(io, Failure::BadFileNameOrNumber, "reading", channel, "is not open");
    case ChannelMode::Binary:
      raiseMisusedChannel(io, Failure::BadFileMode, "reading", channel, "is open for records");
    case ChannelMode::Writing:
    case ChannelMode::Appending:
      break;
  }
  raiseMisusedChannel(io, Failure::InputPastEnd, "reading", channel, "is open for writing");
}

void raiseChannelFailure(TextIo& io, const FileChannel& open, Failure number,
                         std::string_view action, std::string reason) {
  raiseFailure(number, io.site, {action, open.path, open.hostPath, {}, std::move(reason)});
}

// A buffer that came back short held the last bytes before the end, so the file is not asked
// again. A failed read leaves the buffer as it was, and the next read tries again.
int channelRefill(TextIo& io, FileChannel& open) {
  if (open.endFlag || (open.filled < kChannelBufferSize && open.readFrom > 0)) {
    open.endFlag = true;
    return kChannelEnd;
  }
  // A list of any length may be read in one item: a signal must not wait for its end.
  checkSignals(io);
  std::size_t got = 0;
  HostError error = hostReadAt(io.machine.faults, open.fd.get(), open.readFrom, open.buffer.data(),
                               kChannelBufferSize, got);
  if (error) raiseReadFailure(io, open, error);
  if (got > kChannelBufferSize) got = kChannelBufferSize;
  open.readFrom += static_cast<std::int64_t>(got);
  if (const void* mark = std::memchr(open.buffer.data(), kEndOfFileMark, got)) {
    got = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - open.buffer.data());
  }
  open.filled = got;
  open.readPosition = 0;
  if (got == 0) {
    open.endFlag = true;
    return kChannelEnd;
  }
  return open.buffer[open.readPosition++];
}
