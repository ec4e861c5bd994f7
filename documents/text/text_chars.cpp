// UTF-8 sequences and code page 1252.
#include "documents/text/text_chars.h"

namespace {

// Converts between text bytes, code points and UTF-16 units, keeping no state. utf8_sequence()
// takes multi-byte characters and answers 0 for the rest, cp1252_unit() reads a byte on its own,
// and utf16_units() encodes a code point.
bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Code page 1252 from 0x80 to 0x9F; 0 marks the five unassigned bytes.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x0027, 0x0027, 0x0022, 0x0022, 0x00B7, 0x002D, 0x002D,
    0x02DC, 0x2122, 0x0161, 0x003E, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

int utf8_sequence(const uint8_t *p, size_t available, uint32_t *code) {
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF.
  if (available < 2 || p[0] < 0xC2 || p[0] > 0xF4) return 0;
  const uint8_t b0 = p[0];
  int n = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (available < size_t(n)) return 0;
  for (int i = 1; i < n; ++i)
    if (!continuation(p[i])) return 0;
  uint32_t c;
  if (n == 2) {
    c = uint32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F);
  } else if (n == 3) {
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
    c = uint32_t(b0 & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  } else {
    c = uint32_t(b0 & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 |
        (p[3] & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return 0;
  }
  *code = c;
  return n;
}

uint16_t cp1252_unit(uint8_t byte) {
  if (byte < 0x80 || byte > 0x9F) return byte;
  const uint16_t u = kCp1252High[byte - 0x80];
  return u != 0 ? u : byte;
}

int utf16_units(uint32_t code, uint16_t *out) {
  if (code < 0x10000) {
    out[0] = uint16_t(code);
    return 1;
  }
  // U+1F600 leaves 0xF600, which splits into D83D and DE00. The code must not exceed 0x10FFFF.
  code -= 0x10000;
  out[0] = uint16_t(0xD800 | (code >> 10));
  out[1] = uint16_t(0xDC00 | (code & 0x3FF));
  return 2;
}
