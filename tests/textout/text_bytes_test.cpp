/*
 * Checks the byte scans and the buffered put against plain loops that serve as the reference. One
 * generator feeds both comparisons, and the last test covers the cases where a put is refused.
 */
#include "textout/text_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "textout/channels.h"

namespace {

// Every length up to past two words, with each probe byte at every position of a printable
// background: the word-at-a-time answers against a byte-by-byte reading of the same rules.
constexpr unsigned char kProbes[] = {0x00, 0x0A, 0x0D, 0x1A, 0x1F, 0x20, ',', 0x7F, 0x80, 0xFF};

// Without the cast, a signed char of 0x80 or more would be negative and count as a control byte.
bool anyControlByBytes(const std::string& bytes) {
  for (char byte : bytes)
    if (static_cast<unsigned char>(byte) < 0x20) return true;
  return false;
}

// The count of 4 keeps the NUL in the set of breaks.
std::size_t firstBreakByBytes(const std::string& bytes) {
  return bytes.find_first_of(std::string(",\r\n\0", 4));
}

// The column is one byte and wraps at 256: 20 letters from column 250 end at 14. Other control
// bytes, line feed included, leave it alone.
std::uint8_t columnByBytes(std::uint8_t column, const std::string& bytes) {
  for (char text : bytes) {
    const auto byte = static_cast<unsigned char>(text);
    if (byte == '\r') {
      column = 0;
    } else if (byte >= 0x20) {
      ++column;
    }
  }
  return column;
}

template <typename Check>
void forEveryProbe(Check check) {
  for (std::size_t size = 0; size <= 20; ++size) {
    check(std::string(size, 'a'));
    for (std::size_t at = 0; at < size; ++at) {
      for (unsigned char probe : kProbes) {
        std::string bytes(size, 'a');
        bytes[at] = static_cast<char>(probe);
        check(bytes);
        // The second probe goes about halfway between the first and the end: for size 20 and
        // position 3 it is 19 - 16 / 2 = 11. Near the end both can share one position.
        bytes[size - 1 - (size - 1 - at) / 2] = static_cast<char>(probe);  // and a second one
        check(bytes);
      }
    }
  }
}

// Gives decimal codes, since control bytes would be unreadable in a failure message.
std::string shown(const std::string& bytes) {
  std::string text;
  for (char byte : bytes)
    text += std::to_string(static_cast<unsigned char>(byte)) + " ";
  return text;
}

TEST(TextBytes, WordAnswersMatchTheBytes) {
  forEveryProbe([](const std::string& bytes) {
    EXPECT_EQ(text_bytes::anyControl(bytes), anyControlByBytes(bytes)) << shown(bytes);
    const std::size_t expected = firstBreakByBytes(bytes);
    // With no break the answer is the text's length, not npos.
    EXPECT_EQ(text_bytes::firstItemBreak(bytes),
              expected == std::string::npos ? bytes.size() : expected)
        << shown(bytes);
  });
}

TEST(TextBytes, PuttingBytesKeepsThemAndTheColumnRule) {
  forEveryProbe([](const std::string& bytes) {
    for (std::uint8_t column : {0, 7, 250}) {
      FileChannel open;
      open.mode = ChannelMode::Appending;
      // Text must land behind the three bytes already held.
      open.used = 3;
      open.column = column;
      ASSERT_TRUE(channelPutIfRoom(open, bytes));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(open.buffer.data()) + 3, open.used - 3),
                bytes);
      EXPECT_EQ(open.column, columnByBytes(column, bytes)) << shown(bytes);
    }
  });
}

TEST(TextBytes, PuttingBytesNeedsRoomAndATextSink) {
  FileChannel open;
  open.mode = ChannelMode::Writing;
  // Room for four bytes: five are refused whole, with nothing stored in part, and four fill the
  // buffer exactly.
  open.used = kChannelBufferSize - 4;
  EXPECT_FALSE(channelPutIfRoom(open, "abcde"));
  EXPECT_EQ(open.used, kChannelBufferSize - 4);
  EXPECT_TRUE(channelPutIfRoom(open, "abcd"));
  EXPECT_EQ(open.used, kChannelBufferSize);
  open.mode = ChannelMode::Reading;
  // With the buffer empty again, only the mode can cause the refusal.
  open.used = 0;
  EXPECT_FALSE(channelPutIfRoom(open, "a"));
}

}  // namespace
