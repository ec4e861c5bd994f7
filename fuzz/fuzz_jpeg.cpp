// Fuzz target: the JPEG reader through the decode road, from memory.
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "korvex.h"

namespace {

// Instrumented decoding costs about a second for two megapixels on a busy
// machine: larger frames would make the two-second limit a lottery.
constexpr int64_t kMaxPixels = int64_t(1) << 21;

// Frames that claim more pixels than the fuzzer's memory allows are skipped.
bool small_enough(const uint8_t *d, size_t n) {
  for (size_t i = 0; i + 8 < n; ++i) {
    if (d[i] != 0xFF || d[i + 1] < 0xC0 || d[i + 1] > 0xCF || d[i + 1] == 0xC4 ||
        d[i + 1] == 0xC8 || d[i + 1] == 0xCC)
      continue;
    int64_t h = (d[i + 5] << 8) | d[i + 6], w = (d[i + 7] << 8) | d[i + 8];
    if (h == 0) h = 65535;
    if (w * h > kMaxPixels) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Only JPEG streams: other formats the detection would pick have targets
  // of their own.
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  if (size > (1 << 20) || !small_enough(data, size)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  int handle = IMG_decompress_bitmap_mem(block, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  mem_free(block);
  return 0;
}
