#include "textio/read_items.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <variant>
#include <vector>

#include "support/temp_dir.h"
#include "support/text_io_fixture.h"
#include "textio/channels.h"
#include "textio/print.h"
#include "textio/text_io.h"

namespace {

using namespace std::string_literals;

struct ReadTest : TextIoInTempDir {
  // Closes the channel first so that a test can call this again and again; the first call closes a
  // channel that is not open, which closeChannel has to accept.
  void openWith(const std::string& bytes) {
    closeChannel(io, 1);
    writeFileBytes(dir / "IN.TXT", bytes);
    openForReading(io, 1, "IN.TXT");
  }
};

// One read and what it gives: a text, an integer, or a failure number.
struct Text {
  std::string value;
};
struct Integer {
  std::int32_t value;
};
// A failure does not show which reader was called, so `integer` says so; without it the read is a
// text read.
struct Fails {
  int number;
  bool integer = false;
};
using Read = std::variant<Text, Integer, Fails>;

// runReads does not use `bytes`: the caller opens the file, and tests that have done so pass an
// empty string.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<Read> reads;
};

std::string describe(const Read& read) {
  if (const Text* text = std::get_if<Text>(&read)) return "text \"" + text->value + "\"";
  if (const Integer* integer = std::get_if<Integer>(&read)) {
    return "integer " + std::to_string(integer->value);
  }
  // Fails is the only alternative left here, so std::get cannot throw.
  return "failure " + std::to_string(std::get<Fails>(read).number);
}

bool isIntegerRead(const Read& read) {
  return std::holds_alternative<Integer>(read) ||
         (std::holds_alternative<Fails>(read) && std::get<Fails>(read).integer);
}

// How the reads are made: one item at a time; without the parsers that take a usual item
// whole; or a text and the integer after it in one read, wherever the reads pair up so.
enum class Reading { Items, ByBytes, Paired };

// A text read and the integer read after it, as one read of both: they give what the two
// reads give, or the failure of the first that fails.
void runPairedRead(TextIo& io, const Read& text, const Read& integer) {
  std::string scratch;
  std::int32_t number = 0;
  try {
    const std::string value(readTextAndIntegerItems(io, 1, scratch, number));
    ASSERT_TRUE(std::holds_alternative<Text>(text)) << "gave \"" << value << "\"";
    EXPECT_EQ(value, std::get<Text>(text).value);
    ASSERT_TRUE(std::holds_alternative<Integer>(integer)) << "gave " << number;
    EXPECT_EQ(number, std::get<Integer>(integer).value);
  } catch (const RunFailure& failure) {
    const Read& failed = std::holds_alternative<Fails>(text) ? text : integer;
    ASSERT_TRUE(std::holds_alternative<Fails>(failed))
        << "failed with " << failureNumber(failure.number);
    EXPECT_EQ(failureNumber(failure.number), std::get<Fails>(failed).number);
  }
}

// Runs the reads in order on one channel; a failure is an expected read too. Every way of
// reading must read alike.
void runReads(TextIo& io, const ReadCase& c, Reading reading = Reading::Items) {
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    const Read& expected = c.reads[i];
    SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(i + 1) + ": " +
                 describe(expected));
    const bool integer = isIntegerRead(expected);
    if (reading == Reading::Paired && !integer && i + 1 < c.reads.size() &&
        isIntegerRead(c.reads[i + 1])) {
      runPairedRead(io, expected, c.reads[i + 1]);
      // A failed text read leaves the integer read to come, as reading item by item does.
      if (!std::holds_alternative<Fails>(expected)) ++i;
      continue;
    }
    const bool byBytes = reading == Reading::ByBytes;
    try {
      if (integer) {
        std::int32_t value = byBytes ? readIntegerItemByBytes(io, 1) : readIntegerItem(io, 1);
        ASSERT_TRUE(std::holds_alternative<Integer>(expected)) << "gave " << value;
        EXPECT_EQ(value, std::get<Integer>(expected).value);
      } else {
        std::string value = byBytes ? readTextItemByBytes(io, 1) : readTextItem(io, 1);
        ASSERT_TRUE(std::holds_alternative<Text>(expected)) << "gave \"" << value << "\"";
        EXPECT_EQ(value, std::get<Text>(expected).value);
      }
    } catch (const RunFailure& failure) {
      ASSERT_TRUE(std::holds_alternative<Fails>(expected))
          << "failed with " << failureNumber(failure.number);
      EXPECT_EQ(failureNumber(failure.number), std::get<Fails>(expected).number);
    }
  }
}

