// Fuzz target: the WMF player through the decode road, from memory. Only
// placeable metafiles are taken; their frame is the surface the records are
// played into.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 40 || le32(data) != 0x9AC6CDD7u) return 0;
  const int64_t w = int16_t(le16(data + 10)) - int16_t(le16(data + 6));
  const int64_t h = int16_t(le16(data + 12)) - int16_t(le16(data + 8));
  if (!fits(w, h)) return 0;
  return decode(data, size, 6);
}
