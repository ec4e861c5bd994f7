// Fuzz target: the CUT reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size >= 4 && !fits(le16(data), le16(data + 2))) return 0;
  return decode(data, size, 31);
}
