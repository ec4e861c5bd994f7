// PhotoYCC to blue, green, red in 12-bit fixed point, as Photo CD and
// FlashPix store their colour. The sums are clamped arithmetically.
#pragma once

#include <cstdint>

inline uint8_t photo_ycc_clamp(int32_t v) {
  v >>= 12;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Luma y and chroma c1, c2 (0-255) into out[0..2] as blue, green, red.
inline void photo_ycc_to_bgr(int y, int c1, int c2, uint8_t *out) {
  const int32_t luma = 5564 * y + 2048;
  out[0] = photo_ycc_clamp(luma + 9085 * c1 - 1417185);
  out[1] = photo_ycc_clamp(luma + (274934 - 1762 * c1) + (520268 - 3798 * c2));
  out[2] = photo_ycc_clamp(luma + 7461 * c2 - 1022138);
}
