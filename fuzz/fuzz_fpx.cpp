// Fuzz target: the FlashPix reader through the decode road, from memory,
// on the page the input's length picks.
#include "fuzz/road_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Single-colour tiles fill 4096 pixels from 16 bytes: keep the bitmaps
  // within the fuzzer's memory.
  if (size > (1 << 18)) return 0;
  void *block = road_fuzz::block_of_type(data, size, "fpx");
  if (!block) return 0;
  road_fuzz::decode(block, int(size % 3));
  mem_free(block);
  return 0;
}
