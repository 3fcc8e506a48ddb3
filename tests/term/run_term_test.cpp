// A whole run as a sysop sees it in a terminal: the colours and places of the banner,
// the progress frame and the closing screen, the final key, and the terminal left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "term/pty_vterm.h"

namespace {

// The terminal palette index that shows a PC colour (PC blue is 1, the terminal's is 4).
int shownAs(int pcColour) {
  // Red and blue trade places between bits 0 and 2 while green keeps bit 1, so the table swaps
  // those two bits. Bit 3, the bright bit, means the same in both palettes and is carried over: PC
  // 9 gives 8 + 4 = 12, PC 14 gives 8 + 3 = 11.
  static const int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pcColour & 8) + kOrder[pcColour & 7];
}

// A stretch of one row in one colour pair. Row and column are 1-based, as vtCell takes them, and
// the text must be plain ASCII because each byte is compared with one cell.
struct Span {
  int row;
  int column;
  std::string text;
  int foreground;  // PC colours
  int background;
  bool blink;
};

class RunInTerminal : public testing::Test {
 protected:
  // The ASSERT leaves only this helper: after a failed start the test body still goes on, with the
  // failure recorded.
  void start(const std::vector<std::string>& phones) {
    tree_.configure("C:\\BBS\r\n");
    tree_.writeUsers(phones);
    ASSERT_TRUE(ptyStart(session_, tree_.terminalSpec(KELPAIR_BINARY)));
  }

  // Compares every cell of each span, blanks included, so the spaces around a text must carry its
  // colours too.
  void expectSpans(const std::vector<Span>& spans) {
    for (const Span& span : spans) {
      for (std::size_t i = 0; i < span.text.size(); ++i) {
        int column = span.column + static_cast<int>(i);
        VtCell cell = vtCell(session_.screen, span.row, column);
        std::string where = "row " + std::to_string(span.row) + " column " +
                            std::to_string(column) + "\n" + vtDump(session_.screen);
        EXPECT_EQ(cell.text, std::string(1, span.text[i])) << where;
        EXPECT_EQ(cell.foreground, shownAs(span.foreground)) << where;
        EXPECT_EQ(cell.background, shownAs(span.background)) << where;
        EXPECT_EQ(cell.blink, span.blink) << where;
      }
    }
  }

  // Members are destroyed in reverse order, so the session goes away before the tree its program
  // works in.
  BbsTree tree_;
  PtySession session_;
};

TEST_F(RunInTerminal, ShowsTheScreenInItsColoursAndRestoresTheTerminal) {
  // The third record repeats the first, which gives the 3 records and 1 duplicate expected below.
  start({"555-0100", "555-0199", "555-0100"});
  ASSERT_TRUE(ptyWaitForText(session_, "Press <ANY KEY> to Exit...")) << vtDump(session_.screen);
  // The wait is satisfied by the prompt's text alone; pumping on takes in output that follows it,
  // so the checks see a settled screen.
  ptyPump(session_, 200);

  expectSpans({
      {1, 1, " Kelvane Pairscan Utility 1.00 ", 15, 4, false},
      {1, 32, " TriBBS 5.0 ", 15, 1, false},
      {2, 1, " Rebuilt for Linux terminals", 13, 0, false},
      {9, 1, " Checking for Duplicate Telephone Numbers... ", 11, 0, false},
      {11, 1, "      Total User Records:", 9, 0, false},
      {12, 1, " Searching Record Number:", 9, 0, false},
      {13, 1, "  Checking Record Number:", 9, 0, false},
      {14, 1, " Duplicate Numbers Found:", 9, 0, false},
      // Each value's sign position falls on its label's last space.
      {11, 26, " 3 ", 15, 0, false},
      {12, 26, " 3 ", 15, 0, false},
      {13, 26, " 3 ", 15, 0, false},
      {14, 26, " 1 ", 15, 0, false},
      {16, 27, "Done!", 4, 0, true},
      {19, 1, " Duplicate entries may be found in the TWINREP.LST file...", 12, 0, false},
      {21, 1, " Press <ANY KEY> to Exit... ", 14, 0, false},
  });
  // The cursor is hidden during the final wait and must be back once the program has ended.
  EXPECT_FALSE(session_.screen.cursorVisible);

  ptySend(session_, "\x1b[A");  // a cursor key is a key too
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.exitCode, 0);
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
  EXPECT_TRUE(session_.screen.cursorVisible);
  EXPECT_FALSE(fileExists(tree_.workFile("NUMLIST.LST")));
}

// With two different numbers the hint is left out and the prompt moves up, from row 21 to row 20.
TEST_F(RunInTerminal, WithoutPairsTheHintLineStaysEmpty) {
  start({"555-0100", "555-0199"});
  ASSERT_TRUE(ptyWaitForText(session_, "Press <ANY KEY> to Exit...")) << vtDump(session_.screen);
  ptyPump(session_, 200);
  // An exact match on the trimmed row also shows that no count, not even a 0, follows the label.
  EXPECT_EQ(vtRowText(session_.screen, 14), " Duplicate Numbers Found:");
  EXPECT_EQ(vtRowText(session_.screen, 19), "");
  expectSpans({{20, 1, " Press <ANY KEY> to Exit... ", 14, 0, false}});
  // Were the terminal still turning 0x03 into SIGINT, this would interrupt the run instead of
  // ending it with exit code 0.
  ptySend(session_, "\x03");  // Ctrl-C is only a key here
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.exitCode, 0);
}

