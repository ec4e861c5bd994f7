// Fuzz target: the JBIG2 reader through the decode road, from memory. The
// first byte picks the organisation (a headerless stream, or a sequential
// file), the next two the size of a page information segment put in front
// (at most 256 x 256); the rest are the segments that follow it. Later page
// information segments are ignored by the reader, so every input decodes
// onto a small page. Inputs are short: the reader's work grows with the
// input's length (it may decode some 2^16 pixels per byte).
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "korvex.h"

namespace {

constexpr size_t kMaxInput = 192;

void put32(std::vector<uint8_t> *d, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) d->push_back(uint8_t(v >> s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3 || size > kMaxInput) return 0;
  std::vector<uint8_t> f;
  if (data[0] & 1) {
    static const uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    f.assign(kId, kId + 8);
    f.push_back(0x01);
    put32(&f, 1);
  }
  // Segment 1: page information of the chosen size, 300 dpi.
  put32(&f, 1);
  f.insert(f.end(), {0x30, 0x00, 0x01});
  put32(&f, 19);
  put32(&f, uint32_t(data[1]) + 1);
  put32(&f, uint32_t(data[2]) + 1);
  put32(&f, 11811);
  put32(&f, 11811);
  f.insert(f.end(), {uint8_t(data[0] & 4), 0x00, 0x00});
  f.insert(f.end(), data + 3, data + size);
  void *block = mem_alloc(f.size());
  if (!block) return 0;
  std::memcpy(block, f.data(), f.size());
  const int handle = IMG_decompress_bitmap_mem(block, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  mem_free(block);
  return 0;
}