// Reading past the end gives 62 with either reader; the two constants differ only in which one is
// called.
const Fails kPastEnd{62};
const Fails kIntegerPastEnd{62, true};

TEST_F(ReadTest, ItemsAreCollectedByTheirTerminatorsAndLineEnds) {
  const ReadCase cases[] = {
      {"spaces around a text", "  abc  ,x", {Text{"abc"}, Text{"x"}, kPastEnd}},
      {"quoted comma", "\"a,b\"  ,x", {Text{"a,b"}, Text{"x"}}},
      {"quoted, then a space", "\"abc\" xyz", {Text{"abc"}, Text{"xyz"}, kPastEnd}},
      {"empty line", "\r\nnext", {Text{""}, Text{"next"}}},
      {"lone LF inside a text", "ab\ncd\r\n", {Text{"abcd"}, kPastEnd}},
      {"comma before the line end", "abc,\r\nz", {Text{"abc"}, Text{""}, Text{"z"}}},
      {"last line without a line end", "last", {Text{"last"}, kPastEnd}},
      {"integer with its line end", " 123 \r\nnext", {Integer{123}, Text{"next"}}},
      {"phone-list lines",
       "555-123-4567  , 12 \r\n              , 13 \r\n",
       {Text{"555-123-4567"}, Integer{12}, Text{""}, Integer{13}, kPastEnd, kIntegerPastEnd}},
      {"empty file", "", {kPastEnd, kIntegerPastEnd}},
      {"only spaces", "     ", {kPastEnd}},
      {"only spaces, integer", "     ", {kIntegerPastEnd}},
      {"end mark in the middle",
       "ab\x1A"
       "cd,ef",
       {Text{"ab"}, kPastEnd, kPastEnd}},
      {"end mark before an integer",
       "555-0100  \x1A  , 7 \r\n",
       {Text{"555-0100"}, kIntegerPastEnd}},
      {"end mark first",
       "\x1A"
       "abc",
       {kPastEnd}},
      {"quoted item across CR LF", "\"a\r\nb\",x", {Text{"a\r\nb"}, Text{"x"}}},
      {"unclosed quote runs to the end",
       "\"555 , 1 \r\n666 , 2 \r\n",
       {Text{"555 , 1 \r\n666 , 2 \r\n"}, kIntegerPastEnd}},
      {"quoted item, spaces, CR LF", "\"ab\"   \r\nx", {Text{"ab"}, Text{"x"}}},
      {"quoted item loses NULs and outer spaces", "\"  a\0b  \""s, {Text{"ab"}}},
      {"quote after a leading NUL keeps the padding",
       "\0\"555-0100     , 5 \r\n"s,
       {Text{"555-0100     "}, Integer{5}}},
      {"quote after a leading TAB keeps the padding",
       "\t\"555-0100     , 5 \r\n",
       {Text{"555-0100     "}, Integer{5}}},
      {"quote inside a text is kept", "ab\"c  , 1 \r\n", {Text{"ab\"c"}, Integer{1}}},
      {"CR after LF goes with it", "ab\n\rcd,x", {Text{"abcd"}, Text{"x"}}},
      {"CR after LFs goes with them", "ab\n\n\rcd,x", {Text{"abcd"}, Text{"x"}}},
      {"second CR ends the item", "ab\n\r\rcd", {Text{"ab"}, Text{"cd"}}},
      {"CR after LF and NUL ends the item", "ab\n\0\rcd"s, {Text{"ab"}, Text{"cd"}}},
      {"NULs dropped", "a\0b\0,c"s, {Text{"ab"}, Text{"c"}}},
      {"leading TAB and LF skipped, trailing TAB kept", "\t\nab\t  ,x", {Text{"ab\t"}, Text{"x"}}},
      {"text starting with a comma", ",x", {Text{""}, Text{"x"}}},
      {"CR then another byte is given back", "ab\rcd", {Text{"ab"}, Text{"cd"}}},
      {"integer ends at a space, byte given back", "12 x", {Integer{12}, Text{"x"}}},
      {"integer, spaces, comma consumed", "12   ,x", {Integer{12}, Text{"x"}}},
      {"integers separated by commas", "12,13,-4", {Integer{12}, Integer{13}, Integer{-4}}},
      {"LF inside an integer is ignored", "1\n2 ,x", {Integer{12}, Text{"x"}}},
      {"CR after LF inside an integer", "1\n\r2 ,x", {Integer{12}, Text{"x"}}},
      {"phone with a comma is one item too many",
       "55,5   , 3 \r\n",
       {Text{"55"}, Integer{5}, Text{"3"}}},
      {"integer reads a quote as no number", "\"12\",x", {Integer{0}, Text{"x"}}},
      {"long item", std::string(3000, 'a') + ",b", {Text{std::string(3000, 'a')}, Text{"b"}}},
      {"end mark right after a buffer's worth",
       std::string(512, 'a') + "\x1A,b",
       {Text{std::string(512, 'a')}, kPastEnd}},
  };
  for (const ReadCase& c : cases) {
    for (const Reading reading : {Reading::Items, Reading::ByBytes, Reading::Paired}) {
      openWith(c.bytes);
      runReads(io, c, reading);
    }
    // The same reads with the bytes starting just before a refill: an item that the buffer
    // holds whole and one split by a refill must read alike.
    for (std::size_t before : {1, 2, 3, 5, 8, 13, 21}) {
      if (before > c.bytes.size()) break;
      SCOPED_TRACE("starting " + std::to_string(before) + " bytes before a refill");
      for (const Reading reading : {Reading::Items, Reading::Paired}) {
        openWith(std::string(kChannelBufferSize - before - 1, 'f') + "," + c.bytes);
        ASSERT_EQ(readTextItem(io, 1).size(), kChannelBufferSize - before - 1);
        runReads(io, c, reading);
      }
    }
  }
}

