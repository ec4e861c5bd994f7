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
