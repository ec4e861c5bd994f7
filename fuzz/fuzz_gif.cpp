// Fuzz target: the GIF reader through the decode road, from memory, with the
// decode options chosen by the input's length.
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "korvex.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 22;

// Keeps the harness inside the fuzzer's memory limit: images whose first
// descriptor claims more pixels than this are skipped. The walk to the
// descriptor is the reader's: extensions with their sub-blocks, then any
// bytes up to the image separator.
bool small_enough(const uint8_t *data, size_t size) {
  if (size < 13) return true;
  size_t at = 13;
  if (data[10] & 0x80) at += size_t(3) << ((data[10] & 7) + 1);
  while (at < size && data[at] == 0x21) {
    at += 2;  // introducer and label
    if (at >= size) return true;
    // A graphic control block is read by its own size byte first.
    if (data[at - 1] == 0xF9) at += size_t(data[at]) + 1;
    while (at < size && data[at] != 0) at += size_t(data[at]) + 1;
    ++at;
  }
  while (at < size && data[at] != 0x2C) ++at;
  if (at + 9 > size) return true;
  int64_t w = data[at + 5] | (data[at + 6] << 8);
  int64_t h = data[at + 7] | (data[at + 8] << 8);
  return w * h <= kMaxPixels;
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
  // Only what detection hands to the GIF reader.
  if (size < 3 || std::memcmp(data, "GIF", 3) != 0) return 0;
  if (size > (1 << 20) || !small_enough(data, size)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  set_options(size);
  int handle = IMG_decompress_bitmap_mem(block, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  mem_free(block);
  return 0;
}
