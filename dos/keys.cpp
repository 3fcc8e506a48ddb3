#include "dos/keys.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "dos/cp437.h"

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Longer than any key sequence a terminal sends; a runaway sequence is dropped.
constexpr std::size_t kLongestSequence = 32;

// The BIOS scan codes of one key alone and with Shift, Ctrl or Alt.
struct Forms {
  std::uint8_t plain = 0, shift = 0, ctrl = 0, alt = 0;
};

struct Modifiers {
  bool shift = false, alt = false, ctrl = false;
};

// The cursor keys have no Shift form of their own.
constexpr Forms kUp{scan::kUp, scan::kUp, scan::kCtrlUp, scan::kAltUp},
    kDown{scan::kDown, scan::kDown, scan::kCtrlDown, scan::kAltDown},
    kLeft{scan::kLeft, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft},
    kRight{scan::kRight, scan::kRight, scan::kCtrlRight, scan::kAltRight},
    kHome{scan::kHome, scan::kHome, scan::kCtrlHome, scan::kAltHome},
    kEnd{scan::kEnd, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
    kPageUp{scan::kPageUp, scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp},
    kPageDown{scan::kPageDown, scan::kPageDown, scan::kCtrlPageDown, scan::kAltPageDown},
    kInsert{scan::kInsert, scan::kInsert, scan::kCtrlInsert, scan::kAltInsert},
    kDelete{scan::kDelete, scan::kDelete, scan::kCtrlDelete, scan::kAltDelete},
    kShiftTab{scan::kShiftTab, scan::kShiftTab, scan::kShiftTab, scan::kShiftTab};

// F1 to F10 and each of their forms have consecutive scan codes; F11 and F12 come later.
constexpr Forms functionKey(int number) {
  if (number == 11) return {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11};
  if (number == 12) return {scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12};
  const auto n = static_cast<std::uint8_t>(number - 1);
  return {static_cast<std::uint8_t>(scan::kF1 + n), static_cast<std::uint8_t>(scan::kShiftF1 + n),
          static_cast<std::uint8_t>(scan::kCtrlF1 + n),
          static_cast<std::uint8_t>(scan::kAltF1 + n)};
}

// What a sequence names: an extended key, with the modifiers that the sequence itself stands
// for (rxvt marks some in its final byte), or a character (the keypad in application mode).
struct SequenceKey {
  Forms forms{};
  bool shift = false, ctrl = false;
  std::uint8_t character = 0;
  bool known = false;
};

constexpr SequenceKey alone(Forms forms) {
  return {forms, false, false, 0, true};
}
constexpr SequenceKey shifted(Forms forms) {
  return {forms, true, false, 0, true};
}
constexpr SequenceKey controlled(Forms forms) {
  return {forms, false, true, 0, true};
}
constexpr SequenceKey keypad(char character) {
  return {{}, false, false, static_cast<std::uint8_t>(character), true};
}

// One registration: the final byte, or the number, of a sequence and its key.
struct Registration {
  int code;
  SequenceKey key;
};

// The finals that ESC [ and ESC O share: the cursor keys, Home, End and F1 to F4.
constexpr Registration kCursorAndFunctionFinals[] = {
    {'A', alone(kUp)},
    {'B', alone(kDown)},
    {'C', alone(kRight)},
    {'D', alone(kLeft)},
    {'H', alone(kHome)},
    {'F', alone(kEnd)},
    {'P', alone(functionKey(1))},
    {'Q', alone(functionKey(2))},
    {'R', alone(functionKey(3))},
    {'S', alone(functionKey(4))},
};

// ESC [ <parameters> <final>: xterm, VT220 and rxvt cursor and function keys, the shared
// finals and these. xterm puts its modifier in the second parameter (ESC [ 1 ; 5 D).
constexpr Registration kCsiFinals[] = {
    {'Z', alone(kShiftTab)},
    // rxvt: Shift with an arrow.
    {'a', shifted(kUp)},
    {'b', shifted(kDown)},
    {'c', shifted(kRight)},
    {'d', shifted(kLeft)},
};

// ESC O <final>: application cursor and keypad keys, the shared finals and these. Old
// xterms put the modifier right after the O (ESC O 5 P).
constexpr Registration kSs3Finals[] = {
    // rxvt: Ctrl with an arrow.
    {'a', controlled(kUp)},
    {'b', controlled(kDown)},
    {'c', controlled(kRight)},
    {'d', controlled(kLeft)},
    // The keypad in application mode gives its characters.
    {'M', keypad('\r')},
    {'X', keypad('=')},
    {'j', keypad('*')},
    {'k', keypad('+')},
    {'l', keypad(',')},
    {'m', keypad('-')},
    {'n', keypad('.')},
    {'o', keypad('/')},
    {'p', keypad('0')},
    {'q', keypad('1')},
    {'r', keypad('2')},
    {'s', keypad('3')},
    {'t', keypad('4')},
    {'u', keypad('5')},
    {'v', keypad('6')},
    {'w', keypad('7')},
    {'x', keypad('8')},
    {'y', keypad('9')},
};

// ESC [ [ <letter>: the Linux console's F1 to F5.
constexpr Registration kLinuxConsoleFinals[] = {
    {'A', alone(functionKey(1))}, {'B', alone(functionKey(2))}, {'C', alone(functionKey(3))},
    {'D', alone(functionKey(4))}, {'E', alone(functionKey(5))},
};

// ESC [ <number> ~: the VT220 numbered keys as xterm, rxvt and the Linux console number
// them. rxvt and the Linux console send Shift-F3 to Shift-F10 as F13 to F20.
constexpr Registration kCsiNumbers[] = {
    {1, alone(kHome)},
    {2, alone(kInsert)},
    {3, alone(kDelete)},
    {4, alone(kEnd)},
    {5, alone(kPageUp)},
    {6, alone(kPageDown)},
    {7, alone(kHome)},
    {8, alone(kEnd)},
    {11, alone(functionKey(1))},
    {12, alone(functionKey(2))},
    {13, alone(functionKey(3))},
    {14, alone(functionKey(4))},
    {15, alone(functionKey(5))},
    {17, alone(functionKey(6))},
    {18, alone(functionKey(7))},
    {19, alone(functionKey(8))},
    {20, alone(functionKey(9))},
    {21, alone(functionKey(10))},
    {23, alone(functionKey(11))},
    {24, alone(functionKey(12))},
    {25, shifted(functionKey(3))},
    {26, shifted(functionKey(4))},
    {28, shifted(functionKey(5))},
    {29, shifted(functionKey(6))},
    {31, shifted(functionKey(7))},
    {32, shifted(functionKey(8))},
    {33, shifted(functionKey(9))},
    {34, shifted(functionKey(10))},
};

// The finals of a numbered key: rxvt marks Ctrl with '^', Shift with '$' and both with '@'.
struct NumberedFinal {
  std::uint8_t final;
  bool shift, ctrl;
};
constexpr NumberedFinal kNumberedFinals[] = {
    {'~', false, false}, {'^', false, true}, {'$', true, false}, {'@', true, true}};

// Alt with a punctuation key: the scan code of that key.
struct AltCharacter {
  std::uint8_t character, scan;
};
constexpr AltCharacter kAltCharacters[] = {
    {'-', scan::kAltMinus},        {'=', scan::kAltEquals},     {'[', scan::kAltLeftBracket},
    {']', scan::kAltRightBracket}, {';', scan::kAltSemicolon},  {'\'', scan::kAltQuote},
    {'`', scan::kAltBackquote},    {'\\', scan::kAltBackslash}, {',', scan::kAltComma},
    {'.', scan::kAltPeriod},       {'/', scan::kAltSlash},
};

// The registrations of one or more lists laid out by their code, as the decoder looks them up.
template <std::size_t kSize>
constexpr std::array<SequenceKey, kSize> byCode(
    std::initializer_list<std::span<const Registration>> lists) {
  std::array<SequenceKey, kSize> table{};
  for (const std::span<const Registration> registrations : lists) {
    for (const Registration& registration : registrations)
      table[static_cast<std::size_t>(registration.code)] = registration.key;
  }
  return table;
}

constexpr auto kCsiByFinal = byCode<128>({kCursorAndFunctionFinals, kCsiFinals});
constexpr auto kSs3ByFinal = byCode<128>({kCursorAndFunctionFinals, kSs3Finals});
constexpr auto kLinuxConsoleByFinal = byCode<128>({kLinuxConsoleFinals});
constexpr auto kCsiByNumber = byCode<35>({kCsiNumbers});

// The key registered under `code`; an unknown one when there is none.
template <std::size_t kSize>
SequenceKey lookUp(const std::array<SequenceKey, kSize>& table, int code) {
  if (code < 0 || code >= static_cast<int>(kSize)) return {};
  return table[static_cast<std::size_t>(code)];
}

// The keyboard handler of the PC BIOS looks at Alt first, then Ctrl, then Shift.
PcKey formFor(const Forms& forms, const Modifiers& modifiers) {
  if (modifiers.alt) return {0, forms.alt};
  if (modifiers.ctrl) return {0, forms.ctrl};
  if (modifiers.shift) return {0, forms.shift};
  return {0, forms.plain};
}

// The xterm modifier parameter: 1 + a bit mask of these. The PC has no Meta key; terminals
// that send it for the Alt key mean Alt.
constexpr int kXtermShift = 1, kXtermAlt = 2, kXtermCtrl = 4, kXtermMeta = 8;

Modifiers xtermModifiers(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & kXtermShift) != 0, (bits & (kXtermAlt | kXtermMeta)) != 0,
          (bits & kXtermCtrl) != 0};
}

