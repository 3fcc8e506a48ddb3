/*
 * Exercises numbered file channels against real files in a temporary directory, checking the
 * failure number of each refused step and the bytes left on the host. Text written to a channel
 * waits in its buffer until a further byte finds the buffer full or the channel is closed, so many
 * tests look at the file both before and after such a hand-over. Host errors are planted by
 * position in a running count of host file operations, which ties those tests to the exact order
 * of calls inside an open, a write or a close. A planted fault strikes one call and the calls
 * after it pass, so a test can go on to check what state the failure left behind.
 */
#include "textio/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "support/text_io_fixture.h"
#include "textio/read_items.h"
#include "textio/text_io.h"

namespace {

// One byte through the print items' way into a channel.
void channelWriteByte(TextIo& io, int channel, std::uint8_t byte) {
  // The explicit length of 1 lets a zero byte through, which a C string would drop.
  const char text = static_cast<char>(byte);
  channelPut(io, textSinkChannel(io, channel), std::string_view(&text, 1));
}

// The temporary directory appears to the channels as C:\KELTEST, while file() gives the host path
// of the same file.
struct ChannelTest : TextIoInTempDir {
  std::string file(const std::string& name) const { return dir / name; }

  // Bytes go in one by one, so a failing hand-over stops at the byte that triggered it. That byte
  // is not taken, and the ones after it are not sent.
  void write(int channel, const std::string& bytes) {
    for (char byte : bytes)
      channelWriteByte(io, channel, static_cast<std::uint8_t>(byte));
  }

  // Makes the k-th host file operation from now fail with `error`.
  void failInCalls(std::uint64_t k, int error) {
    // The position is absolute: with 10 calls already made, k = 1 picks the 11th. Calls made
    // between planting and the step under test count as well, so plant the fault right before that
    // step.
    io.machine.faults.failAt = io.machine.faults.calls + k;
    io.machine.faults.error = error;
  }
  void noFaults() { io.machine.faults.failAt = 0; }

  const FileChannel& channel(int number) const { return io.channels[number]; }

  // A run of its own: the files it finds are none it made, whatever the last one did.
  void newRun() {
    // Channels are closed first, with failures ignored, so that no buffered text is pending when
    // the old TextIo is replaced. SetUp then prepares the fresh one as at the start of a test.
    closeAllChannelsQuietly(io);
    io = TextIo{};
    SetUp();
  }
};

// Returns 0 when the step completes, so an expected 0 means "no failure". Exceptions other than
// RunFailure pass through and fail the test.
int failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunFailure& failure) {
    return failureNumber(failure.number);
  }
  return 0;
}

// F_GETFD changes nothing and fails on a closed descriptor. Ask before anything else is opened, as
// the number may be given out again.
bool fdIsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// The count includes the descriptor that reads the directory itself, so only the difference
// between two counts has a meaning.
std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::string lines(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    text += "555-123-4567  , " + std::to_string(n) + " \r\n";
  }
  return text;
}

using OpenFunction = void (*)(TextIo&, int, std::string_view);
struct NamedOpen {
  const char* name;
  OpenFunction open;
};
// Tests that loop over this table hold for each way to open a channel; a new open function belongs
// here too.
constexpr NamedOpen kOpens[] = {{"reading", openForReading},
                                {"writing", openForWriting},
                                {"append", openForAppend},
                                {"append whole", openForAppendWhole},
                                {"binary", openForBinary}};

TEST_F(ChannelTest, ChannelNumbersOutsideOneTo255AreBadForEveryOperation) {
  writeFileBytes(file("DATA.TXT"), "x");
  // The file exists and can be read, so the channel number is the only reason for a refusal.
  for (const NamedOpen& open : kOpens) {
    for (int number : {0, 256, -1}) {
      EXPECT_EQ(failureOf([&] { open.open(io, number, "DATA.TXT"); }), 52)
          << open.name << " " << number;
    }
  }
  for (int number : {0, 256}) {
    EXPECT_EQ(failureOf([&] { channelWriteByte(io, number, 'x'); }), 52);
    EXPECT_EQ(failureOf([&] { readTextItem(io, number); }), 52);
    EXPECT_EQ(failureOf([&] { readIntegerItem(io, number); }), 52);
    // Closing is the exception: a number out of range is passed over silently, as is a free
    // channel.
    EXPECT_EQ(failureOf([&] { closeChannel(io, number); }), 0);
  }
  // 255 is the highest valid number and must work like any other.
  openForReading(io, 255, "DATA.TXT");
  EXPECT_EQ(readTextItem(io, 255), "x");
}

