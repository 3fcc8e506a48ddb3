#include "run/groups.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "detect/scan.h"
#include "dos/cp437.h"
#include "dos/dos_path.h"
#include "dos/host_errors.h"
#include "host/error_stream.h"
#include "host/host_fs.h"
#include "host/std_streams.h"
#include "run/entry.h"
#include "run/run.h"
#include "run/sites.h"
#include "textio/caller_notes.h"
#include "textio/channels.h"

namespace {

// The user file is read this many records at a time: 1 MiB.
constexpr std::int64_t kRecordsPerRead = 4096;
// The view goes to standard output about this many bytes at a time.
constexpr std::size_t kViewWriteSize = 64 * 1024;
constexpr int kViewNotWrittenStatus = 1;

struct UserFile {
  HostName name;
  std::string dosPath;   // empty when it was named by its host path
  std::string hostPath;  // as the JSON and the failure lines name it
};

RunFailure failureOf(Failure number, Site site, FailureDoing doing) {
  return RunFailure{number, site, std::move(doing)};
}

// The user file of KELVANE.CFG, looked up as the scan looks it up.
std::optional<RunFailure> configuredUserFile(RunState& state, UserFile& file, bool& exists) {
  if (auto failure = readSiteConfigurationAlone(state)) return failure;
  DosMachine& machine = state.io.machine;
  const std::string path = state.bbsDirectory + std::string(run_files::kUserFile);
  const OpenPath target = resolveOpenPath(machine.faults, path, machine.drives, machine.current);
  if (target.failure != Failure::None) {
    return failureOf(target.failure, sites::kViewOpenUserFile,
                     openPathDoing(target, path, "opening"));
  }
  file = {target.hostName, target.dosPath, target.hostPath};
  exists = target.exists;
  return std::nullopt;
}

// A user file missing at its open is "File not found" in a directory that is there, as a
// DOS path finds it, and "Path not found" when its directory is missing too.
Failure missingFileFailure(FaultSeam& seam, const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : hostPath.substr(0, slash);
  HostFacts facts;
  hostLook(seam, directory, facts);
  return facts.kind == HostEntry::Directory ? Failure::FileNotFound : Failure::PathNotFound;
}

// Reads the telephone field of every record into `sets`, a megabyte a read, with the run's
// limits: whole records only, and none of a file longer than a DOS length holds.
std::optional<RunFailure> readUserFile(TextIo& io, const UserFile& file, bool exists,
                                       GroupKey match, PhoneSets& sets) {
  FaultSeam& seam = io.machine.faults;
  auto doing = [&file](std::string_view action, HostError error, std::string reason = {}) {
    return FailureDoing{action, file.dosPath, file.hostPath, error, std::move(reason)};
  };
  io.site = sites::kViewOpenUserFile;
  FileDescriptor fd;
  HostError error =
      exists ? hostOpen(seam, file.name, HostAccess::Read, HostCreate::No, fd) : HostError{ENOENT};
  if (error) {
    const Failure number = error.code == ENOENT
                               ? (file.dosPath.empty() ? missingFileFailure(seam, file.hostPath)
                                                       : Failure::FileNotFound)
                               : failureForHostError(HostStep::OpenBinary, error);
    return failureOf(number, io.site,
                     doing("opening", error,
                           number == Failure::PathNotFound ? hostErrorReason(error, true) : ""));
  }
  io.site = sites::kViewUserFileLength;
  std::int64_t length = 0;
  if ((error = hostLength(seam, fd.get(), length))) {
    return failureOf(failureForHostError(HostStep::OpenBinary, error), io.site,
                     doing("opening", error));
  }
  if (length > kLongestDosFile) {
    return failureOf(Failure::PathFileAccessError, io.site,
                     doing("opening", {}, refusalReason(Refusal::LongerThanDos)));
  }
  const std::int64_t records = userRecordsInLength(length);
  startPhoneSets(sets, match, records);

  io.site = sites::kViewReadUserFile;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kRecordsPerRead * kUserRecordSize));
  bool cut = false;
  for (std::int64_t first = 0; first < records && !cut; first += kRecordsPerRead) {
    const std::int64_t count = std::min(kRecordsPerRead, records - first);
    std::size_t got = 0;
    if ((error = hostReadAt(seam, fd.get(), first * kUserRecordSize, block.data(),
                            static_cast<std::size_t>(count * kUserRecordSize), got))) {
      return failureOf(failureForHostError(HostStep::Read, error), io.site,
                       doing("reading", error));
    }
    for (std::int64_t record = 0; record < count; ++record) {
      const auto fieldStart =
          static_cast<std::size_t>(record * kUserRecordSize + kPhoneFieldOffset);
      // A file cut while it is read ends at its last record, as the scan ends there; a
      // field cut short gives the bytes it has.
      cut = fieldStart >= got;
      if (cut) break;
      addPhoneSetRecord(sets,
                        std::span<const std::uint8_t>(block.data() + fieldStart,
                                                      std::min(got - fieldStart, kPhoneFieldSize)));
    }
  }
  // Read only: nothing is lost when its close fails.
  hostClose(seam, fd);
  return std::nullopt;
}