TEST_F(ReadTest, FailedConversionLeavesTheItemConsumed) {
  openWith("70000% , 5 \r\n");
  // 70000 is too large for the % mark. The failure comes after the item and its comma are
  // consumed, so the next read gives 5 and not the rest of the first item.
  runReads(io, {"type mark", "", {Fails{13, true}, Integer{5}}});
}

// One field serves both outcomes: with `fails` set, `value` is compared with the failure number.
struct IntegerCase {
  const char* bytes;
  std::int64_t value;  // or a failure number, when `fails`
  bool fails = false;
};

// Halves go to the even neighbour: 1.5 and 2.5 both give 2, 3.5 gives 4. The range is checked
// after rounding, so 2147483646.5 is accepted while 2147483647.5 becomes 2147483648 and fails with
// 6. Conversion stops at the first character that does not belong, so "12abc" gives 12 and "abc"
// gives 0.
TEST_F(ReadTest, IntegerConversion) {
  // &H reads hex, &O or a bare & octal, and the 32 bits are taken as signed: &HFFFFFFFF is -1. A
  // closing % demands a whole number from -32768 to 32767, so "1.0%" passes and "1.5%" fails with
  // 13. With a closing & an overflow gives 13 instead of 6. In "12x%" the mark is behind the stop
  // and has no effect.
  const IntegerCase cases[] = {
      {"abc", 0},
      {"12abc", 12},
      {"1.5", 2},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"0.5", 0},
      {"-0.5", 0},
      {".51", 1},
      {"2.4999", 2},
      {"+7", 7},
      {"-0", 0},
      {"0001", 1},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"1.2.3", 1},
      {"1\t2", 12},
      {"1e3", 1000},
      {"1E3", 1000},
      {"1d3", 1000},
      {"1D+3", 1000},
      {"15e-1", 2},
      {"25E-1", 2},
      {"1e", 1},
      {"1e+", 1},
      {"12000e-3", 12},
      {"0.000000000000000000000000001e27", 1},
      {"1e400", 6, true},
      {"1e999999999999999999999", 6, true},
      {"1e-400", 0},
      {"0e999999", 0},
      {"&HFF", 255},
      {"&hff", 255},
      {"&H", 0},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&", 0},
      {"&HFFFFFFFF", -1},
      {"&H80000000", INT32_MIN},
      {"&H7FFFFFFF", INT32_MAX},
      {"&H100000000", 6, true},
      {"&37777777777", -1},
      {"&40000000000", 6, true},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", 6, true},
      {"-2147483649", 6, true},
      {"2147483646.5", 2147483646},
      {"2147483647.5", 6, true},
      {"-2147483648.5", INT32_MIN},
      {"99999999999", 6, true},
      {"00000000000000000000042", 42},
      {"70000%", 13, true},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"32768%", 13, true},
      {"1.5%", 13, true},
      {"1.0%", 1},
      {"1e3%", 1000},
      {"70000&", 70000},
      {"2147483648&", 13, true},
      {"1e400&", 13, true},
      {"1.5!", 2},
      {"2.5#", 2},
      {"12x%", 12},
      {"&HFF%", 255},
      {"&HFFFF%", 13, true},
      {"&HFFFFFFFF%", -1},
      {"&H100000000&", 13, true},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The bytes have no line end, so here the end of the file closes the item.
    openWith(c.bytes);
    try {
      std::int32_t value = readIntegerItem(io, 1);
      EXPECT_FALSE(c.fails) << "gave " << value;
      if (!c.fails) {
        EXPECT_EQ(value, c.value);
      }
    } catch (const RunFailure& failure) {
      EXPECT_TRUE(c.fails) << "failed with " << failureNumber(failure.number);
      EXPECT_EQ(failureNumber(failure.number), c.value);
    }
  }
}

