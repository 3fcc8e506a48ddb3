#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The glyphs of code page 437 as Unicode code points, for all 256 codes, the control
// range included (the PC text screen draws every code). 0 and 255 are blanks.
inline constexpr std::array<char32_t, 256> kCp437Glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,  //
};

// Code page 437 as the character set of names: ASCII below 0x80, the glyphs above it, and
// 0xFF the no-break space it stands for (the screen draws that one blank).
constexpr char32_t cp437Character(std::uint8_t code) {
  if (code < 0x80) return code;
  return code == 0xFF ? char32_t{0x00A0} : kCp437Glyphs[code];
}

// The code of a character in code page 437, or -1 when it has none.
constexpr int cp437CodeOf(char32_t character) {
  if (character < 0x80) return static_cast<int>(character);
  for (int code = 0x80; code <= 0xFF; ++code) {
    if (cp437Character(static_cast<std::uint8_t>(code)) == character) return code;
  }
  return -1;
}

// The capital of a code page 437 letter: a to z, and the accented letters whose capital
// code page 437 has (ü Ü, é É, ä Ä, å Å, ç Ç, æ Æ, ö Ö, ñ Ñ). Other codes stay as they are.
constexpr std::uint8_t cp437UpperCase(std::uint8_t code) {
  if (code >= 'a' && code <= 'z') return static_cast<std::uint8_t>(code - 'a' + 'A');
  switch (code) {
    case 0x81:
      return 0x9A;
    case 0x82:
      return 0x90;
    case 0x84:
      return 0x8E;
    case 0x86:
      return 0x8F;
    case 0x87:
      return 0x80;
    case 0x91:
      return 0x92;
    case 0x94:
      return 0x99;
    case 0xA4:
      return 0xA5;
    default:
      return code;
  }
}

// One character read from the front of UTF-8 text.
struct Utf8Read {
  enum Status { Character, NotUtf8, CutShort } status = NotUtf8;
  char32_t point = 0;
  std::size_t length = 1;  // the character's bytes; 1 for a byte that is not UTF-8
};

// The UTF-8 character at the front of `text`. NotUtf8: the first byte starts no character,
// or a later one breaks it (overlong forms and surrogates included). CutShort: the text
// ends inside a sequence that is right so far, and more bytes may complete it.
constexpr Utf8Read readUtf8(std::string_view text) {
  if (text.empty()) return {Utf8Read::CutShort, 0, 0};
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return {Utf8Read::Character, lead, 1};
  std::uint8_t low = 0x80, high = 0xBF;
  std::size_t length = 0;
  char32_t point = 0;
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
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {Utf8Read::CutShort, 0, 1};
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return {};
    point = (point << 6) | (byte & 0x3F);
  }
  return {Utf8Read::Character, point, length};
}

// The UTF-8 bytes of one character.
struct Utf8Bytes {
  char bytes[4] = {};
  std::uint8_t length = 0;
  constexpr std::string_view text() const { return std::string_view(bytes, length); }
};

constexpr Utf8Bytes utf8Of(char32_t point) {
  Utf8Bytes out;
  if (point < 0x80) {
    out.bytes[0] = static_cast<char>(point);
    out.length = 1;
  } else if (point < 0x800) {
    out.bytes[0] = static_cast<char>(0xC0 | (point >> 6));
    out.bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
    out.length = 2;
  } else if (point < 0x10000) {
    out.bytes[0] = static_cast<char>(0xE0 | (point >> 12));
    out.bytes[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out.bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
    out.length = 3;
  } else {
    out.bytes[0] = static_cast<char>(0xF0 | (point >> 18));
    out.bytes[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out.bytes[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out.bytes[3] = static_cast<char>(0x80 | (point & 0x3F));
    out.length = 4;
  }
  return out;
}

enum class Utf8To437 { Converted, NotUtf8, MissingCharacter };

// Decodes UTF-8 text into its code page 437 codes. `codes` holds them when every character
// converted, else nothing.
inline Utf8To437 cp437FromUtf8(std::string_view text, std::string& codes) {
  codes.clear();
  Utf8To437 outcome = Utf8To437::Converted;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Read read = readUtf8(text.substr(at));
    if (read.status != Utf8Read::Character) {
      outcome = Utf8To437::NotUtf8;
      break;
    }
    const int code = cp437CodeOf(read.point);
    if (code < 0) outcome = Utf8To437::MissingCharacter;
    codes += static_cast<char>(code);
    at += read.length;
  }
  if (outcome != Utf8To437::Converted) codes.clear();
  return outcome;
}

// The UTF-8 text of code page 437 codes.
inline std::string utf8From437(std::string_view codes) {
  std::string text;
  text.reserve(codes.size());
  for (const char c : codes)
    text += utf8Of(cp437Character(static_cast<std::uint8_t>(c))).text();
  return text;
}