// A number in range with nothing open gives the same 52 as a number out of range.
TEST_F(ChannelTest, FreeChannelIsBadForWritingAndReadingButClosesQuietly) {
  EXPECT_EQ(failureOf([&] { channelWriteByte(io, 9, 'x'); }), 52);
  EXPECT_EQ(failureOf([&] { readTextItem(io, 9); }), 52);
  EXPECT_EQ(failureOf([&] { binaryLength(io, 9); }), 52);
  EXPECT_EQ(failureOf([&] { closeChannel(io, 9); }), 0);
}

TEST_F(ChannelTest, BusyChannelRefusesEveryOpenAndKeepsItsFile) {
  writeFileBytes(file("A.TXT"), "first");
  writeFileBytes(file("B.TXT"), "second");
  openForReading(io, 3, "A.TXT");
  // B.TXT could be opened on a free channel, so 55 comes from the channel being in use.
  for (const NamedOpen& open : kOpens) {
    EXPECT_EQ(failureOf([&] { open.open(io, 3, "B.TXT"); }), 55) << open.name;
  }
  // Neither the stored path nor the reading position may have moved: the first item is still that
  // of A.TXT.
  EXPECT_EQ(channel(3).path, "C:\\KELTEST\\A.TXT");
  EXPECT_EQ(readTextItem(io, 3), "first");
}

TEST_F(ChannelTest, WritingOrAppendingRefusesAFileHeldByAnotherChannelUnderAnySpelling) {
  writeFileBytes(file("LIST.LST"), "old");
  openForReading(io, 7, "LIST.LST");
  // The spellings differ in letter case, slashes, a full or relative path and a step through "..".
  // This test makes no directory named sub, so the names have to be compared after resolving them
  // as text.
  for (const char* spelling : {"LIST.LST", "list.lst", "C:\\KELTEST\\LIST.LST", "./LIST.LST",
                               "C:/keltest/sub/../list.lst"}) {
    EXPECT_EQ(failureOf([&] { openForWriting(io, 8, spelling); }), 55) << spelling;
    EXPECT_EQ(failureOf([&] { openForAppend(io, 8, spelling); }), 55) << spelling;
    EXPECT_EQ(failureOf([&] { openForAppendWhole(io, 8, spelling); }), 55) << spelling;
    EXPECT_EQ(channel(8).mode, ChannelMode::Free);
  }
  // Reading the same file twice is allowed.
  openForReading(io, 8, "list.lst");
  closeChannel(io, 8);
  closeChannel(io, 7);
  // A file held for appending is protected in the same way as one held for reading.
  openForAppend(io, 7, "LIST.LST");
  EXPECT_EQ(failureOf([&] { openForWriting(io, 8, "LIST.LST"); }), 55);
  // The refusals must come before the file is touched, since an open for writing would otherwise
  // empty it.
  EXPECT_EQ(readFileBytes(file("LIST.LST")), "old");
}

// A missing file (53) is told apart from a missing directory (76). The missing file case is tried
// with reading alone because the writing and appending opens create the file.
TEST_F(ChannelTest, FailedOpensLeaveTheChannelFree) {
  makeDirectories(file("SUB"));
  struct Case {
    const char* name;
    OpenFunction open;
    const char* path;
    int failure;
  } cases[] = {
      {"missing file", openForReading, "NONE.TXT", 53},
      {"missing directory", openForReading, "NODIR\\X.TXT", 76},
      {"missing directory", openForWriting, "NODIR\\X.TXT", 76},
      {"missing directory", openForAppend, "NODIR\\X.TXT", 76},
      {"missing directory", openForBinary, "NODIR\\X.TXT", 76},
      {"wildcard", openForWriting, "A*.TXT", 64},
      {"second dot", openForAppend, "A.B.C", 64},
      {"directory as file", openForReading, "SUB", 75},
      {"directory as file", openForAppend, "SUB", 75},
      {"unknown drive", openForReading, "Q:X.TXT", 68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { c.open(io, 4, c.path); }), c.failure) << c.name << " " << c.path;
    EXPECT_EQ(channel(4).mode, ChannelMode::Free) << c.name;
    // A free mode is not enough: a descriptor left in the slot would keep the host file open.
    EXPECT_FALSE(channel(4).fd) << c.name;
  }
  // The host itself would accept a name with an asterisk, so the refusal has to come before the
  // file is created.
  EXPECT_FALSE(fileExists(file("A*.TXT")));
}

