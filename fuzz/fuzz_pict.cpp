// Fuzz target: the PICT reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The frame: records deliver no more rows than it holds.
  if (size >= 522) {
    const int64_t h = int16_t(be16(data + 518)) - int16_t(be16(data + 514)),
                  w = int16_t(be16(data + 520)) - int16_t(be16(data + 516));
    if (h > 0 && w > 0 && !fits(w, h)) return 0;
  }
  return decode(data, size, 15);
}
