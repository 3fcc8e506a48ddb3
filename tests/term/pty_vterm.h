#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "term/vterm_screen.h"

// A program run on a pseudo-terminal (its ProcessSpec's program, arguments, directory,
// environment and output file), its output fed into a terminal emulator screen, for tests
// of what the user sees and types.

struct PtySession {
  int master = -1;
  // The test keeps the terminal's own side open too, so its modes can be read after
  // the program ended.
  int slave = -1;
  pid_t pid = -1;
  int endWatch = -1;     // a descriptor of the program that becomes readable when it ends
  termios startModes{};  // the modes the terminal had when the program started
  VtScreen screen;
  std::string output;  // every byte the program wrote
  bool ended = false;
  int exitCode = -1;  // -1 when it ended by a signal
  int signal = 0;     // the signal that ended it, or 0
  // How often the program has discarded what was typed ahead (the terminal in packet mode
  // tells of every flush of its input queue).
  int inputFlushes = 0;

  explicit PtySession(int rows = 25, int columns = 80);
  ~PtySession();  // kills a program still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
};

// Starts the program with the terminal as its standard streams and controlling terminal.
bool ptyStart(PtySession& session, const ProcessSpec& spec);
// Forks a child set up the same way; returns 0 in the child, which must end with _exit,
// and the child's id (or -1) in the test.
pid_t ptyFork(PtySession& session);

// Types bytes at the terminal.
void ptySend(PtySession& session, std::string_view bytes);
// Takes what the program writes into the screen until `timeoutMs` pass or it writes or
// ends; notes its end.
void ptyPump(PtySession& session, int timeoutMs);
// Pumps until the text shows anywhere on the screen (or at row/column, 1-based).
bool ptyWaitForText(PtySession& session, std::string_view text, int timeoutMs = 10000);
bool ptyWaitForTextAt(PtySession& session, int row, int column, std::string_view text,
                      int timeoutMs = 10000);
// Pumps until every byte the program wrote ends with `text`.
bool ptyWaitForOutputEnd(PtySession& session, std::string_view text, int timeoutMs = 10000);
// Pumps until the program has ended and everything it wrote is on the screen.
bool ptyWaitForExit(PtySession& session, int timeoutMs = 10000);
// Presses `key` until the program ends: a key typed while it pauses is dropped when it
// discards what was typed ahead, so each discard after a press calls for another.
bool ptyPressKeyUntilExit(PtySession& session, std::string_view key = "k", int timeoutMs = 10000);
// Pumps until the file at `path` holds at least `bytes` bytes (seen through inotify), or
// the program ends, or `timeoutMs` pass; whether it does.
bool ptyWaitForFileSize(PtySession& session, const std::string& path, long long bytes,
                        int timeoutMs = 20000);

// The terminal's modes now, and whether two sets of modes are the same in every field
// a program changes.
termios ptyModes(const PtySession& session);
bool sameModes(const termios& a, const termios& b);
// Raw mode as the console sets it: no echo, no line editing, no signals from keys.
bool isRaw(const termios& modes);

// Changes the terminal's size; the program gets SIGWINCH.
void ptyResize(PtySession& session, int rows, int columns);
// Closes the terminal as a closed window would: the program sees a hang-up.
void ptyHangUp(PtySession& session);
