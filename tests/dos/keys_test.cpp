/*
 * Feeds decodeKey the byte runs that terminals send for keys and checks three results: the status,
 * the PcKey and how many bytes were used up. Tables of cases drive two parameterized tests, one
 * for input that is a key and one for input that is skipped, while plain tests cover Esc timing,
 * UTF-8, empty input and a run of several keys. The cases turn on the final flag: with false an
 * unfinished sequence asks for more bytes, with true it must be settled from what is there. The
 * last test checks scan::altLetter, which other tests here use for expected values.
 */
#include "dos/keys.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/cp437.h"

namespace {

// Bytes above 0x7F survive where char is signed, because the conversion to uint8_t wraps modulo
// 256: '\xc3' becomes 0xC3. The view's length sets the end, so a NUL byte is copied like the
// others.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The span points into a local vector that is gone on return, so callers may rely only on the
// status, key and count in the result.
KeyDecode decode(std::string_view text, bool final) {
  const std::vector<std::uint8_t> bytes = bytesOf(text);
  return decodeKey(std::span<const std::uint8_t>(bytes), final);
}

// A key with a character code has 0 as its second value.
PcKey character(std::uint8_t code) {
  return {code, 0};
}
// A key without a character has 0 first and its scan code second. Ctrl-@ is expected in this form,
// as extended(scan::kNul), so it differs from a plain character 0.
PcKey extended(std::uint8_t scanCode) {
  return {0, scanCode};
}

struct KeyCase {
  const char* name;
  // A view built from a plain literal ends at the first NUL, so a case that contains one must give
  // its length, as CtrlAt does in kBytes.
  std::string_view bytes;
  PcKey key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failing case is shown as a dump of raw bytes instead of its name.
void PrintTo(const KeyCase& keyCase, std::ostream* out) {
  *out << keyCase.name;
}

// Each table below is instantiated under its own prefix, so case names such as Home may recur
// between tables.
class KeySequence : public testing::TestWithParam<KeyCase> {};

// A whole sequence is one key, with nothing of what follows it; every shorter part of it
// waits for more, so a key split across reads decodes the same.
TEST_P(KeySequence, DecodesWholeAndWaitsForTheRest) {
  const KeyCase& keyCase = GetParam();
  const KeyDecode whole = decode(keyCase.bytes, false);
  EXPECT_EQ(whole.status, KeyDecode::Key);
  EXPECT_EQ(whole.key, keyCase.key);
  EXPECT_EQ(whole.consumed, keyCase.bytes.size());

  // The added letter could be taken for part of the key if the decoder read too far. For "\x1b[A"
  // the input is four bytes and the count must still be 3.
  const std::string followed = std::string(keyCase.bytes) + "z";
  const KeyDecode withMore = decode(followed, false);
  EXPECT_EQ(withMore.key, keyCase.key);
  EXPECT_EQ(withMore.consumed, keyCase.bytes.size());

  // The loop starts at 1 because empty input gives Nothing, not NeedMore, and a one-byte key has
  // no shorter part to try. For "\x1b[15~" it tries lengths 1 to 4.
  for (std::size_t length = 1; length < keyCase.bytes.size(); ++length) {
    EXPECT_EQ(decode(keyCase.bytes.substr(0, length), false).status, KeyDecode::NeedMore)
        << "after " << length << " bytes";
  }
}

// The number after the semicolon is 1 plus the modifiers: Shift 1, Alt 2, Ctrl 4, Meta 8. So 6 is
// Shift with Ctrl and 7 is Alt with Ctrl. Where modifiers combine, Alt wins over Ctrl and Ctrl
// over Shift: "\x1b[1;7D" is Alt-Left and "\x1b[1;6C" is Ctrl-Right. Shift alone is dropped for
// Left but kept for function keys.
const KeyCase kXterm[] = {
    {"Up", "\x1b[A", extended(scan::kUp)},
    {"Down", "\x1b[B", extended(scan::kDown)},
    {"Right", "\x1b[C", extended(scan::kRight)},
    {"Left", "\x1b[D", extended(scan::kLeft)},
    {"UpApplication", "\x1bOA", extended(scan::kUp)},
    {"LeftApplication", "\x1bOD", extended(scan::kLeft)},
    {"Home", "\x1b[H", extended(scan::kHome)},
    {"End", "\x1b[F", extended(scan::kEnd)},
    {"HomeApplication", "\x1bOH", extended(scan::kHome)},
    {"EndApplication", "\x1bOF", extended(scan::kEnd)},
    {"F1", "\x1bOP", extended(scan::kF1)},
    {"F4", "\x1bOS", extended(0x3E)},
    {"F5", "\x1b[15~", extended(0x3F)},
    {"F10", "\x1b[21~", extended(scan::kF10)},
    {"F11", "\x1b[23~", extended(scan::kF11)},
    {"F12", "\x1b[24~", extended(scan::kF12)},
    {"CtrlLeft", "\x1b[1;5D", extended(scan::kCtrlLeft)},
    {"CtrlRight", "\x1b[1;5C", extended(scan::kCtrlRight)},
    {"CtrlUp", "\x1b[1;5A", extended(scan::kCtrlUp)},
    {"CtrlDown", "\x1b[1;5B", extended(scan::kCtrlDown)},
    {"CtrlHome", "\x1b[1;5H", extended(scan::kCtrlHome)},
    {"CtrlEnd", "\x1b[1;5F", extended(scan::kCtrlEnd)},
    {"CtrlPageUp", "\x1b[5;5~", extended(scan::kCtrlPageUp)},
    {"CtrlPageDown", "\x1b[6;5~", extended(scan::kCtrlPageDown)},
    {"CtrlInsert", "\x1b[2;5~", extended(scan::kCtrlInsert)},
    {"CtrlDelete", "\x1b[3;5~", extended(scan::kCtrlDelete)},
    {"ShiftLeftIsLeft", "\x1b[1;2D", extended(scan::kLeft)},
    {"ShiftCtrlRightIsCtrlRight", "\x1b[1;6C", extended(scan::kCtrlRight)},
    {"AltLeft", "\x1b[1;3D", extended(scan::kAltLeft)},
    {"MetaLeftIsAltLeft", "\x1b[1;9D", extended(scan::kAltLeft)},
    {"CtrlAltLeftIsAltLeft", "\x1b[1;7D", extended(scan::kAltLeft)},
    {"AltHome", "\x1b[1;3H", extended(scan::kAltHome)},
    {"AltPageDown", "\x1b[6;3~", extended(scan::kAltPageDown)},
    {"AltDelete", "\x1b[3;3~", extended(scan::kAltDelete)},
    {"ShiftF1", "\x1b[1;2P", extended(scan::kShiftF1)},
    {"CtrlF1", "\x1b[1;5P", extended(scan::kCtrlF1)},
    {"AltF1", "\x1b[1;3P", extended(scan::kAltF1)},
    {"ShiftF5", "\x1b[15;2~", extended(0x58)},
    {"CtrlF10", "\x1b[21;5~", extended(scan::kCtrlF10)},
    {"AltF10", "\x1b[21;3~", extended(scan::kAltF10)},
    {"ShiftF11", "\x1b[23;2~", extended(scan::kShiftF11)},
    {"ShiftF12", "\x1b[24;2~", extended(scan::kShiftF12)},
    {"CtrlF12", "\x1b[24;5~", extended(scan::kCtrlF12)},
    {"AltF12", "\x1b[24;3~", extended(scan::kAltF12)},
    {"OldCtrlF1", "\x1bO5P", extended(scan::kCtrlF1)},
    {"ShiftTab", "\x1b[Z", extended(scan::kShiftTab)},
    {"KeypadEnter", "\x1bOM", character('\r')},
    {"KeypadZero", "\x1bOp", character('0')},
    {"KeypadStar", "\x1bOj", character('*')},
};
INSTANTIATE_TEST_SUITE_P(Xterm, KeySequence, testing::ValuesIn(kXterm));

// The function key numbers have gaps, so one offset cannot turn them into scan codes: F5 is 15 and
// F6 is 17, yet their codes 0x3F and 0x40 are neighbours.
const KeyCase kVt220[] = {
    {"Home", "\x1b[1~", extended(scan::kHome)},
    {"Insert", "\x1b[2~", extended(scan::kInsert)},
    {"Delete", "\x1b[3~", extended(scan::kDelete)},
    {"End", "\x1b[4~", extended(scan::kEnd)},
    {"PageUp", "\x1b[5~", extended(scan::kPageUp)},
    {"PageDown", "\x1b[6~", extended(scan::kPageDown)},
    {"F1", "\x1b[11~", extended(scan::kF1)},
    {"F2", "\x1b[12~", extended(0x3C)},
    {"F4", "\x1b[14~", extended(0x3E)},
    {"F5", "\x1b[15~", extended(0x3F)},
    {"F6", "\x1b[17~", extended(0x40)},
    {"F9", "\x1b[20~", extended(0x43)},
    {"F10", "\x1b[21~", extended(scan::kF10)},
    {"F11", "\x1b[23~", extended(scan::kF11)},
    {"F12", "\x1b[24~", extended(scan::kF12)},
};
INSTANTIATE_TEST_SUITE_P(Vt220, KeySequence, testing::ValuesIn(kVt220));

// The second bracket would itself pass for the final byte of an ordinary sequence. It needs its
// own rule, or "\x1b[[A" would end after three bytes and leave a typed "A" behind.
const KeyCase kLinuxConsole[] = {
    {"F1", "\x1b[[A", extended(scan::kF1)},   {"F2", "\x1b[[B", extended(0x3C)},
    {"F5", "\x1b[[E", extended(0x3F)},        {"Home", "\x1b[1~", extended(scan::kHome)},
    {"End", "\x1b[4~", extended(scan::kEnd)}, {"F6", "\x1b[17~", extended(0x40)},
};
INSTANTIATE_TEST_SUITE_P(LinuxConsole, KeySequence, testing::ValuesIn(kLinuxConsole));

// Here the last byte carries the modifier: '~' none, '^' Ctrl, '$' Shift, '@' both, with Ctrl
// winning. Lower-case arrow letters mean Ctrl after "\x1bO" but Shift after "\x1b[". Alt is one
// more Esc in front of the whole sequence.
const KeyCase kRxvt[] = {
    {"Home", "\x1b[7~", extended(scan::kHome)},
    {"End", "\x1b[8~", extended(scan::kEnd)},
    {"CtrlUp", "\x1bOa", extended(scan::kCtrlUp)},
    {"CtrlDown", "\x1bOb", extended(scan::kCtrlDown)},
    {"CtrlRight", "\x1bOc", extended(scan::kCtrlRight)},
    {"CtrlLeft", "\x1bOd", extended(scan::kCtrlLeft)},
    {"ShiftUpIsUp", "\x1b[a", extended(scan::kUp)},
    {"ShiftLeftIsLeft", "\x1b[d", extended(scan::kLeft)},
    {"CtrlInsert", "\x1b[2^", extended(scan::kCtrlInsert)},
    {"CtrlDelete", "\x1b[3^", extended(scan::kCtrlDelete)},
    {"CtrlPageUp", "\x1b[5^", extended(scan::kCtrlPageUp)},
    {"CtrlPageDown", "\x1b[6^", extended(scan::kCtrlPageDown)},
    {"CtrlHome", "\x1b[7^", extended(scan::kCtrlHome)},
    {"CtrlEnd", "\x1b[8^", extended(scan::kCtrlEnd)},
    {"CtrlF1", "\x1b[11^", extended(scan::kCtrlF1)},
    {"CtrlF12", "\x1b[24^", extended(scan::kCtrlF12)},
    {"ShiftInsertIsInsert", "\x1b[2$", extended(scan::kInsert)},
    {"ShiftF11", "\x1b[23$", extended(scan::kShiftF11)},
    {"ShiftF12", "\x1b[24$", extended(scan::kShiftF12)},
    {"ShiftF3", "\x1b[25~", extended(0x56)},
    {"ShiftF10", "\x1b[34~", extended(scan::kShiftF10)},
    {"CtrlShiftF11IsCtrlF11", "\x1b[23@", extended(scan::kCtrlF11)},
    {"AltUp", "\x1b\x1b[A", extended(scan::kAltUp)},
    {"AltLeft", "\x1b\x1b[D", extended(scan::kAltLeft)},
    {"AltF1", "\x1b\x1b[11~", extended(scan::kAltF1)},
    {"AltInsert", "\x1b\x1b[2~", extended(scan::kAltInsert)},
};
INSTANTIATE_TEST_SUITE_P(Rxvt, KeySequence, testing::ValuesIn(kRxvt));

// Some literals are split because a hex escape takes in every hex digit that follows: "\x1ba"
// would be read as one escape, not as Esc and "a". Letters such as q and m are no hex digits and
// can stay joined.
const KeyCase kBytes[] = {
    {"Letter", "a", character('a')},
    {"Space", " ", character(' ')},
    {"Tilde", "~", character('~')},
    {"DelIsBackspace", "\x7f", character(8)},
    {"CtrlHIsBackspace", "\x08", character(8)},
    {"Enter", "\r", character(13)},
    {"CtrlJ", "\n", character(10)},
    {"Tab", "\t", character(9)},
    {"CtrlC", "\x03", character(3)},
    {"CtrlBackslash", "\x1c", character(0x1C)},
    {"CtrlUnderscore", "\x1f", character(0x1F)},
    {"CtrlAt", std::string_view("\0", 1), extended(scan::kNul)},
    {"AltQ", "\x1bq", extended(0x10)},
    {"AltA",
     "\x1b"
     "a",
     extended(0x1E)},
    {"AltM", "\x1bm", extended(0x32)},
    {"AltShiftQ", "\x1bQ", extended(0x10)},
    {"Alt1",
     "\x1b"
     "1",
     extended(scan::kAlt1)},
    {"Alt9",
     "\x1b"
     "9",
     extended(0x80)},
    {"Alt0",
     "\x1b"
     "0",
     extended(scan::kAlt0)},
    {"AltMinus", "\x1b-", extended(scan::kAltMinus)},
    {"AltBackspace", "\x1b\x7f", extended(scan::kAltBackspace)},
    {"AltEnter", "\x1b\r", extended(scan::kAltEnter)},
    {"AltSpaceIsSpace", "\x1b ", character(' ')},
    {"EAcute", "\xc3\xa9", character(130)},
    {"FullBlock", "\xe2\x96\x88", character(219)},
    {"SmallSharpS", "\xc3\x9f", character(225)},
};
INSTANTIATE_TEST_SUITE_P(Bytes, KeySequence, testing::ValuesIn(kBytes));

// Input that gives no key: the decoder skips exactly the bytes named, and nothing more.
struct SkipCase {
  const char* name;
  std::string_view bytes;
  // With true, a cut sequence is dropped instead of waited for.
  bool final;
  std::size_t consumed;
};

void PrintTo(const SkipCase& skipCase, std::ostream* out) {
  *out << skipCase.name;
}

class KeySkip : public testing::TestWithParam<SkipCase> {};

TEST_P(KeySkip, ConsumesWithoutKey) {
  const SkipCase& skipCase = GetParam();
  const KeyDecode decoded = decode(skipCase.bytes, skipCase.final);
  // Nothing still comes with a count, unlike a request for more: the caller has to step over those
  // bytes before it decodes again.
  EXPECT_EQ(decoded.status, KeyDecode::Nothing);
  EXPECT_EQ(decoded.consumed, skipCase.consumed);
}

// A row of kSkips holds a view into this string, so it must be defined first and outlive the
// table. It is 42 bytes long, but the decoder gives up after 32 even though more input may come,
// which leaves ten digits for later calls.
const std::string kRunaway = "\x1b[" + std::string(40, '1');

// Well-formed input without a key is skipped whole, while malformed UTF-8 loses one byte so that
// decoding can pick up again: "\xc3" before "a" goes alone and the "a" is kept. A new Esc also
// ends a sequence, so "\x1b[1;\x1b[A" drops 4 bytes and leaves a complete Up. ControlGlyph is the
// heart, code 3 in code page 437, which as a key would equal Ctrl-C.
const SkipCase kSkips[] = {
    {"UnknownTilde", "\x1b[99~x", false, 5},
    {"BracketedPasteStart", "\x1b[200~", false, 6},
    {"DeviceAttributes", "\x1b[?1;2c", false, 7},
    {"FocusIn", "\x1b[I", false, 3},
    {"KeypadBegin", "\x1b[E", false, 3},
    {"LinuxKeypadBegin", "\x1b[G", false, 3},
    {"UnknownLinuxFunction", "\x1b[[Z", false, 4},
    {"IntermediateByte", "\x1b[1 q", false, 5},
    {"UnknownSs3", "\x1bOz", false, 3},
    {"CutSequenceAtEnd", "\x1b[1;5", true, 5},
    {"CutBySecondEscape", "\x1b[1;\x1b[A", false, 4},
    {"RunawaySequence", kRunaway, false, 32},
    {"AltWithoutScanCode", "\x1b!", false, 2},
    {"GlyphOutsideCodePage", "\xe2\x82\xac", false, 3},
    {"ControlGlyph", "\xe2\x99\xa5", false, 3},
    {"InvalidLead", "\xff", false, 1},
    {"Continuation", "\x80", false, 1},
    {"Overlong", "\xc0\xaf", false, 1},
    {"Surrogate", "\xed\xa0\x80", false, 1},
    {"BrokenSequence",
     "\xc3"
     "a",
     false, 1},
    {"CutUtf8AtEnd", "\xe2\x96", true, 1},
};
INSTANTIATE_TEST_SUITE_P(Skips, KeySkip, testing::ValuesIn(kSkips));

// A character typed in UTF-8 is the key with its code page 437 code: the same code the
// names and the KELVANE.CFG text give it, the no-break space (255) included.
TEST(KeyDecodeUtf8, EveryCodeAbove127IsTypedAsItsCharacter) {
  // The counter is an int because a uint8_t could not pass 0xFF and the loop would not end.
  for (int code = 0x80; code <= 0xFF; ++code) {
    // The UTF-8 form varies in length, so the count is compared with its size: code 130 takes two
    // bytes, code 219 three.
    const std::string typed = utf8From437(std::string(1, static_cast<char>(code)));
    const KeyDecode decoded = decode(typed, false);
    EXPECT_EQ(decoded.status, KeyDecode::Key) << code;
    EXPECT_EQ(decoded.key, character(static_cast<std::uint8_t>(code))) << code;
    EXPECT_EQ(decoded.consumed, typed.size()) << code;
  }
}

// A lone Esc may be the start of a sequence, so only the final flag can settle it as code 27.
TEST(KeyDecodeEscape, LoneEscWaitsThenIsEsc) {
  EXPECT_EQ(decode("\x1b", false).status, KeyDecode::NeedMore);
  const KeyDecode esc = decode("\x1b", true);
  EXPECT_EQ(esc.status, KeyDecode::Key);
  EXPECT_EQ(esc.key, character(27));
  EXPECT_EQ(esc.consumed, 1u);
}

// Using up just the Esc keeps what follows for the next call: "\x1b\x1bx" leaves Alt-X, and
// "\x1b\x03" leaves a Ctrl-C that must not be lost.
TEST(KeyDecodeEscape, EscBeforeNonKeyByteIsEscAlone) {
  for (const std::string_view bytes : {"\x1b\x1bx", "\x1b\x03", "\x1b\xc3\xa9"}) {
    const KeyDecode decoded = decode(bytes, false);
    EXPECT_EQ(decoded.key, character(27)) << testing::PrintToString(bytes);
    EXPECT_EQ(decoded.consumed, 1u);
  }
  // Two Escs may still be rxvt's Alt with a key sequence.
  EXPECT_EQ(decode("\x1b\x1b", false).status, KeyDecode::NeedMore);
  const KeyDecode doubled = decode("\x1b\x1b", true);
  EXPECT_EQ(doubled.key, character(27));
  EXPECT_EQ(doubled.consumed, 1u);
}

// Alt-[ and Alt-Shift-O send what begins a sequence; only the wait tells them apart.
TEST(KeyDecodeEscape, SequenceStartAloneIsAltKey) {
  EXPECT_EQ(decode("\x1b[", false).status, KeyDecode::NeedMore);
  // The bracket is no letter, so altLetter gives 0 for it; its code 0x1A comes right after 0x19
  // for P, the last letter of that row.
  EXPECT_EQ(decode("\x1b[", true).key, extended(0x1A));
  EXPECT_EQ(decode("\x1bO", false).status, KeyDecode::NeedMore);
  EXPECT_EQ(decode("\x1bO", true).key, extended(scan::altLetter('O')));
}

// A count of 0 makes no progress, so a decoding loop has to stop on empty input itself.
TEST(KeyDecodeEscape, EmptyInputGivesNothing) {
  const KeyDecode decoded = decodeKey({}, true);
  EXPECT_EQ(decoded.status, KeyDecode::Nothing);
  EXPECT_EQ(decoded.consumed, 0u);
}

// Type-ahead arrives as one run of bytes: every key comes out in order.
TEST(KeyDecodeStream, TypeAheadDecodesKeyByKey) {
  // This run takes six calls and gives five keys, because "\x1b[99~" is skipped. The vector must
  // outlive the span that walks over it.
  const std::vector<std::uint8_t> bytes = bytesOf("a\x1b[1;5D\x1b[99~\x7f\x1bx\r");
  const std::vector<PcKey> expected = {character('a'), extended(scan::kCtrlLeft), character(8),
                                       extended(scan::altLetter('x')), character('\r')};
  std::vector<PcKey> keys;
  std::span<const std::uint8_t> rest(bytes);
  while (!rest.empty()) {
    const KeyDecode decoded = decodeKey(rest, false);
    // These two assertions leave the test at once. A mere EXPECT would go on with the same bytes,
    // and the loop would not end.
    ASSERT_NE(decoded.status, KeyDecode::NeedMore);
    ASSERT_GT(decoded.consumed, 0u);
    if (decoded.status == KeyDecode::Key) keys.push_back(decoded.key);
    rest = rest.subspan(decoded.consumed);
  }
  EXPECT_EQ(keys, expected);
}

// Codes count up along a row and start anew on the next: p is 0x10 + 9 = 0x19, but a is 0x1E. The
// last letter, m, is 0x2C + 6 = 0x32, as in the AltM case.
TEST(AltLetter, FollowsTheKeyboardRows) {
  const std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const std::uint8_t firsts[] = {0x10, 0x1E, 0x2C};
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t i = 0; i < rows[row].size(); ++i) {
      const auto expected = static_cast<std::uint8_t>(firsts[row] + i);
      EXPECT_EQ(scan::altLetter(rows[row][i]), expected) << rows[row][i];
      EXPECT_EQ(scan::altLetter(static_cast<char>(rows[row][i] - 'a' + 'A')), expected);
    }
  }
  // 0 means "not a letter", not "no Alt key": Alt-1 and Alt-[ have codes that come from elsewhere.
  EXPECT_EQ(scan::altLetter('1'), 0);
  EXPECT_EQ(scan::altLetter('['), 0);
}

}  // namespace