// --- The formats ------------------------------------------------------------------------

enum class BytesAre { Cp437, Utf8OrCp437 };

// A byte of a field or a key as its character in UTF-8 (0x80 and up as code page 437).
void appendCharacter(std::string& out, std::uint8_t byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    out += utf8Of(cp437Character(byte)).text();
  }
}

// The text view: control bytes, DEL and the backslash as \xNN, so nothing reaches a
// terminal raw and every byte can be told.
void appendShown(std::string& out, std::string_view bytes) {
  // Most fields are printable ASCII alone, which goes as it is.
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; })) {
    out += bytes;
    return;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      appendCharacter(out, byte);
    }
  }
}

// A JSON string of code page 437 bytes, or of a host path: UTF-8 as it stands, other
// bytes as code page 437.
void appendJson(std::string& out, std::string_view bytes, BytesAre are = BytesAre::Cp437) {
  out += '"';
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (are == BytesAre::Utf8OrCp437 && byte >= 0x80) {
      const Utf8Read read = readUtf8(bytes.substr(at));
      if (read.status == Utf8Read::Character) {
        out += bytes.substr(at, read.length);
        at += read.length;
        continue;
      }
    }
    ++at;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      appendCharacter(out, byte);
    }
  }
  out += '"';
}

// An RFC 4180 field, always quoted: its double quotes doubled, every other character as it is.
void appendCsv(std::string& out, std::string_view bytes) {
  out += '"';
  for (const char c : bytes) {
    if (c == '"') out += '"';
    appendCharacter(out, static_cast<std::uint8_t>(c));
  }
  out += '"';
}

std::string_view withoutTrailing(std::string_view bytes, bool nulsToo) {
  while (!bytes.empty() && (bytes.back() == ' ' || (nulsToo && bytes.back() == '\0')))
    bytes.remove_suffix(1);
  return bytes;
}

// The stored field for the JSON and the CSV: less its trailing spaces and NUL bytes.
std::string_view phoneText(std::span<const std::uint8_t> field) {
  return withoutTrailing(
      std::string_view(reinterpret_cast<const char*>(field.data()), field.size()), true);
}

// A number, right-aligned in `width` columns.
void appendNumber(std::string& out, std::int64_t number, std::size_t width = 0) {
  char digits[24];
  const std::size_t length =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
  if (width > length) out.append(width - length, ' ');
  out.append(digits, length);
}

// "1 record", "2 records".
void appendCounted(std::string& out, std::int64_t count, std::string_view one,
                   std::string_view many) {
  appendNumber(out, count);
  out += ' ';
  out += count == 1 ? one : many;
}

void writeText(ViewOutput& out, const PhoneSets& sets) {
  const std::size_t width = std::to_string(sets.records).size();
  for (const PhoneSet& set : sets.listed) {
    if (&set != &sets.listed.front()) out.text += '\n';
    PhoneKey key;
    if (set.blank) {
      out.text += "(no number)";
    } else {
      appendShown(out.text, phoneSetKey(sets, set, key));
    }
    out.text += " (";
    appendCounted(out.text, set.count, "record", "records");
    out.text += ", ";
    appendCounted(out.text, pairsOf(set.count), "pair", "pairs");
    out.text += ")\n";
    for (std::size_t at = 0; at < static_cast<std::size_t>(set.count); ++at) {
      const std::int32_t record = phoneSetRecord(sets, set, at);
      out.text += "  ";
      appendNumber(out.text, record, width);
      const std::span<const std::uint8_t> field = phoneSetField(sets, record);
      // Trailing spaces cannot be seen; NUL bytes, shown as \x00, can.
      const std::string_view shown = withoutTrailing(
          std::string_view(reinterpret_cast<const char*>(field.data()), field.size()), false);
      if (!shown.empty()) {
        out.text += "  ";
        appendShown(out.text, shown);
      }
      out.text += '\n';
      if (out.text.size() >= kViewWriteSize) flushView(out);
    }
  }
  if (!sets.listed.empty()) out.text += '\n';
  const std::int64_t listed = static_cast<std::int64_t>(sets.listed.size());
  appendCounted(out.text, sets.records, "record", "records");
  out.text += ": ";
  appendNumber(out.text, listed);
  out.text += listed == 1 ? " shared number holds " : " shared numbers hold ";
  appendCounted(out.text, sets.recordsListed, "record", "records");
  out.text += " (";
  appendCounted(out.text, sets.pairsListed, "pair", "pairs");
  out.text += "); ";
  appendNumber(out.text, sets.blank);
  out.text += " without a number, ";
  appendNumber(out.text, sets.excluded);
  out.text += " excluded\n";
}

