/*
 * Turns bytes into UTF-16 text by trying UTF-8 at each position and, where no well-formed sequence
 * starts, taking one Windows-1252 character and moving on a single byte, so that a valid sequence
 * right after a bad byte is still found.
 */
#include "platform/gdi/cp1252.h"

namespace platform {

namespace {

// 0x80 to 0x9F; 0 where the code page defines no character.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[0..available), or 0 when there is
// none (a stray or truncated byte, an overlong form, a surrogate, or beyond U+10FFFF).
int SequenceLength(const unsigned char* text, int available, char32_t* code) {
  const unsigned char lead = text[0];
  int length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a truncated sequence.
  if (available < length) return 0;
  for (int i = 1; i < length; ++i) {
    if (!IsContinuation(text[i])) return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  // The lead byte alone lets some bad forms through: E0 9F BF gives 0x7FF, below the three-byte
  // minimum of 0x800, and ED A0 80 gives the surrogate 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

}  // namespace

char16_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

QString DecodeUtf8OrCp1252(const char* text, int length) {
  QString out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < length;) {
    char32_t code = 0;
    const int used = SequenceLength(bytes + i, length - i, &code);
    if (used == 0) {
      const char16_t single = Cp1252ToUnicode(bytes[i]);
      // Zero here means an undefined byte, not a NUL: a NUL is well-formed UTF-8 and never reaches
      // this branch.
      out += QChar(single ? single : char16_t{0xFFFD});
      ++i;
      continue;
    }
    const char32_t units[1] = {code};
    out += QString::fromUcs4(units, 1);
    i += used;
  }
  return out;
}

}  // namespace platform
