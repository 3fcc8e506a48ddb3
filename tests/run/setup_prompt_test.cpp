// The line input on the screen model: keys come through standard input, which the
// fixture points at a pipe holding them.
#include "run/setup_prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "detect/run_state.h"
#include "run/sites.h"
#include "textio/keyboard.h"
#include "textio/print.h"
#include "textio/screen.h"

namespace {

// 34 characters long. Written from column 1 it leaves columns 35 to 80, that is 46 characters of
// the line, on its own row; the numbers in the tests below follow from this.
const std::string kPrompt = " to the main TriBBS subdirectory: ";

// Each test gets a fresh RunState but shares the process's descriptor 0 with the others, so the
// fixture saves that descriptor before a test and puts it back afterwards.
class LineOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    savedInput_ = dup(0);
    ASSERT_GE(savedInput_, 0);
    state_->io.screen.cleared = true;
    state_->io.machine.streams.inputIsConsole = true;  // terminal key sequences
  }
  // Later tests in the same process would otherwise read from this test's used-up pipe.
  void TearDown() override {
    dup2(savedInput_, 0);
    close(savedInput_);
  }

  // Standard input holds `keys` and then ends.
  void keys(const std::string& bytes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Everything is written before anyone reads, so the keys have to fit into the pipe's buffer or
    // this call would block. The inputs here stay below a few hundred bytes.
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the last write end closed, the reader sees the end of input after the final key instead
    // of waiting for more.
    close(ends[1]);
    dup2(ends[0], 0);
    close(ends[0]);
  }

  // The pipe has to be in place before readLine starts, as it takes its keys from descriptor 0.
  LineOutcome read(const std::string& typed, std::string& line) {
    keys(typed);
    return readLine(*state_, kPrompt, line);
  }

  // Gives the whole row with its trailing blanks, so expected texts shorter than a row go through
  // padded(). Rows and columns count from 1.
  std::string row(int number) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column)
      text += static_cast<char>(cellAt(state_->io.screen, number, column).character);
    return text;
  }
  // The text may be at most one row long, as the subtraction is unsigned.
  static std::string padded(const std::string& text) {
    return text + std::string(kScreenColumns - text.size(), ' ');
  }
  void expectCursor(int row, int column) {
    EXPECT_EQ(state_->io.screen.row, row);
    EXPECT_EQ(state_->io.screen.column, column);
  }

  std::unique_ptr<RunState> state_ = std::make_unique<RunState>();
  int savedInput_ = -1;
};

TEST_F(LineOnScreen, TheLineFollowsThePromptAndEnterEndsTheRow) {
  moveCursor(state_->io, 5, 1);
  std::string line;

  EXPECT_EQ(read("C:\\TRIBBS\r", line), LineOutcome::Done);

  EXPECT_EQ(line, "C:\\TRIBBS");
  EXPECT_EQ(row(5), padded(kPrompt + "C:\\TRIBBS"));
  expectCursor(6, 1);
  EXPECT_EQ(state_->io.screen.cursor, CursorShape::Hidden);
}

// Home and Ins leave the position at 1 after the x. Enter has to go to the end of "xabc" before it
// starts the new row.
TEST_F(LineOnScreen, EnterMovesToTheEndOfTheLineFirst) {
  moveCursor(state_->io, 5, 1);
  std::string line;

  EXPECT_EQ(read("abc\x1b[H\x1b[2~x\r", line), LineOutcome::Done);  // Home, Ins, x

  EXPECT_EQ(line, "xabc");
  EXPECT_EQ(row(5), padded(kPrompt + "xabc"));
  expectCursor(6, 1);
}

