// Fuzz target: the GIF reader through the decode road, from memory, with the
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
using tone_fuzz::set_options;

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
  int64_t w = le16(data + at + 5);
  int64_t h = le16(data + at + 7);
  return w * h <= kMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Only what detection hands to the GIF reader.
  if (size < 3 || std::memcmp(data, "GIF", 3) != 0) return 0;
  if (size > (1 << 20) || !small_enough(data, size)) return 0;
  void *block = road_fuzz::copy_block(data, size);
  if (!block) return 0;
  set_options(size);
  road_fuzz::decode(block, 0);
  mem_free(block);
  return 0;
}