TEST_F(ReadTest, ThousandsOfPhoneLinesReadBackThroughTheBuffer) {
  std::string text;
  for (int n = 1; n <= 10000; ++n) {
    // The phone has 8 characters for each n, since 1000 + n % 9000 stays within 1000 to 9999; with
    // 6 spaces it fills one zone. Only the number changes the line length.
    text += "555-" + std::to_string(1000 + n % 9000) + "      , " + std::to_string(n) + " \r\n";
  }
  openWith(text);
  // Taken after opening, so that only the calls made by the reads are counted.
  const std::uint64_t before = io.machine.faults.calls;
  for (int n = 1; n <= 10000; ++n) {
    ASSERT_EQ(readTextItem(io, 1), "555-" + std::to_string(1000 + n % 9000)) << n;
    ASSERT_EQ(readIntegerItem(io, 1), n);
  }
  // One call for each full buffer and one for the shorter rest: the reader must not go to the file
  // for single items.
  EXPECT_EQ(io.machine.faults.calls - before, text.size() / kChannelBufferSize + 1);
  runReads(io, {"after the last line", "", {kPastEnd, kPastEnd}});
}

// A text and its number read as one, where the text ends the buffer and its number comes
// with the next refill, which fills the whole buffer anew: the text still reads as it was.
TEST_F(ReadTest, PairedReadKeepsTheTextAcrossARefill) {
  const std::string line = "555-123-4567  , 12 \r\n";
  for (std::size_t cut = 1; cut < line.size(); ++cut) {
    SCOPED_TRACE("the buffer ends " + std::to_string(cut) + " bytes into the line");
    std::string tail;
    while (tail.size() <= kChannelBufferSize)
      tail += "999-999-9999  , 13 \r\n";
    openWith(std::string(kChannelBufferSize - cut - 1, 'f') + "," + line + tail);
    ASSERT_EQ(readTextItem(io, 1).size(), kChannelBufferSize - cut - 1);
    std::string scratch;
    std::int32_t number = 0;
    EXPECT_EQ(readTextAndIntegerItems(io, 1, scratch, number), "555-123-4567");
    EXPECT_EQ(number, 12);
    EXPECT_EQ(readTextAndIntegerItems(io, 1, scratch, number), "999-999-9999");
    EXPECT_EQ(number, 13);
  }
}

