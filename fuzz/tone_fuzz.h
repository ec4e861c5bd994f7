// The harness of the small raster readers' fuzz targets: the input goes
// through the decode road from memory, with decode options chosen by its
// length. Inputs whose header claims more pixels than the harness allows
// are passed over (the reader would make the slot for them).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "korvex.h"

namespace tone_fuzz {

constexpr int64_t kMaxPixels = int64_t(1) << 22;

inline uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t le16(const uint8_t *p) { return uint32_t(p[1]) << 8 | p[0]; }
inline uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }

inline bool fits(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && (width == 0 || height <= kMaxPixels / width);
}

// The first decimal numbers of the text after `at`.
inline void numbers(const uint8_t *data, size_t size, size_t at, int64_t *out, int count) {
  for (int i = 0; i < count; ++i) {
    while (at < size && (data[at] < '0' || data[at] > '9')) ++at;
    int64_t v = 0;
    while (at < size && data[at] >= '0' && data[at] <= '9' && v < (int64_t(1) << 40)) v = v * 10 + (data[at++] - '0');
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

// Decodes the input when detection gives it the format `code`: inputs that
// wander into other formats are their own targets' work.
inline int decode(const uint8_t *data, size_t size, int code) {
  if (size == 0 || size > (1 << 20)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  if (IMGLOW_get_filetype_mem(block) != code) {
    mem_free(block);
    return 0;
  }
  set_options(size);
  int handle = IMG_decompress_bitmap_mem(block, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  mem_free(block);
  return 0;
}

}  // namespace tone_fuzz
