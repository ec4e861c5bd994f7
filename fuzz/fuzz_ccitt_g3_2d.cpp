// Fuzz target: the Group 3 two-dimensional decoder over its three framings.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int kCompressions[] = {TIFF_COMPRESSION_T4_2D, 129, 9};
  return ccitt_fuzz::run(data, size, CCITT_DECODER_G3_2D, kCompressions, 3);
}
