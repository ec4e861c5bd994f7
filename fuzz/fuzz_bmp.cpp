// Fuzz target: the BMP reader through the decode road, from memory, with the
// decode options chosen by the input's length.
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "fuzz/road_fuzz.h"
#include "fuzz/tone_fuzz.h"
#include "korvex.h"

namespace {

using tone_fuzz::kMaxPixels;
using tone_fuzz::le16;
using tone_fuzz::le32;
using tone_fuzz::set_options;

// Keeps the harness inside the fuzzer's memory limit: images that claim more
// pixels than this are skipped (the reader itself would try to allocate them).
bool small_enough(const uint8_t *data, size_t size) {
  size_t at = size >= 2 && data[0] == 'B' && data[1] == 'M' ? 14 : 0;
  if (size < at + 16) return true;
  const uint8_t *h = data + at;
  int64_t w, hgt;
  if (le32(h) == 12) {
    w = le16(h + 4);
    hgt = le16(h + 6);
  } else {
    w = int32_t(le32(h + 4));
    hgt = int32_t(le32(h + 8));
  }
  w = w < 0 ? -w : w;
  hgt = hgt < 0 ? -hgt : hgt;
  return w * hgt <= kMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20) || !small_enough(data, size)) return 0;
  void *block = road_fuzz::copy_block(data, size);
  if (!block) return 0;
  set_options(size);
  road_fuzz::decode(block, 0);
  mem_free(block);
  return 0;
}
