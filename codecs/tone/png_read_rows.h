// PNG row work: filters, and conversion of unfiltered rows into the
// bitmap forms the reader delivers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvex.h"

// What the chunks before the image data say about the image.
struct PngImage {
  uint32_t width = 0, height = 0;
  int depth = 0, colour = 0;
  bool interlaced = false;
  bool have_header = false;
  bool have_palette = false;
  int palette_entries = 0;
  uint8_t palette[256][3] = {};  // red, green, blue
  int alpha_entries = 0;
  uint8_t alpha[256] = {};
  bool have_key = false;  // tRNS colour key of a grey or RGB image
  uint16_t key[3] = {};
  int32_t x_resolution = 0, y_resolution = 0;
  // A two-colour 1-bit palette of white, black is delivered as black, white
  // with every bit inverted.
  bool invert = false;
};

// Bits per pixel of the delivered rows, or 0 for a depth that the colour
// type does not allow.
int png_output_bits(int colour, int depth);
// Bytes of an unfiltered row of `width` pixels.
uint64_t png_raw_row_bytes(const PngImage &img, uint32_t width);
// Bytes between a byte and the one it is filtered against (at least 1).
int png_filter_bpp(const PngImage &img);
// Fills the header's palette from PLTE and tRNS (transparent entries become
// white) and sets img.invert for the white, black 1-bit palette.
void png_palette(PngImage &img, BitmapHeaderBlock *h);

// Undoes filter `type` (0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth; others as
// none) of n bytes of raw against the previous unfiltered row.
void png_unfilter(int type, uint8_t *out, const uint8_t *raw, const uint8_t *prev, size_t n,
                  int bpp);
// Converts `width` pixels of an unfiltered row to the delivered form.
void png_convert_row(const PngImage &img, const uint8_t *src, uint32_t width, uint8_t *out);
