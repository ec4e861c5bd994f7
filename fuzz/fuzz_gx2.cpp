// Fuzz target: the GX2 reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size >= 11 && !fits(le16(data + 7), le16(data + 9))) return 0;
  return decode(data, size, 22);
}
