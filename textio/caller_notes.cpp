#include "textio/caller_notes.h"

#include <cstdio>
#include <new>

#include "dos/cp437.h"
#include "host/error_stream.h"
#include "textio/text_io.h"

namespace {

constexpr std::string_view kPrefix = "kelpair: ";

// The line of `text` for standard error, as every line there is written.
std::string callerLine(std::string_view text) {
  std::string line(kPrefix);
  line += text;
  line += '\n';
  return line;
}

// A DOS path in the characters it stands for: its code page 437 bytes in UTF-8, unless it is
// UTF-8 already (a line piped in from a UTF-8 terminal or file).
std::string dosPathShown(std::string_view path) {
  std::string codes;
  if (cp437FromUtf8(path, codes) != Utf8To437::NotUtf8) return std::string(path);
  return utf8From437(path);
}

// The control characters a terminal takes as commands: C0, DEL and C1.
bool isControl(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

}  // namespace

std::string shownInLine(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Read read = readUtf8(text.substr(at));
    const std::size_t length = read.status == Utf8Read::Character ? read.length : 1;
    if (read.status == Utf8Read::Character && !isControl(read.point)) {
      result.append(text.substr(at, length));
      at += length;
      continue;
    }
    // A control character in UTF-8 is escaped whole, each of its bytes.
    for (std::size_t i = 0; i < length; ++i) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at + i]));
      result += escape;
    }
    at += length;
  }
  return result;
}

std::string shownAsGiven(std::string_view text) {
  if (text.size() <= kShownTextBytes) return std::string(text);
  return std::string(text.substr(0, kShownTextBytes)) + "...";
}

std::string doingNote(const FailureDoing& doing) {
  std::string text(doing.action);
  if (!doing.dosPath.empty()) {
    if (!text.empty()) text += ' ';
    text += shownInLine(dosPathShown(doing.dosPath));
  }
  if (!doing.hostPath.empty()) {
    if (!text.empty()) text += ' ';
    text += '(' + shownInLine(doing.hostPath) + ')';
  }
  const std::string reason = !doing.reason.empty() ? doing.reason : hostErrorReason(doing.error);
  if (!reason.empty()) {
    if (!text.empty()) text += ": ";
    text += shownInLine(reason);
  }
  return text;
}

std::string failureNote(const RunFailure& failure) {
  char where[40];
  std::snprintf(where, sizeof where, " (%d) at %04X:%04X", failureNumber(failure.number),
                failure.site.operation, failure.site.step);
  std::string text = std::string(failureMessage(failure.number)) + where;
  const std::string doing = doingNote(failure.doing);
  if (!doing.empty()) text += ": " + doing;
  return text;
}

void tellCallerNow(std::string_view text) {
  writeErrorStream(callerLine(text));
}

void tellCaller(TextIo& io, std::string_view text) {
  const std::string line = callerLine(text);
  if (io.notes.holdToEnd || io.notes.holdingRecovered) {
    io.notes.held += line;
  } else {
    writeErrorStream(line);
  }
}

void tellFailure(TextIo& io, const RunFailure& failure) {
  // The line is told when it can be; memory that has run out must not end the run here.
  try {
    tellCaller(io, failureNote(failure));
  } catch (const std::bad_alloc&) {
  }
}

void tellRecoveredFailure(TextIo& io, const RunFailure& failure) {
  io.notes.holdingRecovered = true;
  io.notes.recoveredStart = io.notes.held.size();
  tellFailure(io, failure);
  io.notes.recoveredLength = io.notes.held.size() - io.notes.recoveredStart;
}

void dropRecoveredFailure(TextIo& io) {
  if (!io.notes.holdingRecovered) return;
  io.notes.held.erase(io.notes.recoveredStart, io.notes.recoveredLength);
  io.notes.recoveredLength = 0;
}

void tellHousekeepingLeft(TextIo& io, std::string_view commandLine, const FailureDoing& doing) {
  tellCaller(io, "housekeeping did not take effect: " + shownInLine(commandLine) + ": " +
                     doingNote(doing));
}

void tellUnseenWait(TextIo& io, std::string_view waitingFor) {
  const StdStreams& streams = io.machine.streams;
  if (!streams.inputIsConsole || streams.outputIsConsole || !errorStreamIsTerminal()) return;
  if (io.notes.holdingRecovered && !io.notes.holdToEnd) {
    io.notes.holdingRecovered = false;
    writeErrorStream(io.notes.held);
    io.notes.held.clear();
  }
  tellCaller(io, "waiting for " + std::string(waitingFor) + "; the screen goes to " +
                     shownInLine(outputDescription()));
}

void writeHeldNotes(TextIo& io) {
  if (io.notes.held.empty()) return;
  // A stream shared with standard output may stand in the middle of a line.
  if (io.notes.holdToEnd && io.screen.redirected && io.screen.streamColumn != 0)
    io.notes.held.insert(0, "\n");
  writeErrorStream(io.notes.held);
  io.notes.held.clear();
}