KeyDecode keyOf(PcKey key, std::size_t consumed) {
  return {KeyDecode::Key, key, consumed};
}
KeyDecode characterOf(std::uint8_t character, std::size_t consumed) {
  return keyOf({character, 0}, consumed);
}
KeyDecode extendedOf(std::uint8_t scanCode, std::size_t consumed) {
  return keyOf({0, scanCode}, consumed);
}
KeyDecode skipped(std::size_t consumed) {
  return {KeyDecode::Nothing, {}, consumed};
}
KeyDecode needMore() {
  return {KeyDecode::NeedMore, {}, 0};
}

// The PC key of a registered sequence key, with the modifiers the sequence gave.
KeyDecode sequenceKeyOf(const SequenceKey& key, Modifiers modifiers, std::size_t consumed) {
  if (!key.known) return skipped(consumed);
  if (key.character != 0) return characterOf(key.character, consumed);
  modifiers.shift = modifiers.shift || key.shift;
  modifiers.ctrl = modifiers.ctrl || key.ctrl;
  return keyOf(formFor(key.forms, modifiers), consumed);
}

// The numeric parameters of a sequence: digits separated by ';'. False for anything
// else (private markers, sub-parameters), which no key of these terminals uses.
bool parseParameters(std::span<const std::uint8_t> text, std::array<int, 4>& values, int& count) {
  values = {0, 0, 0, 0};
  count = text.empty() ? 0 : 1;
  for (const std::uint8_t byte : text) {
    if (byte == ';') {
      if (count == static_cast<int>(values.size())) return false;
      ++count;
    } else if (byte >= '0' && byte <= '9') {
      int& value = values[static_cast<std::size_t>(count - 1)];
      if (value < 10000) value = value * 10 + (byte - '0');
    } else {
      return false;
    }
  }
  return true;
}

