// Fuzz target: the GEM raster reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size >= 16 && !fits(be16(data + 12), be16(data + 14))) return 0;
  return decode(data, size, 28);
}
