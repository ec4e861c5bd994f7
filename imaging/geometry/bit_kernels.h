// Word-at-a-time helpers for packed 1-bit rows (most significant bit first)
// used by the mirrors and turns.
#pragma once

#include <cstdint>
#include <cstring>

// The byte with its bits in reverse order.
uint8_t bit_reverse_byte(uint8_t b);

// Mirrors `width` pixels of a packed 1-bit row: output pixel k is input
// pixel width - 1 - k. Writes (width + 7) / 8 bytes; bits after the width
// are 0. Reads (width + 7) / 8 bytes.
void mirror_bits_row(const uint8_t *src, uint8_t *dst, int32_t width);

// Transposes an 8 x 8 bit block: byte k of the result holds bit k (from the
// top bit) of every input byte, input byte 0 in the top bit.
inline uint64_t transpose_bits_8x8(uint64_t x) {
  // Input byte i is bits 63-8i .. 56-8i (byte 0 in the top byte).
  uint64_t t;
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// Big-endian 64-bit load and store of 8 bytes.
inline uint64_t load_be64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline void store_be64(uint8_t *p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
