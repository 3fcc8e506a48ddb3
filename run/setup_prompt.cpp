#include "run/setup_prompt.h"

#include <algorithm>
#include <cstdint>

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "run/line_edit.h"
#include "run/site_configuration.h"
#include "run/sites.h"
#include "textio/channels.h"
#include "textio/keyboard.h"
#include "textio/print.h"
#include "textio/screen.h"

namespace {

constexpr std::string_view kBreakText = "*Break*";

// Where the edited line lies on the display: the cursor state in which its first
// character goes (column 81 when the prompt filled its row). Scrolling moves it up.
struct LineView {
  int startRow = 1;
  int startColumn = 1;
};

int cellOffset(const LineView& view, std::size_t index) {
  return view.startColumn - 1 + static_cast<int>(index);
}
int rowOf(const LineView& view, std::size_t index) {
  return view.startRow + cellOffset(view, index) / kScreenColumns;
}
int columnOf(const LineView& view, std::size_t index) {
  return cellOffset(view, index) % kScreenColumns + 1;
}

// The cursor state in which the character at `index` is written next: right behind the
// one before it, so that a character after column 80 wraps (and scrolls) as printing does.
void placeBefore(TextIo& io, const LineView& view, std::size_t index) {
  if (index == 0) {
    placeCursor(io, view.startRow, view.startColumn);
  } else {
    placeCursor(io, rowOf(view, index - 1), columnOf(view, index - 1) + 1);
  }
}

// The screen stands on the row of `index` now; when that took a scroll, the line moved up.
void followScroll(const TextIo& io, LineView& view, std::size_t index) {
  int expected = rowOf(view, index);
  if (io.screen.row < expected) view.startRow -= expected - io.screen.row;
}

// Writes the line again from `from` on and blanks the cells it no longer covers.
void redrawLine(TextIo& io, LineView& view, const std::string& text, std::size_t from,
                std::size_t oldLength) {
  placeBefore(io, view, from);
  std::size_t end = std::max(text.size(), oldLength);
  for (std::size_t i = from; i < end; ++i) {
    screenWriteByte(io, i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
    followScroll(io, view, i);
  }
}

// The cursor onto the editing position; a position just past column 80 of the last
// scrolling row needs its row first.
void showPosition(TextIo& io, LineView& view, std::size_t position) {
  int row = rowOf(view, position);
  if (row > kScrollBottomRow && columnOf(view, position) == 1) {
    placeBefore(io, view, position);
    screenEndLine(io);
    followScroll(io, view, position);
    return;
  }
  placeCursor(io, row, columnOf(view, position));
}

void soundBell(TextIo& io) {
  // The bell belongs to the display; a redirected stream never gets the code.
  if (!io.screen.redirected) screenWriteByte(io, 7);
}

void endLine(TextIo& io, LineView& view, const std::string& text) {
  if (io.screen.redirected) {
    writePlain(io, text);
    writePlain(io, "\r\n");
    return;
  }
  placeBefore(io, view, text.size());
  screenEndLine(io);
}

void writeBreak(TextIo& io, LineView& view, const std::string& text) {
  if (io.screen.redirected) {
    writePlain(io, text);
  } else {
    placeBefore(io, view, text.size());
  }
  writePlain(io, kBreakText);
}

}  // namespace

LineOutcome readLine(RunState& state, std::string_view prompt, std::string& line) {
  TextIo& io = state.io;
  io.site = sites::kReadLinePrompt;
  printText(io, kScreen, prompt, ItemEnd::Stay);
  LineView view{io.screen.row, io.screen.column};
  LineEdit edit;
  edit.lineFeedEnds = !io.machine.streams.inputIsConsole;
  bool display = !io.screen.redirected;
  io.site = sites::kReadLineShow;
  if (display) showPosition(io, view, 0);

  for (;;) {
    setCursorShape(io, edit.insert ? CursorShape::Block : CursorShape::Underline);
    PcKey key;
    KeyWait wait = takeKey(io, key);
    setCursorShape(io, CursorShape::Hidden);
    if (wait != KeyWait::Key) {
      raiseFailure(Failure::InputPastEnd, sites::kReadLinePastEnd,
                   {"reading the typed line", {}, {}, {}, "standard input ended"});
    }

    std::size_t oldLength = edit.text.size();
    EditOutcome outcome = applyKey(edit, key);
    if (outcome.changed && display) redrawLine(io, view, edit.text, outcome.redrawFrom, oldLength);
    if (outcome.bell) soundBell(io);

    if (outcome.event == LineEvent::Ended) {
      io.site = sites::kReadLineEnd;
      endLine(io, view, edit.text);
      line = edit.text;
      return LineOutcome::Done;
    }
    if (outcome.event == LineEvent::Break) {
      discardTypeAhead(io.machine.keyboard, io.machine.streams.inputIsConsole);
      writeBreak(io, view, edit.text);
      line = edit.text;
      return LineOutcome::Break;
    }
    if (display) showPosition(io, view, edit.position);
  }
}

PromptOutcome runSetupPrompt(RunState& state) {
  TextIo& io = state.io;
  io.site = sites::kPromptBlankLine;
  printText(io, kScreen, "", ItemEnd::NewLine);
  io.site = sites::kPromptAsk;
  printText(io, kScreen, " Please indicate the drive and path", ItemEnd::NewLine);
  io.site = sites::kPromptReadLine;
  std::string typed;
  if (readLine(state, " to the main TriBBS subdirectory: ", typed) == LineOutcome::Break) {
    return PromptOutcome::Break;
  }
  state.bbsDirectory = typed;
  io.site = sites::kPromptOpen;
  openForWriting(io, run_files::kConfigurationChannel, run_files::kConfiguration,
                 configurationOwners(io));
  io.site = sites::kPromptWrite;
  printText(io, fileSink(run_files::kConfigurationChannel), state.bbsDirectory, ItemEnd::NewLine);
  io.site = sites::kPromptClose;
  closeChannel(io, run_files::kConfigurationChannel);
  return PromptOutcome::Saved;
}
