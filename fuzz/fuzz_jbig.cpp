// Fuzz target: the JBIG reader through the decode road, from memory. Inputs
// are given the BIE start the probe needs, so that every one reaches the
// decoder.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "korvex.h"

namespace {

// The reader's work grows with the pixels the header declares (the decoder
// runs over every one) and with its rows (each is stored on its own), so the
// target keeps to small images: a header beyond these is not decoded.
constexpr uint64_t kMaxPixels = uint64_t(1) << 16;
constexpr uint32_t kMaxRows = 1024;

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 20 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  static const uint8_t kStart[5] = {0x00, 0x00, 0x01, 0x00, 0x00};
  std::memcpy(bytes.data(), kStart, sizeof kStart);
  const uint32_t width = be32(&bytes[4]), height = be32(&bytes[8]);
  if (height > kMaxRows || uint64_t(width) * height > kMaxPixels) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, bytes.data(), size);
  int handle = IMG_decompress_bitmap_mem(block, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  mem_free(block);
  return 0;
}