// 46 characters fit beside the prompt and the other 54 go to row 6, so Enter leaves the cursor in
// row 7.
TEST_F(LineOnScreen, ALongLineGoesOnOnTheNextRow) {
  moveCursor(state_->io, 5, 1);
  std::string typed(100, 'x');
  std::string line;

  read(typed + "\r", line);

  EXPECT_EQ(row(5), kPrompt + std::string(80 - kPrompt.size(), 'x'));
  EXPECT_EQ(row(6), padded(std::string(100 - (80 - kPrompt.size()), 'x')));
  expectCursor(7, 1);
}

// 46 characters fill the row exactly. Moving on past column 80 and ending the line must together
// advance one row, not two.
TEST_F(LineOnScreen, ALineEndingInColumn80EndsWithoutAnEmptyRow) {
  moveCursor(state_->io, 5, 1);
  std::string typed(80 - kPrompt.size(), 'y');
  std::string line;

  read(typed + "\r", line);

  EXPECT_EQ(row(5), kPrompt + typed);
  expectCursor(6, 1);
}

// 60 characters take 46 cells of row 5 and 14 of row 6. Two Dels leave 58, 29 Rights (0x1C) reach
// position 29, and Ctrl-E (0x05) cuts the rest.
TEST_F(LineOnScreen, DeletedCharactersAreBlankedInThePromptColours) {
  moveCursor(state_->io, 5, 1);
  setColour(state_->io, 14, 1);
  std::string typed(60, 'z');
  std::string line;

  // Home, Del twice, then Ctrl-End from the 30th character.
  read(typed + "\x1b[H\x1b[3~\x1b[3~" + std::string(29, '\x1c') + "\x05\r", line);

  EXPECT_EQ(line, std::string(29, 'z'));
  EXPECT_EQ(row(5), padded(kPrompt + std::string(29, 'z')));
  EXPECT_EQ(row(6), padded(""));
  // The 29 kept characters end in column 34 + 29 = 63, so blanks start at 64. Attribute 0x1E is
  // foreground 14 on background 1, as set above.
  for (int column = 64; column <= 80; ++column)
    EXPECT_EQ(cellAt(state_->io.screen, 5, column).attribute, 0x1E) << column;
  for (int column = 1; column <= 14; ++column)
    EXPECT_EQ(cellAt(state_->io.screen, 6, column).attribute, 0x1E) << column;
}

// 200 characters cover 46 cells of row 5, all 80 of row 6 and 74 of row 7; all three rows have to
// be blank again before "ok" is typed.
TEST_F(LineOnScreen, DeletingTheLineBlanksEveryRowItCovered) {
  moveCursor(state_->io, 5, 1);
  std::string line;

  read(std::string(200, 'q') + "\x15" + "ok\r", line);  // Ctrl-U, as Esc

  EXPECT_EQ(line, "ok");
  EXPECT_EQ(row(5), padded(kPrompt + "ok"));
  EXPECT_EQ(row(6), padded(""));
  EXPECT_EQ(row(7), padded(""));
  expectCursor(6, 1);
}

// Overwriting turns "ab" into "xb"; inserting at 0 then shifts both characters, so the cells to
// the right have to be written again.
TEST_F(LineOnScreen, OverwriteAndInsertRedrawTheRest) {
  moveCursor(state_->io, 5, 1);
  std::string line;

  // ab Left Left x: overwrite; then Home Ins y: insert.
  read("ab\x1b[D\x1b[Dx\x1b[H\x1b[2~y\r", line);

  EXPECT_EQ(line, "yxb");
  EXPECT_EQ(row(5), padded(kPrompt + "yxb"));
}

// The prompt starts in row 24 and the text runs past it, so the screen scrolls and the prompt
// moves to row 23. The deletion at 0 has to redraw from there, not from row 24. Enter scrolls once
// more, which puts "above" in row 21 and the prompt in row 22.
TEST_F(LineOnScreen, ALineOnTheLastRowScrollsTheScreen) {
  moveCursor(state_->io, 23, 1);
  printText(state_->io, kScreen, "above", ItemEnd::NewLine);
  std::string line;

  read(std::string(100, 'w') + "\x1b[H" + "\x7f" + "\r", line);  // Backspace at 0

  EXPECT_EQ(line, std::string(99, 'w'));
  EXPECT_EQ(row(21), padded("above"));
  EXPECT_EQ(row(22), kPrompt + std::string(46, 'w'));
  EXPECT_EQ(row(23), padded(std::string(53, 'w')));
  expectCursor(24, 1);
}