KeyDecode csiKey(std::span<const std::uint8_t> parameters, std::uint8_t final, std::size_t consumed,
                 bool alt) {
  std::array<int, 4> values{};
  int count = 0;
  if (!parseParameters(parameters, values, count)) return skipped(consumed);
  Modifiers modifiers = count >= 2 ? xtermModifiers(values[1]) : Modifiers{};
  modifiers.alt = modifiers.alt || alt;
  for (const NumberedFinal& numbered : kNumberedFinals) {
    if (final != numbered.final) continue;
    if (count == 0) return skipped(consumed);
    modifiers.shift = modifiers.shift || numbered.shift;
    modifiers.ctrl = modifiers.ctrl || numbered.ctrl;
    return sequenceKeyOf(lookUp(kCsiByNumber, values[0]), modifiers, consumed);
  }
  return sequenceKeyOf(lookUp(kCsiByFinal, final), modifiers, consumed);
}

// ESC [ at `start`: a CSI sequence, or the Linux console's ESC [ [ letter.
KeyDecode decodeCsi(std::span<const std::uint8_t> bytes, std::size_t start, bool final, bool alt) {
  std::size_t at = start + 2;
  if (at < bytes.size() && bytes[at] == '[') {
    if (at + 1 >= bytes.size()) return final ? skipped(bytes.size()) : needMore();
    Modifiers modifiers;
    modifiers.alt = alt;
    return sequenceKeyOf(lookUp(kLinuxConsoleByFinal, bytes[at + 1]), modifiers, at + 2);
  }
  // The scan stops at the longest sequence whatever follows, so that the outcome never
  // depends on how many bytes have arrived.
  const std::size_t end = std::min(bytes.size(), start + kLongestSequence);
  const std::size_t parametersStart = at;
  while (at < end && bytes[at] >= 0x30 && bytes[at] <= 0x3F) {
    ++at;
  }
  const std::size_t parametersEnd = at;
  // rxvt ends its Shift forms with '$', which is otherwise an intermediate byte.
  while (at < end && bytes[at] >= 0x20 && bytes[at] <= 0x2F && bytes[at] != '$') {
    ++at;
  }
  if (at - start == kLongestSequence) return skipped(at);
  if (at == bytes.size()) {
    if (!final) return needMore();
    // ESC [ alone is Alt-[; the rest of a cut sequence is dropped.
    if (at == start + 2) return extendedOf(scan::kAltLeftBracket, at);
    return skipped(at);
  }
  const std::uint8_t last = bytes[at];
  const bool isFinal = (last >= 0x40 && last <= 0x7E) || last == '$';
  if (!isFinal) {
    if (at == start + 2) return extendedOf(scan::kAltLeftBracket, at);
    return skipped(at);
  }
  if (parametersEnd != at) return skipped(at + 1);  // intermediate bytes: no key uses them
  return csiKey(bytes.subspan(parametersStart, parametersEnd - parametersStart), last, at + 1, alt);
}

