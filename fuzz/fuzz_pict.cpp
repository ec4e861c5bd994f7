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
  // JPEG frames of QuickTime records, as the JPEG target limits them: the
  // decoder makes its stores for the frame it is told.
  for (size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xCF || data[i + 1] == 0xC4 ||
        data[i + 1] == 0xC8 || data[i + 1] == 0xCC)
      continue;
    const uint32_t height = be16(data + i + 5);  // 0: given by a later marker
    if (!fits(be16(data + i + 7), height ? height : 65535)) return 0;
  }
  return decode(data, size, 15);
}
