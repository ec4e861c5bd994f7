// Fuzz target: the Sun raster reader through the decode road.
#include "fuzz/tone_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const uint8_t kMagic[4] = {0x59, 0xA6, 0x6A, 0x95};
  if (size < 32 || std::memcmp(data, kMagic, 4) != 0) return 0;
  if (!tone_fuzz::small_enough(tone_fuzz::be32(data + 4), tone_fuzz::be32(data + 8))) return 0;
  return tone_fuzz::decode(data, size, 37);
}
