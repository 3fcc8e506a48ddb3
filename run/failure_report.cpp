#include "run/failure_report.h"

#include <cstdio>
#include <string>

#include "detect/run_state.h"
#include "textout/channels.h"
#include "textout/keyboard.h"
#include "textout/screen.h"

namespace {

// How long "Hit any key to return to system" stands before the type-ahead is dropped.
constexpr int kReturnPauseMs = 250;

void writePlain(TextIo& io, std::string_view bytes) {
  if (!io.screen.cleared && io.host.streams.outputIsConsole) {
    // Before the first clear the terminal still shows the shell: write at its cursor.
    streamWrite(io.host.streams, bytes);
    streamFlush(io.host.streams);
    return;
  }
  for (char byte : bytes)
    screenWritePlain(io, static_cast<std::uint8_t>(byte));
}

std::string reportLine(const RunFailure& failure) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", failure.site.operation, failure.site.step);
  return std::string(failureMessage(failure.number)) + " in " + "line " + "No line number in " +
         "module " + "KELPAIR " + " at address " + address;
}

}  // namespace

void closeLikeFailureReport(RunState& state) {
  TextIo& io = state.io;
  closeAllChannelsQuietly(io);
  if (!io.host.streams.inputIsConsole || !io.host.streams.outputIsConsole) return;
  writePlain(io, "\r\nHit any key to return to system");
  showScreen(io, true);
  pauseMs(kReturnPauseMs);
  discardTypeAhead(io.host.keyboard, true);
  io.screen.cursor = CursorShape::Hidden;
  PcKey key;
  takeKey(io, key);
  writePlain(io, "\r\n");
}

void writeFailureReport(RunState& state, const RunFailure& failure) {
  writePlain(state.io, "\r\n" + reportLine(failure) + "\r\n");
  closeLikeFailureReport(state);
}
