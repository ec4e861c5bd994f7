// Fuzz target: the XWD reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size >= 24 && !fits(be32(data + 16), be32(data + 20))) return 0;
  return decode(data, size, 36);
}
