// Fuzz target: the Group 4 decoder from the stream and from a buffer.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int kCompressions[] = {4, 2, 45};
  return ccitt_fuzz::run(data, size, CCITT_DECODER_G4, kCompressions, 3);
}
