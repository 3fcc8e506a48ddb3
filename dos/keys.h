#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// PC keys as the BIOS delivers them: a character code, or an extended key named by
// its scan code (the character code is then 0).
struct PcKey {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;  // set only for extended keys
  bool extended() const { return character == 0 && scan != 0; }
  bool operator==(const PcKey&) const = default;
};

// Extended scan codes.
namespace scan {
constexpr std::uint8_t kShiftTab = 0x0F, kF1 = 0x3B, kF10 = 0x44, kHome = 0x47, kUp = 0x48,
                       kPageUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F, kDown = 0x50,
                       kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53, kShiftF1 = 0x54,
                       kCtrlF1 = 0x5E, kAltF1 = 0x68, kCtrlLeft = 0x73, kCtrlRight = 0x74,
                       kCtrlEnd = 0x75, kCtrlPageDown = 0x76, kCtrlHome = 0x77, kAlt1 = 0x78,
                       kCtrlPageUp = 0x84, kF11 = 0x85, kF12 = 0x86, kShiftF11 = 0x87,
                       kCtrlF11 = 0x89, kAltF11 = 0x8B, kCtrlUp = 0x8D, kCtrlDown = 0x91,
                       kCtrlInsert = 0x92, kCtrlDelete = 0x93, kAltHome = 0x97, kAltUp = 0x98,
                       kAltPageUp = 0x99, kAltLeft = 0x9B, kAltRight = 0x9D, kAltEnd = 0x9F,
                       kAltDown = 0xA0, kAltPageDown = 0xA1, kAltInsert = 0xA2, kAltDelete = 0xA3;
// The rest of the Shift, Ctrl and Alt forms, and the other keys a terminal can send
// (kNul: Ctrl-@, character 0 with scan code 3).
constexpr std::uint8_t kNul = 0x03, kAltBackspace = 0x0E, kAltEnter = 0x1C, kShiftF10 = 0x5D,
                       kCtrlF10 = 0x67, kAltF10 = 0x71, kAlt0 = 0x81, kAltMinus = 0x82,
                       kAltEquals = 0x83, kShiftF12 = 0x88, kCtrlF12 = 0x8A, kAltF12 = 0x8C,
                       kAltTab = 0xA5;
// Alt with the punctuation keys of the letter rows: the scan codes of those keys.
constexpr std::uint8_t kAltLeftBracket = 0x1A, kAltRightBracket = 0x1B, kAltSemicolon = 0x27,
                       kAltQuote = 0x28, kAltBackquote = 0x29, kAltBackslash = 0x2B,
                       kAltComma = 0x33, kAltPeriod = 0x34, kAltSlash = 0x35;
// Alt with a letter: the scan code of the letter's key (Alt-Q 0x10 ... Alt-M 0x32), either
// case; 0 for anything else.
std::uint8_t altLetter(char letter);
}  // namespace scan

// Ctrl-Break has no scan code of its own in this model; it is delivered as this key.
constexpr PcKey kCtrlBreakKey{0, 0xFF};

struct KeyDecode {
  enum Status { Key, NeedMore, Nothing } status = Nothing;
  PcKey key{};
  std::size_t consumed = 0;  // bytes of the input that make up the key (or that were skipped)
};

// Decodes the first key of terminal input (xterm, VT220, Linux console, rxvt). With
// `final` set no more bytes are coming soon, so a lone Esc (or a cut sequence) decodes
// as what it is. An unknown sequence is consumed and gives no key (Nothing, consumed > 0).
KeyDecode decodeKey(std::span<const std::uint8_t> bytes, bool final);