// ESC O at `start`: an SS3 sequence (application cursor and keypad keys, F1 to F4).
KeyDecode decodeSs3(std::span<const std::uint8_t> bytes, std::size_t start, bool final, bool alt) {
  std::size_t at = start + 2;
  const std::size_t end = std::min(bytes.size(), start + kLongestSequence);
  while (at < end && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) {
    ++at;
  }
  if (at - start == kLongestSequence) return skipped(at);
  if (at == bytes.size()) {
    if (!final) return needMore();
    if (at == start + 2) return extendedOf(scan::altLetter('O'), at);
    return skipped(at);
  }
  const std::uint8_t last = bytes[at];
  if (last < 0x40 || last > 0x7E) {
    if (at == start + 2) return extendedOf(scan::altLetter('O'), at);
    return skipped(at);
  }
  const std::size_t consumed = at + 1;
  // Old xterms put the modifier right after ESC O (ESC O 5 P).
  std::array<int, 4> values{};
  int count = 0;
  parseParameters(bytes.subspan(start + 2, at - start - 2), values, count);
  Modifiers modifiers =
      count >= 1 ? xtermModifiers(values[static_cast<std::size_t>(count - 1)]) : Modifiers{};
  modifiers.alt = modifiers.alt || alt;
  return sequenceKeyOf(lookUp(kSs3ByFinal, last), modifiers, consumed);
}

