// A packed 1-bit page (bottom row first, white = set bit) as a Leptonica
// 1 bpp Pix (top row first, set bit = black), for the benchmarks' peers.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <vector>

#include "core/slot.h"

inline PIX *lept_from_packed(const std::vector<uint8_t> &src, int w, int h) {
  const int32_t bpl = dib_bytes_per_line(w, 1);
  PIX *page = pixCreate(w, h, 1);
  l_uint32 *data = pixGetData(page);
  const int wpl = pixGetWpl(page);
  for (int y = 0; y < h; ++y) {
    const uint8_t *row = src.data() + size_t(h - 1 - y) * bpl;
    auto *line = reinterpret_cast<uint8_t *>(data + size_t(y) * wpl);
    for (int k = 0; k < wpl * 4; ++k) line[k] = k < bpl ? uint8_t(~row[k]) : 0;
  }
  pixEndianByteSwap(page);  // words hold their pixels from the top bit
  return page;
}
