#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/caller_notes_record.h"
#include "textio/run_failure.h"

struct TextIo;

// The lines on standard error that tell the caller what happened, "kelpair: " and one line
// each: every failure, housekeeping that did not take effect, the work files a quiet end
// leaves behind, a wait for a key that nobody can see. A run that succeeds writes none, and
// standard output never gets them.

// The failure as its line says it, after "kelpair: ": the message, the number, the site and
// what was being done.
std::string failureNote(const RunFailure& failure);
// What was being done: "opening C:\X (/x): no such directory".
std::string doingNote(const FailureDoing& doing);

// Writes one line to standard error at once, or holds it to the end.
void tellCaller(TextIo& io, std::string_view text);
// Writes one line to standard error at once, where no run holds lines: the options that only
// answer, and a start that goes no further.
void tellCallerNow(std::string_view text);
void tellFailure(TextIo& io, const RunFailure& failure);
// The failure the setup prompt takes: its line, and every line after it, wait for the end.
void tellRecoveredFailure(TextIo& io, const RunFailure& failure);
// The run ended normally after the prompt: the failure it recovered from goes unsaid.
void dropRecoveredFailure(TextIo& io);
// A housekeeping command line that did not take effect, and what it met.
void tellHousekeepingLeft(TextIo& io, std::string_view commandLine, const FailureDoing& doing);
// Before a wait for keys: when standard input is a terminal and standard output is not,
// the screen is seen by nobody, and a terminal standard error says what the run waits for,
// after whatever it holds for the end: the sysop who waits needs the cause at once.
void tellUnseenWait(TextIo& io, std::string_view waitingFor);

// The held lines, after the terminal is restored; every way out of the run ends with it.
void writeHeldNotes(TextIo& io);

// `text` fit for one line of a log or a terminal: control bytes (C0, DEL and the code points
// U+0080 to U+009F) and bytes that are not part of valid UTF-8 written as \xNN; valid UTF-8
// stays as it is.
std::string shownInLine(std::string_view text);

// Text from outside that a line shows as it was given (a directory from KELVANE.CFG, a path
// that is no DOS path): its first 80 bytes, and "..." when there was more. A link to any
// file could make KELVANE.CFG's text that file's.
constexpr std::size_t kShownTextBytes = 80;
std::string shownAsGiven(std::string_view text);
