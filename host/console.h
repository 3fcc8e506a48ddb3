#pragma once

#include <cstddef>
#include <cstdint>

// The terminal modes and the signals: raw mode on a terminal standard input from the start,
// restored on every way out; signals turned into flags and a wake-up of any wait.

// Puts a terminal standard input into raw mode (no echo, no signals from keys) and
// installs the signal handlers; the saved modes are what every restore goes back to.
// Only a standard output that shows the screen gets the colour and cursor reset. Every
// signal whose default ends the process (faults aside) becomes a terminating signal;
// SIGXFSZ is ignored, so that a write past a file-size limit fails with EFBIG. A signal
// the caller left ignored (nohup, a shell's background job) is left ignored.
void consoleStart(bool inputIsConsole, bool outputShowsScreen);

// Back to the saved terminal modes; safe to call more than once. The run's finish calls it;
// the handlers of terminating and fault signals restore the modes themselves as well, in
// case the process is ended before the finish.
void consoleRestore();
// Whether the process may use the terminal: it is in the terminal's foreground process
// group, or it has no terminal to share with other jobs. Raw mode and every write to the
// terminal wait for it; raw mode is put back here when the terminal came back without a
// SIGCONT. (The handlers of SIGTSTP and SIGCONT look for themselves.)
bool consoleInForeground();
// For a key wait on a terminal the process does not have: stops it by SIGTTIN, as a read
// would, and returns once it is continued (or after a while, when nothing can stop it),
// for the caller to look again. Nothing is read and the terminal is left alone.
void waitInBackground();

// A terminating signal (SIGTERM, SIGHUP, SIGQUIT, SIGINT, which with keys arriving raw can
// only come from outside, SIGUSR1 and the rest whose default ends the process) that has
// arrived and not been acted on; 0 when none.
int pendingTerminationSignal();
// The same, taken: later calls of both give 0, so the way out it starts runs once.
int takeTerminationSignal();
// Whether a terminating signal has arrived at all, taken or not.
bool terminationArrived();
// Resize or resume has happened since the last call: the screen wants a full redraw.
bool takeRedrawRequest();
// Ends the process by the signal, with its default action; the output is finished first.
[[noreturn]] void endBySignal(int signal);

// Waits until standard input or the signals' wake-up is readable, or `timeoutMs` passes
// (-1: no limit). False when standard input cannot be waited on at all.
bool waitForInput(int timeoutMs, bool& inputReady);
enum class InputRead { Bytes, Retry, End };
// Reads up to `size` bytes of standard input. Retry: interrupted, or nothing there after
// all; End: its end, or an error (a hung-up terminal reads as either).
InputRead readInput(std::uint8_t* bytes, std::size_t size, std::size_t& got);
// Drops what the terminal's input queue holds.
void discardInputQueue();

std::int64_t monotonicMs();
// Busy-free short pause (milliseconds).
void pauseMs(int milliseconds);
