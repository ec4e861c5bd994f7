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

// Clears in `dst` every bit of [dx, dx + count) whose source bit in
// [sx, sx + count) of `src` is clear (black is carried onto a white
// background). `src_bytes` and `dst_bytes` bound the bytes that may be read
// and written from each pointer.
void bits_and_span_slow(const uint8_t *src, int64_t sx, int64_t src_bytes, uint8_t *dst,
                        int64_t dx, int64_t dst_bytes, int64_t count);
inline void bits_and_span(const uint8_t *src, int64_t sx, int64_t src_bytes, uint8_t *dst,
                          int64_t dx, int64_t dst_bytes, int64_t count) {
  const int64_t sbyte = sx >> 3, dbyte = dx >> 3;
  if (count <= 56 && sbyte + 8 <= src_bytes && dbyte + 8 <= dst_bytes) {
    // One word each way: the span and its offset fit in 64 bits.
    const uint64_t mask = ~uint64_t(0) << (64 - count);
    const uint64_t black = ~(load_be64(src + sbyte) << (sx & 7)) & mask;
    store_be64(dst + dbyte, load_be64(dst + dbyte) & ~(black >> (dx & 7)));
    return;
  }
  bits_and_span_slow(src, sx, src_bytes, dst, dx, dst_bytes, count);
}
