// Pixel rows to the level-shifted sample planes of the baseline encoder.
#pragma once

#include <cstdint>

// How the encoder reads its pixels. Y, Cb and Cr are weighted sums of red,
// green and blue in 15-bit fixed point, each rounded once.
struct JpegColourTables {
  bool red_first;
};
// Pixels whose first three bytes are blue, green, red, or with
// red_first red, green, blue (cyan, magenta, yellow of CMYK pixels, which
// YCCK codes as the complements of red, green and blue).
void jpeg_colour_tables_build(JpegColourTables *t, bool red_first);

// `count` pixels of `pixel_bytes` bytes to Y samples; when cb is not null
// also Cb and Cr of every group of `step` pixels: their means, rounded
// (halves up), the row's last group perhaps short.
void jpeg_convert_bgr_row(const JpegColourTables &t, const uint8_t *px, int pixel_bytes, int count,
                          int step, int16_t *y, int16_t *cb, int16_t *cr);
// The fourth bytes of `count` four-byte pixels, every `step`-th one,
// inverted and level-shifted: 127 - byte.
void jpeg_convert_k_row(const uint8_t *px, int count, int step, int16_t *k);
// Grey bytes to level-shifted samples.
void jpeg_convert_grey_row(const uint8_t *g, int count, int16_t *y);
