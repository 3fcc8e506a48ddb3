// The setup prompt's line input as a sysop sees it in a terminal.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "support/bbs_tree.h"
#include "term/pty_vterm.h"

namespace {

const std::string kPrompt = " to the main TriBBS subdirectory:";
constexpr int kPromptRow = 5;
// Rows and columns count from 1. kPrompt itself has 33 characters; the 34th is the blank after the
// colon, which a row's text shows only once something is typed behind it.
constexpr int kLineColumn = 35;  // right after the prompt's 34 characters

// The byte sequences a terminal sends for these keys; Backspace is the single byte DEL.
const std::string kUp = "\x1b[A", kLeft = "\x1b[D", kHome = "\x1b[H", kInsert = "\x1b[2~",
                  kDelete = "\x1b[3~", kF1 = "\x1bOP", kBackspace = "\x7f";

class LineInputTerminal : public testing::Test {
 protected:
  // No configuration is written, so the run stops at the prompt. The user file has one record,
  // which the first test looks for in the total.
  void SetUp() override {
    makeDirectories(tree_.root / "tribbs/MWORK");
    writeFileBytes(tree_.root / "tribbs/MWORK/USERS.DAT", userFileWithPhones({"555-0100"}));
    ASSERT_TRUE(ptyStart(session_, tree_.terminalSpec(KELPAIR_BINARY)));
    ASSERT_TRUE(ptyWaitForText(session_, kPrompt)) << vtDump(session_.screen);
    settle();
  }

  // Takes the program's output until it has been quiet for a while.
  void settle() {
    // ptyPump returns at the first output, so one call may catch only part of a redraw. The loop
    // ends with a call that adds nothing.
    for (;;) {
      std::size_t before = session_.output.size();
      ptyPump(session_, 150);
      if (session_.output.size() == before) return;
    }
  }
  void type(const std::string& bytes) {
    ptySend(session_, bytes);
    settle();
  }
  std::string row(int number) { return vtRowText(session_.screen, number); }
  void expectCursor(int row, int column) {
    VtCursor cursor = vtCursor(session_.screen);
    EXPECT_EQ(cursor.row, row) << vtDump(session_.screen);
    EXPECT_EQ(cursor.column, column) << vtDump(session_.screen);
  }

  BbsTree tree_;
  PtySession session_;
};

TEST_F(LineInputTerminal, ThePromptRowsAndTheTypedDirectoryLeadToTheRun) {
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), " Please indicate the drive and path");
  EXPECT_EQ(row(kPromptRow), kPrompt);
  expectCursor(kPromptRow, kLineColumn);

  // Nine characters move the cursor from column 35 to 44. The capitals must still find the
  // directory that SetUp made in lower case.
  type("C:\\TRIBBS");
  EXPECT_EQ(row(kPromptRow), kPrompt + " C:\\TRIBBS");
  expectCursor(kPromptRow, kLineColumn + 9);

  type("\r");
  ASSERT_TRUE(ptyWaitForText(session_, "Press <ANY KEY> to Exit")) << vtDump(session_.screen);
  EXPECT_FALSE(session_.screen.cursorVisible);
  EXPECT_TRUE(vtContains(session_.screen, "Total User Records: 1")) << vtDump(session_.screen);
  ptySend(session_, "k");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.exitCode, 0);
  EXPECT_EQ(readFileBytes(tree_.workFile("KELVANE.CFG")), "C:\\TRIBBS\r\n");
}

// The terminal sends ü in UTF-8; the key is code page 437's 0x81, saved as that byte, and
// it finds the host directory named in UTF-8.
TEST_F(LineInputTerminal, ALetterBeyondAsciiIsSavedAsItsCodeAndFindsTheDirectory) {
  makeDirectories(tree_.root / "bülletin/MWORK");
  // Three records, against the one in SetUp's directory, show which directory was read.
  writeFileBytes(tree_.root / "bülletin/MWORK/USERS.DAT", userFileWithPhones({"1", "2", "3"}));

  type("C:\\bülletin");
  EXPECT_EQ(row(kPromptRow), kPrompt + " C:\\bülletin");
  type("\r");
  ASSERT_TRUE(ptyWaitForText(session_, "Press <ANY KEY> to Exit")) << vtDump(session_.screen);
  EXPECT_TRUE(vtContains(session_.screen, "Total User Records: 3")) << vtDump(session_.screen);
  ptySend(session_, "k");
  ASSERT_TRUE(ptyWaitForExit(session_));
  // The hex escape ends after 81 because l is not a hex digit.
  EXPECT_EQ(readFileBytes(tree_.workFile("KELVANE.CFG")), "C:\\b\x81lletin\r\n");
}