// The fault strikes after the host open has succeeded, so the failing open has to give back a
// descriptor it already holds.
TEST_F(ChannelTest, HostErrorDuringAnOpenClosesTheHostFile) {
  writeFileBytes(file("LIST.LST"), "text");
  const std::size_t openBefore = openDescriptors();
  // Resolving the existing name is one call, the open the second, the length query the third.
  failInCalls(3, EIO);
  EXPECT_EQ(failureOf([&] { openForAppend(io, 5, "LIST.LST"); }), 57);
  noFaults();
  EXPECT_EQ(channel(5).mode, ChannelMode::Free);
  EXPECT_EQ(openDescriptors(), openBefore);
}

// The fuzz targets and tests make many TextIo: one that goes away with channels still open
// lets go of their files.
TEST_F(ChannelTest, ATextIoThatGoesAwayClosesItsChannelsFiles) {
  writeFileBytes(file("IN.TXT"), "1,2");
  const std::size_t openBefore = openDescriptors();
  {
    TextIo other;
    // A TextIo made by hand needs the fixture's drives and current directory, or its names would
    // not resolve to the temporary directory.
    other.machine.drives = io.machine.drives;
    other.machine.current = io.machine.current;
    openForReading(other, 1, "IN.TXT");
    openForAppend(other, 5, "LIST.LST");
    openForAppendWhole(other, 6, "REPORT.LST");
    openForBinary(other, 2, "USERS.DAT");
    // Each open channel holds one descriptor, whatever its mode. The end of the block then
    // destroys the TextIo without any close call.
    EXPECT_EQ(openDescriptors(), openBefore + 4);
  }
  EXPECT_EQ(openDescriptors(), openBefore);
}

// A DOS file length holds at most 2,147,483,647 bytes: a binary file longer than that is
// refused at its open, and one that grows beyond it after the open when its length is asked.
TEST_F(ChannelTest, ABinaryFileLongerThanADosFileIsRefused) {
  writeFileBytes(file("USERS.DAT"), "");
  // truncate extends the file to 2,147,483,647 bytes without writing data, so the test needs no
  // such amount of output.
  ASSERT_EQ(::truncate(file("USERS.DAT").c_str(), kLongestDosFile), 0);
  openForBinary(io, 2, "USERS.DAT");
  EXPECT_EQ(binaryLength(io, 2), kLongestDosFile);
  // One byte more while the channel is open: the open has already passed its check, so the length
  // query must make its own.
  ASSERT_EQ(::truncate(file("USERS.DAT").c_str(), kLongestDosFile + 1), 0);
  EXPECT_EQ(failureOf([&] { binaryLength(io, 2); }), 75);
  closeChannel(io, 2);
  const std::size_t openBefore = openDescriptors();
  EXPECT_EQ(failureOf([&] { openForBinary(io, 2, "USERS.DAT"); }), 75);
  EXPECT_FALSE(channelIsOpen(io, 2));
  // The length is known only after the host open, so the refusal must also close the descriptor.
  EXPECT_EQ(openDescriptors(), openBefore);
}

// Writing to a reading or binary channel gives 54. Reading gives 62 on a channel open for writing
// or appending, but 54 on a binary one.
TEST_F(ChannelTest, ModesRefuseTheWrongDirection) {
  writeFileBytes(file("IN.TXT"), "1,2");
  openForReading(io, 1, "IN.TXT");
  openForWriting(io, 2, "OUT.TXT");
  openForAppend(io, 3, "APP.TXT");
  openForBinary(io, 4, "USERS.DAT");
  EXPECT_EQ(failureOf([&] { channelWriteByte(io, 1, 'x'); }), 54);
  EXPECT_EQ(failureOf([&] { channelWriteByte(io, 4, 'x'); }), 54);
  EXPECT_EQ(failureOf([&] { readTextItem(io, 2); }), 62);
  EXPECT_EQ(failureOf([&] { readIntegerItem(io, 2); }), 62);
  EXPECT_EQ(failureOf([&] { readTextItem(io, 3); }), 62);
  EXPECT_EQ(failureOf([&] { readTextItem(io, 4); }), 54);
  EXPECT_EQ(failureOf([&] { readIntegerItem(io, 4); }), 54);
  EXPECT_EQ(failureOf([&] { binaryLength(io, 1); }), 54);
  // The refused reads took nothing from the reading channel.
  EXPECT_EQ(readIntegerItem(io, 1), 1);
}

