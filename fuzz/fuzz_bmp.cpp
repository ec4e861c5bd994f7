// Fuzz target: the BMP reader through the decode road, from memory, with the
// decode options chosen by the input's length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "korvex.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 22;

uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Keeps the harness inside the fuzzer's memory limit: images that claim more
// pixels than this are skipped (the reader itself would try to allocate them).
bool small_enough(const uint8_t *data, size_t size) {
  size_t at = size >= 2 && data[0] == 'B' && data[1] == 'M' ? 14 : 0;
  if (size < at + 16) return true;
  const uint8_t *h = data + at;
  int64_t w, hgt;
  if (le32(h) == 12) {
    w = h[4] | (h[5] << 8);
    hgt = h[6] | (h[7] << 8);
  } else {
    w = int32_t(le32(h + 4));
    hgt = int32_t(le32(h + 8));
  }
  w = w < 0 ? -w : w;
  hgt = hgt < 0 ? -hgt : hgt;
  return w * hgt <= kMaxPixels;
}

void set_options(size_t size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20) || !small_enough(data, size)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  set_options(size);
  int handle = IMG_decompress_bitmap_mem(block, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  mem_free(block);
  return 0;
}