// At 60 x 15 the closing screen is off the terminal: its last row says why, until the
// terminal is made large enough.
TEST_F(RunInTerminal, ASmallTerminalSaysWhatItNeedsUntilItIsResized) {
  // The size is set before the start, so the program never sees a larger terminal. Rows come first
  // in this call, whereas the notice names columns first.
  ptyResize(session_, 15, 60);
  start({"555-0100", "555-0199", "555-0100"});
  const std::string notice = " kelpair needs 80 x 25; this terminal is 60 x 15";
  ASSERT_TRUE(ptyWaitForTextAt(session_, 15, 1, notice)) << vtDump(session_.screen);
  ptyPump(session_, 300);
  EXPECT_EQ(vtRowText(session_.screen, 15), notice);
  // One column past the 48 characters is checked as well: the reversed bar ends in a blank, which
  // vtRowText trims from the row's text.
  for (int column = 1; column <= static_cast<int>(notice.size()) + 1; ++column) {
    EXPECT_TRUE(vtCell(session_.screen, 15, column).reverse) << column;
  }
  // Rows 1 to 14 still show the normal screen; only the last row is given up to the notice.
  expectSpans({
      {1, 1, " Kelvane Pairscan Utility 1.00 ", 15, 4, false},
      {14, 1, " Duplicate Numbers Found:", 9, 0, false},
      {14, 26, " 1 ", 15, 0, false},
  });
  EXPECT_FALSE(vtCell(session_.screen, 14, 1).reverse);
  EXPECT_FALSE(vtContains(session_.screen, "Press <ANY KEY>"));
  EXPECT_FALSE(session_.ended);

  // No key has been sent, so the same run must now draw the rows that did not fit before and
  // remove the notice.
  ptyResize(session_, 25, 80);
  ASSERT_TRUE(ptyWaitForTextAt(session_, 21, 1, " Press <ANY KEY> to Exit..."))
      << vtDump(session_.screen);
  ptyPump(session_, 200);
  EXPECT_FALSE(vtContains(session_.screen, "kelpair needs")) << vtDump(session_.screen);
  // ASSERT stops at the first reversed cell, so a leftover bar does not produce up to 2,000
  // failures.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column)
      ASSERT_FALSE(vtCell(session_.screen, row, column).reverse) << row << "," << column;
  }
  expectSpans({
      {1, 1, " Kelvane Pairscan Utility 1.00 ", 15, 4, false},
      {14, 26, " 1 ", 15, 0, false},
      {16, 27, "Done!", 4, 0, true},
      {19, 1, " Duplicate entries may be found in the TWINREP.LST file...", 12, 0, false},
      {21, 1, " Press <ANY KEY> to Exit... ", 14, 0, false},
  });

  ptySend(session_, "x");
  ASSERT_TRUE(ptyWaitForExit(session_));
  EXPECT_EQ(session_.exitCode, 0);
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

// The many records keep the program working while the key is sent. No second key follows, so the
// run can end only if the early one was kept for the final wait.
TEST_F(RunInTerminal, AKeyTypedWhileItWorksEndsTheFinalWaitAtOnce) {
  std::vector<std::string> phones;
  for (int n = 0; n < 20000; ++n)
    phones.push_back("555-" + std::to_string(100000 + n));
  tree_.configure("C:\\BBS\r\n");
  tree_.writeUsers(phones);
  ASSERT_TRUE(ptyStart(session_, tree_.terminalSpec(KELPAIR_BINARY)));
  ASSERT_TRUE(ptyWaitForText(session_, "Total User Records:")) << vtDump(session_.screen);
  ptySend(session_, "q");

  ASSERT_TRUE(ptyWaitForExit(session_, 60000)) << vtDump(session_.screen);
  EXPECT_EQ(session_.exitCode, 0);
  EXPECT_TRUE(vtContains(session_.screen, "Press <ANY KEY> to Exit..."));
  // The raw output is searched rather than the screen, so an echo that was drawn over later is
  // found too. This relies on the program writing no q of its own.
  EXPECT_EQ(session_.output.find('q'), std::string::npos) << "the key was echoed";
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
}

TEST_F(RunInTerminal, AMillionRecordsWriteLittleToTheTerminal) {
  // Builds the user file in memory as 256-byte records filled with x.
  std::string users(256 * 1000000, 'x');
  for (int k = 0; k < 1000000; ++k) {
    std::string phone = "555-" + std::to_string(1000000 + k);
    phone.resize(13, ' ');
    // The phone field is 13 bytes at offset 78 of its record, so record 2 has it at 2 * 256 + 78 =
    // 590. The 11 characters of the number are padded to the full field, which keeps the
    // replacement from shifting later records.
    users.replace(static_cast<std::size_t>(k) * 256 + 78, 13, phone);
  }
  tree_.configure("C:\\BBS\r\n");
  writeFileBytes(tree_.userFile(), users);
  // clear keeps the capacity, so shrink_to_fit is needed to ask for the 256,000,000 bytes back
  // before the run starts.
  users.clear();
  users.shrink_to_fit();
  ASSERT_TRUE(ptyStart(session_, tree_.terminalSpec(KELPAIR_BINARY)));
  ASSERT_TRUE(ptyWaitForText(session_, "Press <ANY KEY> to Exit...", 300000))
      << vtDump(session_.screen);
  ptySend(session_, " ");
  ASSERT_TRUE(ptyWaitForExit(session_));

  EXPECT_EQ(vtRowText(session_.screen, 12), " Searching Record Number: 1000000");
  EXPECT_EQ(vtRowText(session_.screen, 13), "  Checking Record Number: 1000000");
  // Under one byte per record on average, which rules out redrawing the counters for every record.
  EXPECT_LT(session_.output.size(), 1000000u);
  std::printf("bytes written to the terminal for 1,000,000 records: %zu\n", session_.output.size());
}

}  // namespace