// The scan code of Alt with a printable character, 0 when the PC has none.
std::uint8_t altCharacter(std::uint8_t character) {
  if (const std::uint8_t letter = scan::altLetter(static_cast<char>(character)); letter != 0) {
    return letter;
  }
  if (character == '0') return scan::kAlt0;
  if (character >= '1' && character <= '9') {
    return static_cast<std::uint8_t>(scan::kAlt1 + (character - '1'));
  }
  for (const AltCharacter& alt : kAltCharacters) {
    if (alt.character == character) return alt.scan;
  }
  return 0;
}

KeyDecode decodeEscape(std::span<const std::uint8_t> bytes, bool final) {
  if (bytes.size() == 1) return final ? characterOf(kEsc, 1) : needMore();
  const std::uint8_t next = bytes[1];
  if (next == '[') return decodeCsi(bytes, 0, final, false);
  if (next == 'O') return decodeSs3(bytes, 0, final, false);
  if (next == kEsc) {
    // rxvt sends Alt with a cursor or function key as ESC and the key's own sequence.
    if (bytes.size() == 2) return final ? characterOf(kEsc, 1) : needMore();
    if (bytes[2] == '[' || bytes[2] == 'O') {
      if (bytes.size() == 3 && !final) return needMore();
      if (bytes.size() > 3) {
        return bytes[2] == '[' ? decodeCsi(bytes, 1, final, true)
                               : decodeSs3(bytes, 1, final, true);
      }
    }
    return characterOf(kEsc, 1);
  }
  if (next == 0x7F || next == 0x08) return extendedOf(scan::kAltBackspace, 2);
  if (next == '\r') return extendedOf(scan::kAltEnter, 2);
  if (next == '\t') return extendedOf(scan::kAltTab, 2);
  if (next == ' ') return characterOf(' ', 2);
  if (next > ' ' && next < 0x7F) {
    const std::uint8_t alt = altCharacter(next);
    return alt != 0 ? extendedOf(alt, 2) : skipped(2);
  }
  return characterOf(kEsc, 1);
}

// A UTF-8 character gives its code page 437 code; one the code page lacks is dropped.
KeyDecode decodeUtf8(std::span<const std::uint8_t> bytes, bool final) {
  const Utf8Read read =
      readUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (read.status == Utf8Read::CutShort) return final ? skipped(1) : needMore();
  if (read.status == Utf8Read::NotUtf8) return skipped(1);
  const int code = cp437CodeOf(read.point);
  return code < 0 ? skipped(read.length)
                  : characterOf(static_cast<std::uint8_t>(code), read.length);
}

}  // namespace

std::uint8_t scan::altLetter(char letter) {
  // The letter keys of the PC keyboard, in the order of their scan codes.
  constexpr std::array<std::uint8_t, 26> kLetterScan = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'a' && letter <= 'z') return kLetterScan[static_cast<std::size_t>(letter - 'a')];
  if (letter >= 'A' && letter <= 'Z') return kLetterScan[static_cast<std::size_t>(letter - 'A')];
  return 0;
}

KeyDecode decodeKey(std::span<const std::uint8_t> bytes, bool final) {
  if (bytes.empty()) return skipped(0);
  const std::uint8_t byte = bytes[0];
  if (byte == kEsc) return decodeEscape(bytes, final);
  if (byte == 0) return extendedOf(scan::kNul, 1);
  // Terminals send Backspace as DEL or as Ctrl-H; both are the PC's Backspace.
  if (byte == 0x7F || byte == 0x08) return characterOf(0x08, 1);
  if (byte < 0x80) return characterOf(byte, 1);
  return decodeUtf8(bytes, final);
}
