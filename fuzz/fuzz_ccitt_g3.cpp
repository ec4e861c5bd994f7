// Fuzz target: the Group 3 one-dimensional decoder over every framing.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int kCompressions[] = {2, 3, 128, 7, 1};
  return ccitt_fuzz::run(data, size, CCITT_DECODER_G3_1D, kCompressions, 5);
}
