// Fuzz target: the EMF player through the decode road, from memory: a
// header record at the start, or after the 22-byte " EMF" prefix whose
// frame then gives the surface.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 88) return 0;
  int64_t w, h;
  if (le32(data) == 1) {
    w = int16_t(le16(data + 16)) - int16_t(le16(data + 8));
    h = int16_t(le16(data + 20)) - int16_t(le16(data + 12));
  } else if (le32(data) == 0x464D4520u) {
    w = int16_t(le16(data + 10)) - int16_t(le16(data + 6));
    h = int16_t(le16(data + 12)) - int16_t(le16(data + 8));
  } else {
    return 0;
  }
  if (!fits(w, h)) return 0;
  return decode(data, size, 6);
}
