// Big-endian byte writers of the font code and the CFF DICT operand
// encoders (integers, reals and operators of the Compact Font Format).
#include <cmath>
#include <cstdio>

#include "documents/fonts/ttf_font.h"

// Like the other writers, returns the number of bytes written so that callers can advance by it.
int put_u8(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  return 1;
}

// Fills from the last byte back, so 0x012345 in three bytes is 01 23 45. A size outside 1 to 4
// writes nothing and returns 0.
int put_be_sized(uint8_t *p, uint32_t v, int size) {
  if (size < 1 || size > 4) return 0;
  for (int i = size - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
  return size;
}

int put_u16_be(uint8_t *p, uint32_t v) { return put_be_sized(p, v, 2); }
int put_u24_be(uint8_t *p, uint32_t v) { return put_be_sized(p, v, 3); }
int put_u32_be(uint8_t *p, uint32_t v) { return put_be_sized(p, v, 4); }
int put_u32_be_byte(uint8_t *p, uint32_t byte) { return put_u32_be(p, byte & 0xFF); }
int put_u8_copy(uint8_t *p, uint32_t v) { return put_u8(p, v); }
int put_u16_be_copy(uint8_t *p, uint32_t v) { return put_u16_be(p, v); }

// Picks the shortest of the DICT integer forms, from one to five bytes.
int cff_put_int(uint8_t *p, int32_t v) {
  if (v >= -107 && v <= 107) return put_u8(p, uint32_t(v + 139));
  // For 1000, w is 892 or 0x37C, which gives the bytes 250 and 124; -1000 gives 254 and 124 below.
  if (v >= 108 && v <= 1131) {
    uint32_t w = uint32_t(v - 108);
    p[0] = uint8_t((w >> 8) + 247);
    p[1] = uint8_t(w);
    return 2;
  }
  if (v >= -1131 && v <= -108) {
    uint32_t w = uint32_t(-v - 108);
    p[0] = uint8_t((w >> 8) + 251);
    p[1] = uint8_t(w);
    return 2;
  }
  if (v >= -32768 && v <= 32767) {
    p[0] = 28;
    return 1 + put_u16_be(p + 1, uint32_t(v));
  }
  p[0] = 29;
  return 1 + put_u32_be(p + 1, uint32_t(v));
}

// Packs the decimal text into nibbles, keeping six significant digits; infinities and NaN become
// 0. For -0.25 the nibbles are e, a, 2, 5, f and a filling f, so the bytes are 30, 0xEA, 0x25,
// 0xFF.
int cff_put_real(uint8_t *p, double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::isfinite(v) ? v : 0.0);
  uint8_t nibbles[40];
  int n = 0;
  for (const char *c = text; *c; ++c) {
    if (*c >= '0' && *c <= '9') {
      bool leading_zero = *c == '0' && c[1] == '.' && (c == text || c[-1] == '-');
      if (!leading_zero) nibbles[n++] = uint8_t(*c - '0');
    } else if (*c == '.' || *c == ',') {  // ',' under a decimal-comma locale
      nibbles[n++] = 0xa;
    } else if (*c == 'e' || *c == 'E') {
      if (c[1] == '-') {
        nibbles[n++] = 0xc;
        ++c;
      } else {
        // The positive exponent nibble already implies the sign, so a plus is skipped.
        nibbles[n++] = 0xb;
        if (c[1] == '+') ++c;
      }
    } else if (*c == '-') {
      nibbles[n++] = 0xe;
    }
  }
  nibbles[n++] = 0xf;
  if (n % 2) nibbles[n++] = 0xf;
  p[0] = 30;
  for (int i = 0; i < n; i += 2) p[1 + i / 2] = uint8_t(nibbles[i] << 4 | nibbles[i + 1]);
  return 1 + n / 2;
}

// -1 stands for no operator. Values from 0x0C00 are two-byte operators: 0x0C07 is written as 12,
// 7.
int cff_put_operator(uint8_t *p, int op) {
  if (op == -1) return 0;
  if (op >= 0x0C00) {
    p[0] = 12;
    p[1] = uint8_t(op & 0xFF);
    return 2;
  }
  return put_u8(p, uint32_t(op));
}

int cff_put_int_op(uint8_t *p, int32_t v, int op) {
  int n = cff_put_int(p, v);
  return n + cff_put_operator(p + n, op);
}

int cff_put_real_op(uint8_t *p, double v, int op) {
  int n = cff_put_real(p, v);
  return n + cff_put_operator(p + n, op);
}

int cff_put_int_array(uint8_t *p, int count, const int32_t *values, int op) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += cff_put_int(p + n, values[i]);
  return n + cff_put_operator(p + n, op);
}

// Stores each value as the difference from the one before: 10, 25, 40 becomes 10, 15, 15. Unsigned
// arithmetic avoids signed overflow.
int cff_put_delta_array(uint8_t *p, int count, const int32_t *values, int op) {
  int n = 0;
  for (int i = 0; i < count; ++i)
    n += cff_put_int(p + n, int32_t(uint32_t(values[i]) - uint32_t(i ? values[i - 1] : 0)));
  return n + cff_put_operator(p + n, op);
}
