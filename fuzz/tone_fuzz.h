// The harness of the small raster readers' fuzz targets: the data goes
// through the decode road from memory, with the decode options chosen by its
// length. Inputs whose header claims more pixels than the harness allows are
// passed over (the reader would make the slot for them).
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "fuzz/road_fuzz.h"
#include "korvex.h"

namespace tone_fuzz {

// Images that claim more pixels than this are skipped to keep the harness
// inside the fuzzer's memory limit.
constexpr int64_t kMaxPixels = int64_t(1) << 22;

inline bool small_enough(uint64_t width, uint64_t height) {
  return width <= uint64_t(kMaxPixels) && height <= uint64_t(kMaxPixels) &&
         width * height <= uint64_t(kMaxPixels);
}

inline bool fits(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && small_enough(uint64_t(width), uint64_t(height));
}

inline uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t le16(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }

// The first decimal numbers of the text after `at`.
inline void numbers(const uint8_t *data, size_t size, size_t at, int64_t *out, int count) {
  for (int i = 0; i < count; ++i) {
    while (at < size && (data[at] < '0' || data[at] > '9')) ++at;
    int64_t v = 0;
    while (at < size && data[at] >= '0' && data[at] <= '9' && v < (int64_t(1) << 40))
      v = v * 10 + (data[at++] - '0');
    out[i] = v;
  }
}

inline void set_options(size_t size) {
  IMGLOW_set_decomp_reduction(0);
  IMGLOW_set_decompsize(0, 0);
  IMGLOW_set_decomp_rect(0, 0, 0, 0);
  switch (size % 5) {
    case 1: IMGLOW_set_decomp_reduction(size % 3 == 0 ? 1 : size % 3 == 1 ? 4 : 8); break;
    case 2: IMGLOW_set_decompsize(7, 5); break;
    case 3: IMGLOW_set_decomp_rect(3, 2, 11, 6); break;
    default: break;
  }
}

// Decodes data that detection gives to the reader of format `code` (page
// `page`) and, for even lengths, counts its pages.
inline int decode(const uint8_t *data, size_t size, int code, int page = 0) {
  void *block = road_fuzz::copy_block(data, size);
  if (!block) return 0;
  if (IMGLOW_get_filetype_mem(block) != code) {
    mem_free(block);
    return 0;
  }
  set_options(size);
  road_fuzz::decode(block, page);
  if (!(size & 1)) IMGLOW_get_pages_mem(block);
  mem_free(block);
  return 0;
}

}  // namespace tone_fuzz