TEST_F(LineInputTerminal, TheCursorIsAnUnderlineInOverwriteAndABlockInInsert) {
  EXPECT_TRUE(session_.screen.cursorVisible);
  EXPECT_EQ(session_.screen.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  type("ab" + kInsert);
  EXPECT_EQ(session_.screen.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  // The cursor stands at column 37 after "ab"; one step left brings it to 36.
  type(kLeft);  // switches insert off
  EXPECT_EQ(session_.screen.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  expectCursor(kPromptRow, kLineColumn + 1);
}

TEST_F(LineInputTerminal, ALongLineWrapsAndDeletionsBlankItsCells) {
  // Columns 35 to 80 hold 46 characters, so 54 of the 100 go to the next row and the cursor lands
  // in column 55.
  type(std::string(100, 'x'));
  EXPECT_EQ(row(kPromptRow), kPrompt + " " + std::string(46, 'x'));
  EXPECT_EQ(row(kPromptRow + 1), std::string(54, 'x'));
  expectCursor(kPromptRow + 1, 55);

  type(kHome + "\x05");  // Ctrl-E: delete to the end
  EXPECT_EQ(row(kPromptRow), kPrompt);
  EXPECT_EQ(row(kPromptRow + 1), "");
  expectCursor(kPromptRow, kLineColumn);

  // Three steps left from the end put the cursor on d. Backspace takes the c before it, then
  // Delete takes the d itself, leaving the cursor on e in column 37.
  type("abcdef" + kLeft + kLeft + kLeft + kBackspace);
  EXPECT_EQ(row(kPromptRow), kPrompt + " abdef");
  type(kDelete);
  EXPECT_EQ(row(kPromptRow), kPrompt + " abef");
  expectCursor(kPromptRow, kLineColumn + 2);

  type("\x1b");  // a lone Esc deletes the line
  EXPECT_EQ(row(kPromptRow), kPrompt);
  expectCursor(kPromptRow, kLineColumn);
}

TEST_F(LineInputTerminal, BellKeysAndTheFullLineRing) {
  type(kUp);
  EXPECT_EQ(session_.screen.bells, 1);
  // The a shows that the whole F1 sequence was consumed: a leftover O or P would stand in the row.
  type(kF1 + "a");  // F1 is ignored without a sound
  EXPECT_EQ(session_.screen.bells, 1);
  EXPECT_EQ(row(kPromptRow), kPrompt + " a");

  // With the a already there this makes 255 characters, which still fit without a bell; the next
  // one is refused with a bell.
  type(std::string(254, 'b'));
  EXPECT_EQ(session_.screen.bells, 1);
  type("c");
  EXPECT_EQ(session_.screen.bells, 2);
  // The first row takes 46 characters and the next two 80 each, so 49 remain for the fourth.
  EXPECT_EQ(row(kPromptRow + 3), std::string(255 - 46 - 160, 'b'));
}

TEST_F(LineInputTerminal, CtrlCShowsBreakAndWaitsForAKey) {
  ptySend(session_, "C:\\TR\x03");
  // The line that follows *Break* is the event to wait for: a pause proves nothing under load.
  ASSERT_TRUE(ptyWaitForText(session_, "Hit any key to return to system"))
      << vtDump(session_.screen);
  EXPECT_EQ(row(kPromptRow), kPrompt + " C:\\TR*Break*");
  EXPECT_FALSE(session_.ended);
  ASSERT_TRUE(ptyPressKeyUntilExit(session_));
  // An exit code is recorded only for a normal exit, so the run ended by itself with 130 (128 +
  // SIGINT) and was not killed by the signal.
  EXPECT_EQ(session_.exitCode, 130);
  EXPECT_FALSE(fileExists(tree_.workFile("KELVANE.CFG")));
}

}  // namespace
