// Fuzz target: the XBM reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int64_t v[2];
  numbers(data, size, 0, v, 2);
  if (!fits(v[0], v[1])) return 0;
  return decode(data, size, 20);
}
