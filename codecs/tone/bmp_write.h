// Writers of Windows bitmap files (save codes 1 and 12) and of bare packed
// bitmaps (save code 48), and their run-length row encoders.
#pragma once

#include <cstdint>

#include "core/writers.h"

// Codes of one row of `width` 8-bit pixels, ended by 0, 0; `out` holds
// 4 * width + 8 bytes. The number of bytes written.
int bmp_encode_rle8_row(const uint8_t *row, int width, uint8_t *out);
// The same for a row of `width` 4-bit pixels (two a byte, high nibble first);
// `out` holds 4 * ((width + 1) / 2) + 8 bytes. Pixel counts never pass the
// width.
int bmp_encode_rle4_row(const uint8_t *row, int width, uint8_t *out);
