// Fuzz target: the IFF reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The bitmap header wherever its chunk lies.
  for (size_t at = 12; at + 12 <= size; ++at)
    if (std::memcmp(data + at, "BMHD", 4) == 0 && !fits(be16(data + at + 8), be16(data + at + 10))) return 0;
  return decode(data, size, 26);
}