// Bytes from 0x20 up count one column each, including those above 0x7F, and a carriage return goes
// back to 0. Other control bytes leave the column alone: after "abc" it stays 3 through all five
// of them, then three more printable bytes make it 6.
TEST_F(ChannelTest, ColumnFollowsPrintableBytesAndCarriageReturns) {
  openForWriting(io, 2, "OUT.TXT");
  write(2, "abc");
  EXPECT_EQ(channel(2).column, 3);
  // The length is given because the literal holds a zero byte, at which the string would otherwise
  // end.
  write(2, std::string("\t\n\0\x1A\x07", 5));
  EXPECT_EQ(channel(2).column, 3);
  write(2, "\xFF\x80 ");
  EXPECT_EQ(channel(2).column, 6);
  write(2, "\r");
  EXPECT_EQ(channel(2).column, 0);
  write(2, std::string(255, 'x'));
  EXPECT_EQ(channel(2).column, 255);
  // The column wraps like a byte: 255 + 1 gives 0, not 256.
  write(2, "y");
  EXPECT_EQ(channel(2).column, 0);
  write(2, "z");
  EXPECT_EQ(channel(2).column, 1);
}

// No line end and no 0x1A end mark may appear on their own at the close.
TEST_F(ChannelTest, WritingAndClosingAddNothing) {
  openForWriting(io, 2, "OUT.TXT");
  write(2, "no line end");
  closeChannel(io, 2);
  EXPECT_EQ(readFileBytes(file("OUT.TXT")), "no line end");
  EXPECT_EQ(channel(2).mode, ChannelMode::Free);
}

TEST_F(ChannelTest, CreatedFileGetsTheUpperCaseDosName) {
  openForWriting(io, 2, "new.lst");
  closeChannel(io, 2);
  EXPECT_TRUE(fileExists(file("NEW.LST")));
  EXPECT_FALSE(fileExists(file("new.lst")));
}

// Nothing is written here, so the close itself has to do the emptying that the open has put off.
TEST_F(ChannelTest, OpenForWritingThenCloseEmptiesAnExistingFile) {
  writeFileBytes(file("KELVANE.CFG"), "C:\\TRIBBS\\\r\n");
  openForWriting(io, 1, "KELVANE.CFG");
  closeChannel(io, 1);
  EXPECT_EQ(readFileBytes(file("KELVANE.CFG")), "");
}

TEST_F(ChannelTest, OpenForWritingEmptiesTheFileOnlyAtTheFirstHandOver) {
  const std::string old(1000, 'o');
  writeFileBytes(file("OUT.TXT"), old);
  openForWriting(io, 2, "OUT.TXT");
  // Exactly one full buffer: nothing is handed over yet, so the old 1000 bytes are still there.
  // The next byte triggers the truncation and the first write, and then waits in the buffer
  // itself.
  write(2, std::string(kChannelBufferSize, 'n'));
  EXPECT_EQ(readFileBytes(file("OUT.TXT")), old);
  write(2, "+");
  EXPECT_EQ(readFileBytes(file("OUT.TXT")), std::string(kChannelBufferSize, 'n'));
  closeChannel(io, 2);
  EXPECT_EQ(readFileBytes(file("OUT.TXT")), std::string(kChannelBufferSize, 'n') + "+");
}

