// Fuzz target: the JBIG reader through the decode road, from memory. Inputs
// are given the BIE start the probe needs, so that every one reaches the
// decoder.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "korvex.h"

namespace {

constexpr uint64_t kMaxPlaneBytes = uint64_t(1) << 22;

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 20 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  static const uint8_t kStart[5] = {0x00, 0x00, 0x01, 0x00, 0x00};
  std::memcpy(bytes.data(), kStart, sizeof kStart);
  // Keeps the harness inside the fuzzer's memory limit.
  if ((uint64_t(be32(&bytes[4])) + 7) / 8 * be32(&bytes[8]) > kMaxPlaneBytes) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, bytes.data(), size);
  int handle = IMG_decompress_bitmap_mem(block, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  mem_free(block);
  return 0;
}
