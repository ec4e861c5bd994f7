// Fuzz target: the ICO reader through the decode road, the page the last
// byte names, and the page count.
#include "fuzz/tone_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 7 || data[0] || data[1] || data[2] != 1 || data[3]) return 0;
  return tone_fuzz::decode(data, size, 25, data[size - 1] & 3);
}