TEST_F(ChannelTest, AppendWritesOverTheFirstEndMarkAmongTheLast128Bytes) {
  // Writing starts at the first 0x1A within the last 128 bytes and does not cut the file: in
  // "abc", mark, "tail" the mark is at offset 3, so XY replaces it and the t, leaving "abcXYail".
  // Some literals are split after \x1A because a following hex digit such as c would be read as
  // part of the escape.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"no file", "", "XY"},
      {"empty file", "", "XY"},
      {"no mark", "abc\r\n", "abc\r\nXY"},
      {"mark at the end", "abc\r\n\x1A", "abc\r\nXY"},
      {"mark inside: the file is not shortened", "abc\x1Atail", "abcXYail"},
      {"first of two marks",
       "ab\x1A\x1A"
       "cd",
       "abXYcd"},
      {"mark 128 bytes from the end", "\x1A" + std::string(127, 't'), "XY" + std::string(126, 't')},
      {"mark 129 bytes from the end is kept", "\x1A" + std::string(128, 't'),
       "\x1A" + std::string(128, 't') + "XY"},
      {"long file, mark near its end", std::string(1000, 'a') + "\x1A" + std::string(10, 'b'),
       std::string(1000, 'a') + "XY" + std::string(9, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one file name, so each begins as a run of its own before its file is set up.
    newRun();
    std::remove(file("LIST.LST").c_str());
    // "no file" and "empty file" have the same starting text, so the name decides whether the file
    // is created.
    if (std::string(c.name) != "no file") writeFileBytes(file("LIST.LST"), c.before);
    openForAppend(io, 7, "LIST.LST");
    EXPECT_EQ(channel(7).column, 0);
    write(7, "XY");
    closeChannel(io, 7);
    EXPECT_EQ(readFileBytes(file("LIST.LST")), c.after);
  }
}

// The first hand-over starts over the mark at offset 4; the later ones must follow on directly
// behind it.
TEST_F(ChannelTest, AppendedTextSpanningHandOversLandsInOrder) {
  writeFileBytes(file("LIST.LST"), "head\x1A");
  openForAppend(io, 7, "LIST.LST");
  const std::string text = lines(500);
  write(7, text);
  closeChannel(io, 7);
  EXPECT_EQ(readFileBytes(file("LIST.LST")), "head" + text);
}

TEST_F(ChannelTest, OneHostWritePerBufferAndOneMoreAtClose) {
  openForAppend(io, 7, "NUMLIST.LST");
  const std::string text = lines(20000);
  // Taken after the open, so the calls the open made are left out of both counts.
  const std::uint64_t before = io.machine.faults.calls;
  write(7, text);
  const std::uint64_t writing = io.machine.faults.calls - before;
  closeChannel(io, 7);
  const std::uint64_t total = io.machine.faults.calls - before;
  // The buffer is handed over when the next byte finds it full, so the last part waits
  // for the close.
  EXPECT_EQ(writing, (text.size() - 1) / kChannelBufferSize);
  EXPECT_EQ(total, writing + 2);  // the last hand-over and the close itself
  EXPECT_EQ(readFileBytes(file("NUMLIST.LST")), text);
}

TEST_F(ChannelTest, ShortWriteIsDiskFullAndKeepsTheRestForTheNextHandOver) {
  openForAppend(io, 7, "LIST.LST");
  // Fills the buffer exactly, so the next byte triggers a hand-over, which is the call made to
  // fail.
  write(7, std::string(kChannelBufferSize, 'a'));
  failInCalls(1, ENOSPC);
  EXPECT_EQ(failureOf([&] { write(7, "b"); }), 61);
  EXPECT_EQ(channel(7).mode, ChannelMode::Appending);
  EXPECT_EQ(readFileBytes(file("LIST.LST")), "");
  noFaults();
  // The refused byte was not taken, so it has to be sent again; the full buffer before it was kept
  // and is written first.
  write(7, "b");
  closeChannel(io, 7);
  EXPECT_EQ(readFileBytes(file("LIST.LST")), std::string(kChannelBufferSize, 'a') + "b");
}

// Here the host accepts part of a buffer. The channel has to remember how much went out, or the
// retry would write those bytes twice.
TEST_F(ChannelTest, PartWrittenBeforeAShortWriteIsNotWrittenAgain) {
  openForAppend(io, 7, "LIST.LST");
  const std::string text = lines(20000);
  ASSERT_GT(text.size(), 3 * kChannelBufferSize);
  // A file size limit makes the second hand-over's write stop after 188 of its bytes.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = kChannelBufferSize + 188;
  // Going over the limit raises SIGXFSZ, whose default action ends the process; when it is
  // ignored, the write just reports an error. The old limit and handler are put back before any
  // check, since they apply to the whole test program.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Byte kChannelBufferSize + 1 hands over the first buffer in full. Byte 2 * kChannelBufferSize +
  // 1 starts the second hand-over, which reaches the limit 188 bytes in.
  const int failure = failureOf([&] { write(7, text.substr(0, 2 * kChannelBufferSize + 1)); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(failure, 61);
  EXPECT_EQ(readFileBytes(file("LIST.LST")), text.substr(0, kChannelBufferSize + 188));
  // Continues with the byte that was refused. The unwritten rest of the second buffer, all but its
  // first 188 bytes, is still held and goes out before it.
  write(7, text.substr(2 * kChannelBufferSize));
  closeChannel(io, 7);
  EXPECT_EQ(readFileBytes(file("LIST.LST")), text);
}

TEST_F(ChannelTest, HostWriteErrorsMapToTheirFailures) {
  struct Case {
    int error;
    int failure;
  } cases[] = {{ENOSPC, 61}, {EDQUOT, 61}, {EIO, 57}, {EROFS, 70}, {EBADF, 75}};
  for (const Case& c : cases) {
    // Reopening the same channel in each round also relies on the failed close of the round before
    // having freed it.
    openForWriting(io, 2, "OUT.TXT");
    write(2, "x");
    failInCalls(2, c.error);  // the truncate passes, the write fails
    EXPECT_EQ(failureOf([&] { closeChannel(io, 2); }), c.failure) << c.error;
    noFaults();
  }
}

TEST_F(ChannelTest, FailedCloseFreesTheChannelAndLetsGoOfTheFile) {
  openForAppend(io, 7, "LIST.LST");
  write(7, "abc");
  // The number is noted now because the channel no longer has it after the close.
  const int fd = channel(7).fd.get();
  // The first host call of this close is the hand-over of "abc", so the failure comes before the
  // host file is closed.
  failInCalls(1, ENOSPC);
  EXPECT_EQ(failureOf([&] { closeChannel(io, 7); }), 61);
  EXPECT_EQ(channel(7).mode, ChannelMode::Free);
  EXPECT_FALSE(fdIsOpen(fd));
  noFaults();
  openForAppend(io, 7, "LIST.LST");
  closeChannel(io, 7);
}

TEST_F(ChannelTest, FailingHostCloseIsReportedAfterTheTextReachedTheFile) {
  openForAppend(io, 7, "LIST.LST");
  write(7, "abc");
  // The first call of the close writes the text and the second closes the host file, so only the
  // latter fails here.
  failInCalls(2, EIO);
  EXPECT_EQ(failureOf([&] { closeChannel(io, 7); }), 57);
  EXPECT_EQ(channel(7).mode, ChannelMode::Free);
  EXPECT_EQ(readFileBytes(file("LIST.LST")), "abc");
}

// The size in `written` decides when the text reaches the host: 91 bytes wait for the close, while
// more than a full buffer is handed over during the writing.
struct WholeCase {
  const char* name;
  std::string before;  // empty with `exists` false: no file
  bool exists;
  std::size_t written;
  std::uint64_t failingWrite;  // 1: the first hand-over fails
};

// When a hand-over fails, everything since the open is undone: earlier hand-overs are cut off and
// bytes written over from the 0x1A on are put back.
TEST_F(ChannelTest, WholeAppendPutsTheFileBackWhenAHandOverFails) {
  const WholeCase cases[] = {
      {"block fails at close", "old text\r\n", true, 91, 1},
      {"mark overwritten, fails at close",
       "old\x1A"
       "after",
       true, 91, 1},
      {"first full buffer fails",
       "old\x1A"
       "after",
       true, kChannelBufferSize + 88, 1},
      {"second hand-over fails", "old\x1A" + std::string(100, 'z'), true,
       2 * kChannelBufferSize + 76, 2},
      {"new file", "", false, 91, 1},
  };
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(file("TWINREP.LST").c_str());
    if (c.exists) writeFileBytes(file("TWINREP.LST"), c.before);
    openForAppendWhole(io, 6, "TWINREP.LST");
    const std::string text(c.written, 'n');
    int failure = 0;
    // The first hand-over happens in the middle of the writing, so the fault is planted before any
    // byte is sent.
    if (c.failingWrite == 1 && c.written > kChannelBufferSize) {
      failInCalls(1, ENOSPC);
      failure = failureOf([&] { write(6, text); });
    } else {
      // Writes just far enough that the failing hand-over is the next host call. For the second
      // one that is a full buffer plus one byte, as the extra byte sends off the first buffer; for
      // the first one it is a single byte, which stays in the buffer.
      const std::size_t beforeFailure = (c.failingWrite - 1) * kChannelBufferSize + 1;
      write(6, text.substr(0, beforeFailure));
      failInCalls(1, ENOSPC);
      failure = failureOf([&] {
        write(6, text.substr(beforeFailure));
        closeChannel(io, 6);
      });
    }
    noFaults();
    EXPECT_EQ(failure, 61);
    // The old contents must be back at the moment of the failure, not only after a close.
    EXPECT_EQ(readFileBytes(file("TWINREP.LST")), c.before);
    // This close runs outside failureOf, so it must neither throw nor write leftover text.
    closeChannel(io, 6);
    EXPECT_EQ(readFileBytes(file("TWINREP.LST")), c.before);
  }
}

// The counterpart of the whole append: the first buffer has reached the file and stays, and only
// the one byte waiting for the close is lost.
TEST_F(ChannelTest, PlainAppendKeepsWhatReachedTheFileWhenAHandOverFails) {
  writeFileBytes(file("TWINREP.LST"), "old");
  openForAppend(io, 6, "TWINREP.LST");
  write(6, std::string(kChannelBufferSize + 1, 'n'));
  failInCalls(1, ENOSPC);
  EXPECT_EQ(failureOf([&] { closeChannel(io, 6); }), 61);
  noFaults();
  EXPECT_EQ(readFileBytes(file("TWINREP.LST")), "old" + std::string(kChannelBufferSize, 'n'));
}

// Without a failure the result is that of a plain append, including the overwritten end mark.
TEST_F(ChannelTest, WholeAppendWritesNormallyWhenNothingFails) {
  writeFileBytes(file("TWINREP.LST"), "old\x1A");
  openForAppendWhole(io, 6, "TWINREP.LST");
  write(6, lines(100));
  closeChannel(io, 6);
  EXPECT_EQ(readFileBytes(file("TWINREP.LST")), "old" + lines(100));
}

// A report held open in whole blocks is at every block what opening it again for each block
// would leave, by the 0x1A rule too; a block that cannot be written is cut back out.
TEST_F(ChannelTest, HeldWholeBlocksMatchReopeningForEveryBlock) {
  // nullopt stands for no file at all, which is a different start from an empty file.
  const std::optional<std::string> olds[] = {
      std::nullopt,
      "",
      "old\r\n",
      "old\x1A",
      "ab\x1A"
      "cd\x1A"
      "ef",
      "\x1A" + std::string(127, 't'),
      std::string(60, 'a') + "\x1A" + std::string(20, 'b') + "\x1A" + std::string(100, 'c'),
      std::string(1000, 'a') + "\x1A" + std::string(5, 'b') + "\x1A" + std::string(5, 'c'),
  };
  // The third block carries a 0x1A of its own, which the next block has to write over: with no
  // earlier mark in reach, "x", mark, "y" followed by "zz" becomes "xzz". The last block is longer
  // than the 128 bytes searched for a mark.
  const std::string blocks[] = {"12345", std::string(91, 'n'), "x\x1Ay", "zz",
                                std::string(140, 'm')};
  for (const auto& old : olds) {
    // 0 means that no block fails; 1 to 5 name the failing block, hence the inclusive bound.
    for (std::size_t failing = 0; failing <= std::size(blocks); ++failing) {
      const std::string what = (old ? "old \"" + *old + "\"" : "no old file") + ", failing block " +
                               std::to_string(failing);
      newRun();
      for (const char* name : {"HELD.LST", "AGAIN.LST"}) {
        std::remove(file(name).c_str());
        if (old) writeFileBytes(file(name), *old);
      }
      openForAppendWhole(io, 6, "HELD.LST");
      for (std::size_t b = 0; b < std::size(blocks); ++b) {
        write(6, blocks[b]);
        // Planted after the write, while the block is still in the buffer, so the fault strikes
        // the first host call of endWholeBlock.
        if (b + 1 == failing) failInCalls(1, ENOSPC);
        const int failure = failureOf([&] { endWholeBlock(io, 6); });
        noFaults();
        if (b + 1 == failing) {
          EXPECT_EQ(failure, 61) << what;
          // A failed block also ends the use of the channel, so the remaining blocks are not
          // tried.
          EXPECT_EQ(channel(6).mode, ChannelMode::Free) << what;
          // Opening the report for the block that failed would have created it.
          openForAppendWhole(io, 7, "AGAIN.LST");
          closeChannel(io, 7);
          EXPECT_EQ(readFileBytes(file("HELD.LST")), readFileBytes(file("AGAIN.LST"))) << what;
          break;
        }
        // The reference file gets the same block through an open, a write and a close of its own,
        // and the two files are compared after each block.
        openForAppendWhole(io, 7, "AGAIN.LST");
        write(7, blocks[b]);
        closeChannel(io, 7);
        EXPECT_EQ(failure, 0) << what;
        EXPECT_EQ(readFileBytes(file("HELD.LST")), readFileBytes(file("AGAIN.LST")))
            << what << ", after block " << b + 1;
      }
      closeAllChannels(io);
    }
  }
}

// The user file is only ever read: it is opened for reading alone, whatever its mode, so
// that nothing of the run counts as a write to it.
TEST_F(ChannelTest, BinaryOpensTheUserFileForReadingOnly) {
  for (mode_t mode : {0644, 0444, 0600}) {
    writeFileBytes(file("USERS.DAT"), std::string(300, 'u'), mode);
    openForBinary(io, 2, "USERS.DAT");
    // The access mode is read from the descriptor itself, so a file that merely allows writing
    // does not hide an open for both directions.
    EXPECT_EQ(::fcntl(channel(2).fd.get(), F_GETFL) & O_ACCMODE, O_RDONLY) << mode;
    EXPECT_EQ(binaryLength(io, 2), 300);
    std::uint8_t bytes[13];
    EXPECT_EQ(binaryReadAt(io, 2, 78, bytes, 13), 13u);
    // Reads stop at the end of the file without failing: of 300 bytes, 5 are left at offset 295,
    // and none at offset 400.
    EXPECT_EQ(binaryReadAt(io, 2, 295, bytes, 13), 5u);
    EXPECT_EQ(binaryReadAt(io, 2, 400, bytes, 13), 0u);
    closeChannel(io, 2);
    EXPECT_EQ(readFileBytes(file("USERS.DAT")), std::string(300, 'u'));
    std::remove(file("USERS.DAT").c_str());
  }
  // A missing file has to be created, yet the channel must still end up with a descriptor for
  // reading alone.
  makeDirectories(file("MWORK"));
  openForBinary(io, 2, "mwork\\users.dat");
  EXPECT_EQ(::fcntl(channel(2).fd.get(), F_GETFL) & O_ACCMODE, O_RDONLY) << "created";
  closeChannel(io, 2);

  // The open is the last host call but one: the file's length is asked after it.
  writeFileBytes(file("USERS.DAT"), std::string(256, 'u'));
  const std::uint64_t before = io.machine.faults.calls;
  openForBinary(io, 2, "USERS.DAT");
  // The successful open is measured to find the call to fail. The - 1 leaves out the length query,
  // so if the whole took 3 calls, the second, the host open, is hit.
  const std::uint64_t openCalls = io.machine.faults.calls - before - 1;
  closeChannel(io, 2);
  failInCalls(openCalls, EIO);
  EXPECT_EQ(failureOf([&] { openForBinary(io, 2, "USERS.DAT"); }), 57);
  noFaults();
  EXPECT_EQ(channel(2).mode, ChannelMode::Free);
}

// Only the file is created, under its upper-case name; its directory has to exist beforehand.
TEST_F(ChannelTest, BinaryCreatesAMissingUserFileEmpty) {
  makeDirectories(file("MWORK"));
  openForBinary(io, 2, "mwork\\users.dat");
  EXPECT_EQ(binaryLength(io, 2), 0);
  closeChannel(io, 2);
  EXPECT_TRUE(fileExists(file("MWORK/USERS.DAT")));
  EXPECT_EQ(readFileBytes(file("MWORK/USERS.DAT")), "");
}

// The failure on channel 5 is held back until channel 7 has been closed too, and only then thrown.
// The text of 5 is lost, that of 7 arrives.
TEST_F(ChannelTest, CloseAllClosesEveryChannelAndReportsTheFirstFailure) {
  writeFileBytes(file("IN.TXT"), "x");
  openForBinary(io, 2, "USERS.DAT");
  openForReading(io, 1, "IN.TXT");
  openForAppend(io, 5, "A.LST");
  openForAppend(io, 7, "B.LST");
  write(5, "five");
  write(7, "seven");
  failInCalls(3, ENOSPC);  // channels close in number order: 1, 2, then 5's hand-over
  EXPECT_EQ(failureOf([&] { closeAllChannels(io); }), 61);
  noFaults();
  for (int number : {1, 2, 5, 7})
    EXPECT_EQ(channel(number).mode, ChannelMode::Free) << number;
  EXPECT_EQ(readFileBytes(file("A.LST")), "");
  EXPECT_EQ(readFileBytes(file("B.LST")), "seven");
}

TEST_F(ChannelTest, CloseAllQuietlyIgnoresFailures) {
  openForAppend(io, 5, "A.LST");
  openForAppend(io, 7, "B.LST");
  write(5, "five");
  write(7, "seven");
  failInCalls(1, EIO);
  // Called without failureOf, so an exception would fail the test. The fault strikes the hand-over
  // of channel 5, and 7 must still be written.
  closeAllChannelsQuietly(io);
  noFaults();
  EXPECT_EQ(channel(5).mode, ChannelMode::Free);
  EXPECT_EQ(channel(7).mode, ChannelMode::Free);
  EXPECT_EQ(readFileBytes(file("B.LST")), "seven");
}

// Nothing of the earlier use may remain in the channel: the mode changes from writing to reading,
// and the item comes from the file, without its line end.
TEST_F(ChannelTest, FreedChannelOpensAgainInAnotherMode) {
  openForWriting(io, 1, "KELVANE.CFG");
  write(1, "C:\\BBS\\\r\n");
  closeChannel(io, 1);
  openForReading(io, 1, "KELVANE.CFG");
  EXPECT_EQ(readTextItem(io, 1), "C:\\BBS\\");
  EXPECT_EQ(channel(1).path, "C:\\KELTEST\\KELVANE.CFG");
}

}  // namespace