// Only one scroll is expected: filling column 80 moves the prompt to row 23, and Enter then uses
// the empty row 24 already gained.
TEST_F(LineOnScreen, TheEndOfALineInColumn80OfRow24GetsItsRow) {
  moveCursor(state_->io, 24, 1);
  std::string typed(80 - kPrompt.size(), 'v');
  std::string line;

  // The cursor wants the row below; Left brings it back, Enter ends the line once.
  read(typed + "\x1b[D\r", line);

  EXPECT_EQ(row(23), kPrompt + typed);
  EXPECT_EQ(row(24), padded(""));
  expectCursor(24, 1);
}

// The position is 1 when Ctrl-C comes, yet "*Break*" must follow the c and not overwrite the b. No
// new row is started: 34 + 3 + 7 characters leave the cursor in column 45.
TEST_F(LineOnScreen, CtrlCWritesBreakRightAfterTheTypedText) {
  moveCursor(state_->io, 5, 1);
  std::string line;

  EXPECT_EQ(read("abc\x1b[D\x1b[D\x03more\r", line), LineOutcome::Break);

  EXPECT_EQ(row(5), padded(kPrompt + "abc*Break*"));
  expectCursor(5, static_cast<int>(kPrompt.size()) + 11);
}

TEST_F(LineOnScreen, InputEndingBeforeEnterIsFailure62) {
  moveCursor(state_->io, 5, 1);
  std::string line;
  try {
    read("abc", line);
    // Reached only if readLine returns normally, so a missing exception fails the test.
    FAIL() << "no failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failureNumber(failure.number), 62);
    EXPECT_EQ(failure.site, sites::kReadLinePastEnd);
  }
  // The cursor has to be hidden again on the way out through the exception as well.
  EXPECT_EQ(state_->io.screen.cursor, CursorShape::Hidden);
}

TEST_F(LineOnScreen, RedirectedBytesHaveTheKeysMeanings) {
  state_->io.machine.streams.inputIsConsole = false;
  moveCursor(state_->io, 5, 1);
  std::string line;

  // LF on an empty line does nothing, Ctrl-] is Left, Ctrl-R is Ins; a terminal sequence
  // is only bytes.
  EXPECT_EQ(read("\nab\x1d\x12x\x1b[D!\r", line), LineOutcome::Done);

  EXPECT_EQ(line, "[D!");
  EXPECT_EQ(row(5), padded(kPrompt + "[D!"));
}

// From a pipe or a file a line ends as such input ends its lines, but a CR still ends it
// alone: the LF of a CR LF is the next key.
TEST_F(LineOnScreen, RedirectedLineFeedEndsALineThatHoldsACharacter) {
  state_->io.machine.streams.inputIsConsole = false;
  moveCursor(state_->io, 5, 1);
  std::string line;
  struct {
    const char* typed;
    char next;  // the key left for whatever reads next
  } const cases[] = {{"\n\n/srv/bbs\nmore", 'm'}, {"/srv/bbs\r\nmore", '\n'}};
  for (const auto& c : cases) {
    keys(c.typed);
    EXPECT_EQ(readLine(*state_, kPrompt, line), LineOutcome::Done) << c.typed;
    EXPECT_EQ(line, "/srv/bbs") << c.typed;
    PcKey next;
    ASSERT_EQ(waitForKey(state_->io.machine.keyboard, false, next), KeyWait::Key);
    EXPECT_EQ(next.character, c.next) << c.typed;
  }
}

}  // namespace
