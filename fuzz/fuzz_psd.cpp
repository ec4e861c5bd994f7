// Fuzz target: the PSD reader through the decode road.
#include "fuzz/tone_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 26 || std::memcmp(data, "8BPS", 4) != 0) return 0;
  if (!tone_fuzz::small_enough(tone_fuzz::be32(data + 18), tone_fuzz::be32(data + 14))) return 0;
  return tone_fuzz::decode(data, size, 41);
}