// A text and the number after it read in one step, where the line is in the scan's own form
// or just outside it, against the same bytes read item by item byte by byte. More lines follow
// each, so that the whole line lies in the buffer.
TEST_F(ReadTest, PairedReadOfAListLineGivesWhatTheReadsByBytesGive) {
  const std::string lines[] = {
      "555-555-0100  , 1 \r\n",
      "555-555-0100  , 12 \r\n",
      "555-555-0100  , 1234567 \r\n",
      "555-555-0100  , 12345678 \r\n",
      "555-555-0100  , 123456789 \r\n",
      "555-555-0100  , 2147483647 \r\n",
      "555-555-0100  , 2147483648 \r\n",
      "555-555-0100  , 00000042 \r\n",
      "              , 8388607 \r\n",
      "5             , 0 \r\n",
      " 5 5          , 3 \r\n",
      "123456789012345, 3 \r\n",
      "1234567890123456, 3 \r\n",
      "\x80\xFF\xB3         , 99 \r\n",
      "55\"5          , 3 \r\n",
      "\"555          , 3 \r\n",
      "\t555          , 3 \r\n",
      "5\x01" "55         , 3 \r\n",
      "555           ,  3 \r\n",
      "555           , 3\r\n",
      "555           , 3 \r",
      "555           , 3  \r\n",
      "555           , -3 \r\n",
      "555           , 3x \r\n",
      "555           ,3 \r\n",
  };
  const std::string more = "555-555-0199  , 7 \r\n555-555-0199  , 8 \r\n";
  for (const std::string& line : lines) {
    SCOPED_TRACE(testing::PrintToString(line));
    const auto readByBytes = [&](std::string& text, std::int32_t& number) {
      try {
        text = readTextItemByBytes(io, 1);
        number = readIntegerItemByBytes(io, 1);
        return 0;
      } catch (const RunFailure& failure) {
        return failureNumber(failure.number);
      }
    };
    openWith(line + more);
    std::string expectedText;
    std::int32_t expectedNumber = 0;
    const int expectedFailure = readByBytes(expectedText, expectedNumber);
    std::string afterText;
    std::int32_t afterNumber = 0;
    readByBytes(afterText, afterNumber);

    openWith(line + more);
    std::string scratch, text;
    std::int32_t number = 0;
    int failure = 0;
    try {
      text = std::string(readTextAndIntegerItems(io, 1, scratch, number));
    } catch (const RunFailure& raised) {
      failure = failureNumber(raised.number);
    }
    EXPECT_EQ(failure, expectedFailure);
    if (failure != 0 || expectedFailure != 0) continue;
    EXPECT_EQ(text, expectedText);
    EXPECT_EQ(number, expectedNumber);
    // The line is taken whole, and the next read starts where the reads by bytes left off.
    EXPECT_EQ(std::string(readTextAndIntegerItems(io, 1, scratch, number)), afterText);
    EXPECT_EQ(number, afterNumber);
  }
}

