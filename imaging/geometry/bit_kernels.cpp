// Word-at-a-time helpers for packed 1-bit rows.
#include "imaging/geometry/bit_kernels.h"

namespace {

struct ReverseTable {
  uint8_t bytes[256];
  ReverseTable() {
    for (int b = 0; b < 256; ++b) {
      int r = 0;
      for (int k = 0; k < 8; ++k)
        if (b & (1 << k)) r |= 0x80 >> k;
      bytes[b] = uint8_t(r);
    }
  }
};
const ReverseTable kReverse;

// Up to 57 bits from bit `x` of `p`, in the top bits of the result; reads
// only the bytes below `limit`.
inline uint64_t load_bits(const uint8_t *p, int64_t x, int64_t limit) {
  const int64_t byte = x >> 3;
  uint64_t v;
  if (byte + 8 <= limit) {
    v = load_be64(p + byte);
  } else {
    v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 8) | (byte + k < limit ? p[byte + k] : 0xFF);
  }
  return v << (x & 7);
}

}  // namespace

uint8_t bit_reverse_byte(uint8_t b) { return kReverse.bytes[b]; }

void mirror_bits_row(const uint8_t *src, uint8_t *dst, int32_t width) {
  if (width <= 0) return;
  const int32_t bytes = (width + 7) / 8;
  const int shift = bytes * 8 - width;  // padding bits at the end of the source
  const uint8_t *rev = kReverse.bytes;
  if (shift == 0) {
    for (int32_t k = 0; k < bytes; ++k) dst[k] = rev[src[bytes - 1 - k]];
    return;
  }
  // Reversed, the source's padding comes first: shift it out to the left.
  for (int32_t k = 0; k + 1 < bytes; ++k)
    dst[k] = uint8_t((rev[src[bytes - 1 - k]] << shift) | (rev[src[bytes - 2 - k]] >> (8 - shift)));
  dst[bytes - 1] = uint8_t(rev[src[0]] << shift);
}

void bits_and_span_slow(const uint8_t *src, int64_t sx, int64_t src_bytes, uint8_t *dst,
                        int64_t dx, int64_t dst_bytes, int64_t count) {
  while (count > 0) {
    const int64_t n = count < 56 ? count : 56;
    const uint64_t mask = ~uint64_t(0) << (64 - n);         // top n bits
    const uint64_t black = ~load_bits(src, sx, src_bytes) & mask;
    const int64_t byte = dx >> 3;
    const int off = int(dx & 7);
    // n + off <= 63: the span fits in the 8 bytes from `byte`.
    if (byte + 8 <= dst_bytes) {
      store_be64(dst + byte, load_be64(dst + byte) & ~(black >> off));
    } else {
      const uint64_t clear = black >> off;
      for (int k = 0; k < 8 && byte + k < dst_bytes; ++k)
        dst[byte + k] = uint8_t(dst[byte + k] & ~uint8_t(clear >> (56 - 8 * k)));
    }
    sx += n, dx += n, count -= n;
  }
}
