#pragma once

#include <cstddef>
#include <string>

// The escape sequences sent to a terminal, each named once: ECMA-48 and the DEC private
// modes that every terminal emulator has, and the Linux console's own cursor shapes. The
// screen's frames are built from them, and the console's reset on every way out is two.
// Each is a NUL-ended array, so that appending one costs no more than appending a literal.

// A control sequence with parameters: kCsi, the numbers apart by kParameterSeparator, and the
// final byte that names it.
constexpr char kCsi[] = "\x1b[";
constexpr char kParameterSeparator = ';';
constexpr char kCursorPositionFinal = 'H';    // CUP: row ; column, both from 1
constexpr char kGraphicRenditionFinal = 'm';  // SGR

// SGR: the normal rendition (default colours, no blink, no reverse video) alone, then with
// reverse video, and the openings of one that goes on to name colours, with or without blink.
constexpr char kNormalRendition[] = "\x1b[0m";
constexpr char kReverseRendition[] = "\x1b[0;7m";
constexpr char kRenditionOpening[] = "\x1b[0;";
constexpr char kBlinkingRenditionOpening[] = "\x1b[0;5;";
// The SGR numbers of the first of eight colours (black, red, green, yellow, blue, magenta,
// cyan, white).
constexpr int kForegroundColours = 30;
constexpr int kBrightForegroundColours = 90;
constexpr int kBackgroundColours = 40;

constexpr char kCursorHome[] = "\x1b[H";
constexpr char kEraseScreen[] = "\x1b[2J";
constexpr char kEraseLine[] = "\x1b[2K";
constexpr char kHideCursor[] = "\x1b[?25l";  // DECTCEM
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kBell[] = "\a";

// DECSCUSR cursor shapes, steady; 0 is the terminal's own.
constexpr char kBlockCursor[] = "\x1b[2 q";
constexpr char kUnderlineCursor[] = "\x1b[4 q";
constexpr char kDefaultCursor[] = "\x1b[0 q";
// The Linux console has no DECSCUSR but shapes of its own.
constexpr char kLinuxConsoleHalfBlockCursor[] = "\x1b[?4c";
constexpr char kLinuxConsoleUnderlineCursor[] = "\x1b[?2c";
constexpr char kLinuxConsoleDefaultCursor[] = "\x1b[?0c";

// Sequences laid end to end at compile time: one append, or one write from a signal handler.
template <std::size_t kLength>
struct JoinedSequence {
  static constexpr std::size_t length = kLength;
  char text[kLength + 1] = {};  // NUL-ended, as each sequence is
};

template <const char*... kParts>
constexpr JoinedSequence<(std::char_traits<char>::length(kParts) + ...)> joinSequences() {
  JoinedSequence<(std::char_traits<char>::length(kParts) + ...)> joined;
  std::size_t at = 0;
  for (const char* part : {kParts...}) {
    for (; *part != '\0'; ++part)
      joined.text[at++] = *part;
  }
  return joined;
}

// The console's reset, on every way out and from the handlers: what a shell expects back.
constexpr auto kConsoleReset = joinSequences<kNormalRendition, kShowCursor>();