// Lines written as the scan writes them: phone with NextZone, "," with Stay, the number with
// NewLine; then read back as the search reads them.
TEST_F(ReadTest, PhoneListLinesReadBackAsWritten) {
  struct Case {
    std::string phone;
    std::string readBack;
  } cases[] = {
      {"555-555-0100", "555-555-0100"},
      {"", ""},
      {"555-0100\0\0\0\0"s, "555-0100"},
      {"555-0100    ", "555-0100"},
      {"\t 555", "555"},
      {"55\t5 x", "55\t5 x"},
      {"5\n55", "555"},
      {"5\n\r55", "555"},
      {"5\0"
       "55"s,
       "555"},
      {"\x80\xFF\x01\x1B", "\x80\xFF\x01\x1B"},
      {"55\"5", "55\"5"},
      {"\0\"555"s, "555          "},
      {"\t\"555", "555          "},
  };
  openForWriting(io, 7, "NUMLIST.LST");
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    printText(io, fileSink(7), cases[k].phone, ItemEnd::NextZone);
    printText(io, fileSink(7), ",", ItemEnd::Stay);
    printInteger(io, fileSink(7), static_cast<std::int32_t>(k + 1), ItemEnd::NewLine);
  }
  closeChannel(io, 7);
  for (const bool paired : {false, true}) {
    openForReading(io, 7, "NUMLIST.LST");
    std::string scratch;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      SCOPED_TRACE(std::to_string(k + 1) + (paired ? ", paired" : ""));
      std::int32_t number = 0;
      if (paired) {
        EXPECT_EQ(readTextAndIntegerItems(io, 7, scratch, number), cases[k].readBack);
      } else {
        EXPECT_EQ(readTextItem(io, 7), cases[k].readBack);
        number = readIntegerItem(io, 7);
      }
      EXPECT_EQ(number, static_cast<std::int32_t>(k + 1));
    }
    EXPECT_THROW(readTextItem(io, 7), RunFailure);
    closeChannel(io, 7);
  }
}

TEST_F(ReadTest, PhoneListLineWithAnEndMarkEndsTheList) {
  openForWriting(io, 7, "NUMLIST.LST");
  // The mark sits inside the second phone. Its first half is still read as a text, but the number
  // behind it and the whole third line are out of reach.
  for (const char* phone : {"555-0100",
                            "55\x1A"
                            "5",
                            "555-0199"}) {
    printText(io, fileSink(7), phone, ItemEnd::NextZone);
    printText(io, fileSink(7), ",", ItemEnd::Stay);
    printInteger(io, fileSink(7), 1, ItemEnd::NewLine);
  }
  closeChannel(io, 7);
  openForReading(io, 7, "NUMLIST.LST");
  EXPECT_EQ(readTextItem(io, 7), "555-0100");
  EXPECT_EQ(readIntegerItem(io, 7), 1);
  EXPECT_EQ(readTextItem(io, 7), "55");
  try {
    readIntegerItem(io, 7);
    // Without this the test would pass when no failure is thrown.
    ADD_FAILURE() << "read past the end mark";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failureNumber(failure.number), 62);
  }
}

TEST_F(ReadTest, FailedRefillIsReportedAndTheNextReadTriesAgain) {
  openWith("abc,def");
  // Set after opening, so the next counted call, the refill for the first read, is the one that
  // fails.
  io.machine.faults.failAt = io.machine.faults.calls + 1;
  io.machine.faults.error = EIO;
  // The failed read consumes nothing: the following ones give both items from the start of the
  // file.
  runReads(io, {"device error", "", {Fails{57}, Text{"abc"}, Text{"def"}, kPastEnd}});
}

TEST_F(ReadTest, EndFlagStaysSetWhenTheFileGrows) {
  openWith("a");
  EXPECT_EQ(readTextItem(io, 1), "a");
  runReads(io, {"end", "", {kPastEnd}});
  // The file grows from 1 byte to 6 while the channel stays open. Having met the end once, the
  // channel keeps failing with 62 and does not pick up the new bytes.
  writeFileBytes(dir / "IN.TXT", "a,more");
  runReads(io, {"still the end", "", {kPastEnd}});
}

}  // namespace