void writeJson(ViewOutput& out, const PhoneSets& sets, std::string_view userFile) {
  out.text += "{\"userFile\": ";
  appendJson(out.text, userFile, BytesAre::Utf8OrCp437);
  out.text += ", \"records\": " + std::to_string(sets.records) + ", \"match\": \"" +
              (sets.groups.rule == GroupKey::FieldDigits ? "digits" : "text") + "\", \"groups\": [";
  for (const PhoneSet& set : sets.listed) {
    out.text += &set == &sets.listed.front() ? "\n  {\"key\": " : ",\n  {\"key\": ";
    PhoneKey key;
    appendJson(out.text, phoneSetKey(sets, set, key));
    out.text += ", \"count\": " + std::to_string(set.count) +
                ", \"pairs\": " + std::to_string(pairsOf(set.count)) + ", \"records\": [";
    bool first = true;
    for (std::size_t at = 0; at < static_cast<std::size_t>(set.count); ++at) {
      const std::int32_t record = phoneSetRecord(sets, set, at);
      out.text += first ? "{\"record\": " : ", {\"record\": ";
      first = false;
      appendNumber(out.text, record);
      out.text += ", \"phone\": ";
      appendJson(out.text, phoneText(phoneSetField(sets, record)));
      out.text += '}';
      if (out.text.size() >= kViewWriteSize) flushView(out);
    }
    out.text += "]}";
  }
  if (!sets.listed.empty()) out.text += '\n';
  out.text += "], \"summary\": {\"groups\": " + std::to_string(sets.listed.size()) +
              ", \"recordsInGroups\": " + std::to_string(sets.recordsListed) +
              ", \"pairs\": " + std::to_string(sets.pairsListed) +
              ", \"blank\": " + std::to_string(sets.blank) +
              ", \"excluded\": " + std::to_string(sets.excluded) + "}}\n";
}

void writeCsv(ViewOutput& out, const PhoneSets& sets) {
  out.text += "group,key,count,record,phone\r\n";
  std::size_t number = 0;
  for (const PhoneSet& set : sets.listed) {
    ++number;
    PhoneKey key;
    std::string head = std::to_string(number) + ",";
    appendCsv(head, phoneSetKey(sets, set, key));
    head += "," + std::to_string(set.count) + ",";
    for (std::size_t at = 0; at < static_cast<std::size_t>(set.count); ++at) {
      const std::int32_t record = phoneSetRecord(sets, set, at);
      out.text += head;
      appendNumber(out.text, record);
      out.text += ',';
      appendCsv(out.text, phoneText(phoneSetField(sets, record)));
      out.text += "\r\n";
      if (out.text.size() >= kViewWriteSize) flushView(out);
    }
  }
}

}  // namespace

bool typedPhoneKey(std::string_view typed, GroupKey match, PhoneKey& key) {
  std::string codes;
  switch (cp437FromUtf8(typed, codes)) {
    case Utf8To437::Converted:
      break;
    case Utf8To437::NotUtf8:
      codes = typed;
      break;
    case Utf8To437::MissingCharacter:
      return false;
  }
  codes.resize(kPhoneFieldSize, ' ');
  const std::span<const std::uint8_t> field(reinterpret_cast<const std::uint8_t*>(codes.data()),
                                            codes.size());
  key = match == GroupKey::FieldDigits ? phoneDigitsKey(field) : phoneKey(field);
  return true;
}

void flushView(ViewOutput& out) {
  if (out.fd < 0) return;
  if (!out.error) {
    std::size_t done = 0;
    out.error = writeOutput(out.fd, out.text, done);
  }
  out.text.clear();
}

void writeGroupsView(ViewOutput& out, const PhoneSets& sets, GroupsFormat format,
                     std::string_view userFile) {
  switch (format) {
    case GroupsFormat::Text:
      writeText(out, sets);
      break;
    case GroupsFormat::Json:
      writeJson(out, sets, userFile);
      break;
    case GroupsFormat::Csv:
      writeCsv(out, sets);
      break;
  }
}

int runGroups(const GroupsRequest& request, char** environment) {
  if (!standardOutputOpen()) {
    tellCallerNow("cannot write the view to standard output: it is closed");
    return kViewNotWrittenStatus;
  }
  auto state = std::make_unique<RunState>();
  // No lock and no file made: the view may run beside a run.
  startMachine(state->io.machine, environment, WorkHold::NotHeld);

  UserFile file;
  bool exists = true;
  PhoneSets sets;
  std::optional<RunFailure> failure;
  try {
    if (request.userFile) {
      file = {*request.userFile, {}, *request.userFile};
    } else {
      failure = configuredUserFile(*state, file, exists);
      closeAllChannelsQuietly(state->io);
    }
    if (!failure) failure = readUserFile(state->io, file, exists, request.rules.match, sets);
    if (!failure) finishPhoneSets(state->io, sets, request.rules);
  } catch (const std::bad_alloc&) {
    failure = RunFailure{
        Failure::OutOfMemory, state->io.site, {"allocating memory", {}, {}, HostError{ENOMEM}, {}}};
  }
  if (failure) {
    tellFailure(state->io, *failure);
    return failureNumber(failure->number);
  }

  ViewOutput out{1, {}, {}};
  writeGroupsView(out, sets, request.format, file.hostPath);
  flushView(out);
  if (out.error) {
    tellCallerNow("cannot write the view to standard output: " + hostErrorReason(out.error));
    return kViewNotWrittenStatus;
  }
  return 0;
}
