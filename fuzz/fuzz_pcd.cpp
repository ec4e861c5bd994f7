// Fuzz target: the Photo CD reader through the decode road, from memory,
// on the resolution the input's length picks.
#include "fuzz/road_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  void *block = road_fuzz::block_of_type(data, size, "pcd");
  if (!block) return 0;
  road_fuzz::decode(block, int(size % 6));
  mem_free(block);
  return 0;
}
