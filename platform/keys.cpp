#include "platform/keys.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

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

constexpr Forms kUp{0x48, 0x48, 0x8D, 0x98}, kDown{0x50, 0x50, 0x91, 0xA0},
    kLeft{0x4B, 0x4B, 0x73, 0x9B}, kRight{0x4D, 0x4D, 0x74, 0x9D}, kHome{0x47, 0x47, 0x77, 0x97},
    kEnd{0x4F, 0x4F, 0x75, 0x9F}, kPageUp{0x49, 0x49, 0x84, 0x99},
    kPageDown{0x51, 0x51, 0x76, 0xA1}, kInsert{0x52, 0x52, 0x92, 0xA2},
    kDelete{0x53, 0x53, 0x93, 0xA3}, kShiftTabForms{0x0F, 0x0F, 0x0F, 0x0F};

Forms functionKey(int number) {
  if (number <= 10) {
    const auto n = static_cast<std::uint8_t>(number - 1);
    return {static_cast<std::uint8_t>(scan::kF1 + n), static_cast<std::uint8_t>(scan::kShiftF1 + n),
            static_cast<std::uint8_t>(scan::kCtrlF1 + n),
            static_cast<std::uint8_t>(scan::kAltF1 + n)};
  }
  if (number == 11) return {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11};
  return {scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12};
}

// The keyboard handler of the PC BIOS looks at Alt first, then Ctrl, then Shift.
PcKey formFor(const Forms& forms, const Modifiers& modifiers) {
  if (modifiers.alt) return {0, forms.alt};
  if (modifiers.ctrl) return {0, forms.ctrl};
  if (modifiers.shift) return {0, forms.shift};
  return {0, forms.plain};
}

// The xterm modifier parameter: 1 + a bit mask of Shift 1, Alt 2, Ctrl 4, Meta 8.
Modifiers xtermModifiers(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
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

// The VT220 numbered keys (ESC [ n ~) as xterm, rxvt and the Linux console number them.
// rxvt and the Linux console send Shift-F3 to Shift-F10 as F13 to F20.
bool numberedKey(int number, Forms& forms, bool& shifted) {
  shifted = false;
  switch (number) {
    case 1:
    case 7:
      forms = kHome;
      return true;
    case 2:
      forms = kInsert;
      return true;
    case 3:
      forms = kDelete;
      return true;
    case 4:
    case 8:
      forms = kEnd;
      return true;
    case 5:
      forms = kPageUp;
      return true;
    case 6:
      forms = kPageDown;
      return true;
    default:
      break;
  }
  constexpr std::array<std::uint8_t, 35> kFunctionNumber = {0,  0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 1,
                                                            2,  3, 4, 5, 0, 6, 7, 8, 9, 10, 0, 11,
                                                            12, 3, 4, 0, 5, 6, 0, 7, 8, 9,  10};
  if (number < 0 || number >= static_cast<int>(kFunctionNumber.size())) return false;
  const int function = kFunctionNumber[static_cast<std::size_t>(number)];
  if (function == 0) return false;
  forms = functionKey(function);
  shifted = number >= 25;
  return true;
}

// Letter finals of CSI and SS3 sequences shared by xterm, VT220 and rxvt.
bool letterKey(std::uint8_t final, Forms& forms, bool& shifted, bool& controlled) {
  shifted = controlled = false;
  switch (final) {
    case 'A':
      forms = kUp;
      return true;
    case 'B':
      forms = kDown;
      return true;
    case 'C':
      forms = kRight;
      return true;
    case 'D':
      forms = kLeft;
      return true;
    case 'H':
      forms = kHome;
      return true;
    case 'F':
      forms = kEnd;
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      forms = functionKey(final - 'P' + 1);
      return true;
    case 'Z':
      forms = kShiftTabForms;
      return true;
    default:
      break;
  }
  return false;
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
  Forms forms;
  bool shifted = false;
  bool controlled = false;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (count == 0 || !numberedKey(values[0], forms, shifted)) return skipped(consumed);
    // rxvt marks Ctrl with '^', Shift with '$' and both with '@'.
    controlled = final == '^' || final == '@';
    shifted = shifted || final == '$' || final == '@';
  } else if (final >= 'a' && final <= 'd') {
    // rxvt: Shift with an arrow.
    letterKey(static_cast<std::uint8_t>(final - 'a' + 'A'), forms, shifted, controlled);
    shifted = true;
  } else if (!letterKey(final, forms, shifted, controlled)) {
    return skipped(consumed);
  }
  modifiers.shift = modifiers.shift || shifted;
  modifiers.ctrl = modifiers.ctrl || controlled;
  return keyOf(formFor(forms, modifiers), consumed);
}

