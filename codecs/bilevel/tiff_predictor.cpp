// Horizontal differencing (predictor 2) of TIFF rows.
#include "codecs/bilevel/tiff_read.h"

extern "C" void tiff_undo_predictor(uint8_t *row, uint64_t count, int stride, uint32_t bits,
                                    bool big) {
  const uint64_t first = uint64_t(stride);
  if (bits == 16) {
    for (uint64_t i = first; i < count; ++i)
      tiff_put16(row + 2 * i, big,
                 uint16_t(tiff_get16(row + 2 * i, big) + tiff_get16(row + 2 * (i - first), big)));
  } else if (bits == 32) {
    for (uint64_t i = first; i < count; ++i)
      tiff_put32(row + 4 * i, big, tiff_get32(row + 4 * i, big) + tiff_get32(row + 4 * (i - first), big));
  } else {
    for (uint64_t i = first; i < count; ++i) row[i] = uint8_t(row[i] + row[i - first]);
  }
}
