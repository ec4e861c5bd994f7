// Fuzz target: the Targa reader through the decode road (types that name a
// JPEG stream go on to the JPEG decoder).
#include "fuzz/tone_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 18) return 0;
  // Only the header forms detection hands to the Targa reader.
  const int map = data[1], type = data[2];
  const bool targa = ((type == 1 || type == 9) && map == 1) ||
                     ((type == 2 || type == 3 || type == 10 || type == 11) && map == 0) ||
                     (type == 156 && data[0] >= 24 && data[0] <= 69);
  if (!targa) return 0;
  if (!tone_fuzz::small_enough(tone_fuzz::le16(data + 12), tone_fuzz::le16(data + 14))) return 0;
  return tone_fuzz::decode(data, size, 3);
}
