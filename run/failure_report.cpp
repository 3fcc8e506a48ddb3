/*
 * Ends a run at the console: the message line goes out first, then the closing steps, which an end
 * by Ctrl-C uses without a message.
 */
#include "run/failure_report.h"

#include <cstdio>
#include <string>

#include "detect/run_state.h"
#include "host/console.h"
#include "textio/channels.h"
#include "textio/keyboard.h"
#include "textio/screen.h"

namespace {

// How long "Hit any key to return to system" stands before the type-ahead is dropped.
constexpr int kReturnPauseMs = 250;

std::string reportLine(const RunFailure& failure) {
  char address[16];
  // Each half is padded to four upper-case hex digits, so operation 0x1A and step 5 give
  // 001A:0005.
  std::snprintf(address, sizeof address, "%04X:%04X", failure.site.operation, failure.site.step);
  return std::string(failureMessage(failure.number)) + " in " + "line " + "No line number in " +
         "module " + "KELPAIR " + " at address " + address;
}

}  // namespace

void closeLikeFailureReport(RunState& state) {
  TextIo& io = state.io;
  closeAllChannelsQuietly(io);
  // With either stream redirected the report ends here, needing no key.
  if (!io.machine.streams.inputIsConsole || !io.machine.streams.outputIsConsole) return;
  writePlain(io, "\r\nHit any key to return to system");
  showScreen(io, true);
  pauseMs(kReturnPauseMs);
  // Comes after the pause, so that a key struck during it does not answer the wait below.
  discardTypeAhead(io.machine.keyboard, true);
  setCursorShape(io, CursorShape::Hidden);
  PcKey key;
  takeKey(io, key);
  writePlain(io, "\r\n");
}

void writeFailureReport(RunState& state, const RunFailure& failure) {
  writePlain(state.io, "\r\n" + reportLine(failure) + "\r\n");
  closeLikeFailureReport(state);
}