// ESC [ at `start`: a CSI sequence, or the Linux console's ESC [ [ letter.
KeyDecode decodeCsi(std::span<const std::uint8_t> bytes, std::size_t start, bool final, bool alt) {
  std::size_t at = start + 2;
  if (at < bytes.size() && bytes[at] == '[') {
    if (at + 1 >= bytes.size()) return final ? skipped(bytes.size()) : needMore();
    const std::uint8_t letter = bytes[at + 1];
    if (letter >= 'A' && letter <= 'E') {
      Modifiers modifiers;
      modifiers.alt = alt;
      return keyOf(formFor(functionKey(letter - 'A' + 1), modifiers), at + 2);
    }
    return skipped(at + 2);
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
    if (at == start + 2) return extendedOf(0x1A, at);
    return skipped(at);
  }
  const std::uint8_t last = bytes[at];
  const bool isFinal = (last >= 0x40 && last <= 0x7E) || last == '$';
  if (!isFinal) {
    if (at == start + 2) return extendedOf(0x1A, at);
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
  if (last >= 'a' && last <= 'd') {
    // rxvt: Ctrl with an arrow.
    constexpr std::array<Forms, 4> kArrows = {kUp, kDown, kRight, kLeft};
    modifiers.ctrl = true;
    return keyOf(formFor(kArrows[last - 'a'], modifiers), consumed);
  }
  Forms forms;
  bool shifted = false;
  bool controlled = false;
  if (last != 'Z' && letterKey(last, forms, shifted, controlled)) {
    return keyOf(formFor(forms, modifiers), consumed);
  }
  // The keypad in application mode gives its characters.
  if (last == 'M') return characterOf('\r', consumed);
  if (last == 'X') return characterOf('=', consumed);
  if (last >= 'j' && last <= 'y') {
    constexpr std::array<std::uint8_t, 16> kKeypad = {'*', '+', ',', '-', '.', '/', '0', '1',
                                                      '2', '3', '4', '5', '6', '7', '8', '9'};
    return characterOf(kKeypad[last - 'j'], consumed);
  }
  return skipped(consumed);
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
  switch (character) {
    case '-':
      return scan::kAltMinus;
    case '=':
      return scan::kAltEquals;
    case '[':
      return 0x1A;
    case ']':
      return 0x1B;
    case ';':
      return 0x27;
    case '\'':
      return 0x28;
    case '`':
      return 0x29;
    case '\\':
      return 0x2B;
    case ',':
      return 0x33;
    case '.':
      return 0x34;
    case '/':
      return 0x35;
    default:
      return 0;
  }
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

// A UTF-8 sequence gives the code page 437 code of its glyph; others are dropped.
KeyDecode decodeUtf8(std::span<const std::uint8_t> bytes, bool final) {
  const std::uint8_t lead = bytes[0];
  std::size_t length = 0;
  char32_t point = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return skipped(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return final ? skipped(1) : needMore();
    const std::uint8_t byte = bytes[i];
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return skipped(1);
    point = (point << 6) | (byte & 0x3F);
  }
  for (std::size_t code = 0x80; code < 0xFF; ++code) {
    if (kCp437Glyphs[code] == point) return characterOf(static_cast<std::uint8_t>(code), length);
  }
  return skipped(length);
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
