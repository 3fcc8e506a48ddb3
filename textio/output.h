#pragma once

struct TextIo;

// A terminating signal on its way to the top of the run, which ends the process by it. It
// is not a failure: no trap takes it, and nothing between the step and the top catches it.
struct RunSignalled {
  int signal = 0;
};

// The output's lifecycle, in this one place, held by the one guard the entry point makes.
// Made, it starts the output: the terminal on standard output shows the screen when it can, a
// terminal standard input goes into raw mode, and the signals are turned into flags. Gone, on
// every way out of the run, an exception's too, it finishes it: what the standard output
// still holds is written, the terminal shows the screen as the run last drew it, its modes
// are restored, and the lines held for standard error follow.
struct OutputGuard {
  explicit OutputGuard(TextIo& io);
  ~OutputGuard();
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

  TextIo& io;
};

// Throws RunSignalled for a terminating signal that has arrived (once), and redraws the
// screen after a resize or a resume. Stages call it between records, entries, blocks and
// reads, never inside a written block, so that the files hold whole lines and blocks.
void checkSignals(TextIo& io);
