#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keys.h"

// The keyboard and the terminal modes: raw mode on a terminal standard input from the
// start, restored on every way out; signals turned into flags.

// Puts a terminal standard input into raw mode (no echo, no signals from keys) and
// installs the signal handlers; the saved modes are what every restore goes back to.
// Only a standard output that shows the screen gets the colour and cursor reset.
void consoleStart(bool inputIsConsole, bool outputShowsScreen);

// Back to the saved terminal modes; safe to call more than once.
void consoleRestore();
// Raw mode again after a stop (SIGCONT).
void consoleResume();

// A terminating signal (SIGTERM, SIGHUP, SIGQUIT, or SIGINT, which with keys arriving raw
// can only come from outside) that has arrived and not been acted on; 0 when none.
int pendingTerminationSignal();
// The same, taken: later calls of both give 0, so the way out it starts runs once.
int takeTerminationSignal();

// Writes all of `bytes` to a terminal or stream output, waiting while it is full; `done`
// says how many went. Returns 0 or the errno. Once a terminating signal has arrived it
// waits no more than a moment for room, so that an output nobody reads cannot hold the run.
int writeOutput(int fd, std::string_view bytes, std::size_t& done);
// Resize or resume has happened since the last call: the screen wants a full redraw.
bool takeRedrawRequest();
// Ends the process by the signal, with its default action.
[[noreturn]] void endBySignal(int signal);

struct Keyboard {
  std::vector<std::uint8_t> pending;  // terminal bytes read but not yet made into keys
};

enum class KeyWait { Key, End, Signal, Redraw };

// Waits for the next key: on a terminal a decoded PC key (a lone Esc after ~50 ms), when
// redirected one byte. End: standard input is exhausted. Signal: a terminating signal
// came. Redraw: the terminal was resized or resumed (the request is taken); call again
// after redrawing.
KeyWait waitForKey(Keyboard& keyboard, bool inputIsConsole, PcKey& key);

// Drops every key already typed (the terminal's input queue and bytes held here).
void discardTypeAhead(Keyboard& keyboard, bool inputIsConsole);

// Busy-free short pause (milliseconds).
void pauseMs(int milliseconds);
