/*
 * Checks, byte for byte, what printing texts, integers and singles puts into a file channel. The
 * usual path is to open OUT.TXT in a fresh directory, print some items, close the channel and
 * compare the whole file; closing comes first so that nothing is still held in the channel. The
 * expected bytes rest on the column kept for the channel, which decides how many spaces lead to
 * the next zone of 14. One test builds the same lines in an ItemLine first and prints them as
 * single texts.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_dir.h"
#include "textio/channels.h"
#include "textio/print.h"
#include "textio/run_failure.h"
#include "textio/text_io.h"

namespace {

constexpr int kChannel = 4;

// Print items into a real file in a fresh directory, which is the current directory.
class PrintFileTest : public testing::Test {
 protected:
  // Declared before io, so it is destroyed after it and the directory outlives the channels.
  TempDir dir;
  TextIo io;

  void SetUp() override {
    // The root at index 2 and current drive 'C' go together: the bare name OUT.TXT then resolves
    // into dir, where fileText looks for it.
    io.machine.drives.roots[2] = "/";
    io.machine.current.drive = 'C';
    io.machine.current.directory = "WORK";
    io.machine.current.hostDirectory = dir.path;
    io.site = Site{0x0005, 0x0002};
  }

  std::string fileText() { return readFileBytes(dir / "OUT.TXT"); }

  // Gives the failure number of one print, or 0 when the print goes through. The failure must also
  // carry the site set in SetUp.
  int failureOf(ItemEnd end) {
    try {
      printText(io, fileSink(kChannel), "abc", end);
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.site, io.site);
      return failureNumber(failure.number);
    }
    return 0;
  }
};

struct ZoneCase {
  std::string text;
  std::size_t spaces;  // written by NextZone behind it
};

// The spaces are 14 - column % 14, so a text ending exactly on a zone still gets a full 14. "PHONE
// NUMBER" ends at 12 and gets 2; 255 bytes give 255 % 14 = 3 and so 11; 260 bytes wrap to column 4
// and get 10.
const ZoneCase kZoneCases[] = {
    {"", 14},
    {"PHONE NUMBER", 2},
    {"fourteen bytes", 14},
    {"thirteen byte", 1},
    // Bytes below 32 other than CR leave the column alone; CR puts it back to 0.
    {std::string("abc\0\0", 5), 11},
    {"ab\ncd\t", 10},
    {"abc\rd", 13},
    // A file line is never wrapped, but the column wraps to 0 after 255.
    {std::string(255, 'x'), 11},
    {std::string(256, 'x'), 14},
    {std::string(260, 'x'), 10},
};

TEST_F(PrintFileTest, NextZoneWritesSpacesToTheNextZone) {
  for (const ZoneCase& c : kZoneCases) {
    const std::string& text = c.text;
    // Opening for writing has to drop the previous case's contents, because the whole file is
    // compared below.
    openForWriting(io, kChannel, "OUT.TXT");
    printText(io, fileSink(kChannel), text, ItemEnd::NextZone);
    closeChannel(io, kChannel);
    EXPECT_EQ(fileText(), text + std::string(c.spaces, ' ')) << text.size() << " " << c.spaces;
  }
}

TEST_F(PrintFileTest, ZonesAfterTheWrapCountFromZero) {
  openForWriting(io, kChannel, "OUT.TXT");
  printText(io, fileSink(kChannel), std::string(250, 'x'), ItemEnd::NextZone);  // 252: 2 spaces
  printText(io, fileSink(kChannel), "ab", ItemEnd::NextZone);  // 254: 12, wrapping on the way
  // The 12 spaces are worked out at column 254 (254 % 14 = 2), before the wrap, and are not cut
  // short by it.
  closeChannel(io, kChannel);
  EXPECT_EQ(fileText(), std::string(250, 'x') + "  ab" + std::string(12, ' '));
}

TEST_F(PrintFileTest, APhoneListLine) {
  openForWriting(io, kChannel, "OUT.TXT");
  printText(io, fileSink(kChannel), "555-123-4567", ItemEnd::NextZone);
  printText(io, fileSink(kChannel), ",", ItemEnd::Stay);
  printInteger(io, fileSink(kChannel), 12, ItemEnd::NewLine);
  // NewLine has put the column back to 0, so an empty text is padded with a full 14 spaces.
  printText(io, fileSink(kChannel), "", ItemEnd::NextZone);
  printText(io, fileSink(kChannel), ",", ItemEnd::Stay);
  // Written as a subtraction because 2147483648 does not fit in an int. A negative number has its
  // minus sign where others have a leading space.
  printInteger(io, fileSink(kChannel), -2147483647 - 1, ItemEnd::NewLine);
  closeChannel(io, kChannel);
  EXPECT_EQ(fileText(), "555-123-4567  , 12 \r\n" + std::string(14, ' ') + ",-2147483648 \r\n");
}

// A line formatted once is what its items print, whatever bytes the text holds.
TEST_F(PrintFileTest, AnItemLineIsWhatItsItemsPrint) {
  const std::int32_t numbers[] = {0, 7, -1, 1000000, 2147483647, -2147483647 - 1};
  for (const ZoneCase& c : kZoneCases) {
    // Leaves out the texts of 255 bytes and more, so the column never wraps here.
    if (c.text.size() > 40) continue;
    for (std::int32_t number : numbers) {
      openForWriting(io, kChannel, "OUT.TXT");
      printText(io, fileSink(kChannel), c.text, ItemEnd::NextZone);
      printText(io, fileSink(kChannel), ",", ItemEnd::Stay);
      printInteger(io, fileSink(kChannel), number, ItemEnd::NewLine);
      printText(io, fileSink(kChannel), c.text, ItemEnd::Stay);
      printInteger(io, fileSink(kChannel), number, ItemEnd::NextZone);
      closeChannel(io, kChannel);
      const std::string printed = fileText();

      ItemLine line;
      // Clearing must remove both these bytes and the column they led to, or the zones below would
      // be off.
      lineText(line, "stale", ItemEnd::NextZone);
      clearLine(line);
      lineText(line, c.text, ItemEnd::NextZone);
      lineText(line, ",", ItemEnd::Stay);
      lineInteger(line, number, ItemEnd::NewLine);
      EXPECT_EQ(line.column, 0);
      // The same file is written again from the start; the bytes to compare with are already in
      // printed.
      openForWriting(io, kChannel, "OUT.TXT");
      printText(io, fileSink(kChannel), line.text(), ItemEnd::Stay);
      clearLine(line);
      lineText(line, c.text, ItemEnd::Stay);
      lineInteger(line, number, ItemEnd::NextZone);
      printText(io, fileSink(kChannel), line.text(), ItemEnd::Stay);
      closeChannel(io, kChannel);
      EXPECT_EQ(fileText(), printed) << c.text.size() << " " << number;
      EXPECT_EQ(line.column % 14, 0);
    }
  }
  ItemLine full;
  lineText(full, std::string(ItemLine::kCapacity - 2, 'x'), ItemEnd::Stay);
  // Two bytes are left and the zone needs more, so the call throws; the unchanged size shows that
  // no part of the padding was added.
  EXPECT_THROW(lineText(full, "", ItemEnd::NextZone), std::length_error);
  EXPECT_EQ(full.size, ItemLine::kCapacity - 2);
}

TEST_F(PrintFileTest, NoFitRuleAndNoWidthOnAFile) {
  openForWriting(io, kChannel, "OUT.TXT");
  printText(io, fileSink(kChannel), std::string(70, 'a'), ItemEnd::Stay);
  // On the screen this text would start a new row and the zone would end the line; a file gets
  // neither line end.
  printText(io, fileSink(kChannel), std::string(100, 'b'), ItemEnd::NextZone);  // 170: 12
  printSingle(io, fileSink(kChannel), 12345678.0f, ItemEnd::NextZone);          // 182 + 14: 14
  printSingle(io, fileSink(kChannel), -0.0f, ItemEnd::NewLine);
  closeChannel(io, kChannel);
  EXPECT_EQ(fileText(), std::string(70, 'a') + std::string(100, 'b') + std::string(12, ' ') +
                            " 1.234568E+07 " + std::string(14, ' ') + " 0 \r\n");
}

TEST_F(PrintFileTest, AppendingChannelsTakeItemsFromColumnZero) {
  writeFileBytes(dir / "OUT.TXT", "no line end");
  openForAppend(io, kChannel, "OUT.TXT");
  // The 11 bytes already in the file do not count: the padding is 14 spaces, not 3.
  printText(io, fileSink(kChannel), "", ItemEnd::NextZone);
  printSingle(io, fileSink(kChannel), 2.0f / 3.0f, ItemEnd::NewLine);
  closeChannel(io, kChannel);
  EXPECT_EQ(fileText(), "no line end" + std::string(14, ' ') + " .6666667 \r\n");
}

TEST_F(PrintFileTest, PrintingToAClosedOrReadingChannelFails) {
  // A channel that is not open gives 52, whether never opened or closed again; one open for
  // reading gives 54.
  EXPECT_EQ(failureOf(ItemEnd::Stay), 52);
  openForWriting(io, kChannel, "OUT.TXT");
  closeChannel(io, kChannel);
  EXPECT_EQ(failureOf(ItemEnd::NewLine), 52);
  openForReading(io, kChannel, "OUT.TXT");
  EXPECT_EQ(failureOf(ItemEnd::NextZone), 54);
  closeChannel(io, kChannel);
  EXPECT_EQ(fileText(), "");
}

}  // namespace
