// Row routines of colour reduction and dithering, shared by the palette
// reductions, the bilevel conversions, grey conversion and slot painting.
#pragma once

#include <cstdint>

#include "korvex.h"

struct ImageSlot;

// Ints per pixel of a DiffusionRow and its margin in pixels at each end.
constexpr int DIFFUSION_INTS = 4;
constexpr int DIFFUSION_MARGIN = 2;
// Ints of one DiffusionRow of `width` pixels: (width + 4) x 4.
inline int64_t diffusion_row_ints(int32_t width) {
  return (int64_t(width) + 2 * DIFFUSION_MARGIN) * DIFFUSION_INTS;
}
// Cells of a colour cache: 32 x 32 x 32, indexed (red >> 3, green >> 3, blue >> 3).
constexpr int COLOUR_CACHE_CELLS = 32 * 32 * 32;

// Threshold of the ordered-dither matrix at column x of storage row r
// (the matrix read transposed: M[x mod 8][r mod 8]).
int ordered_threshold(int x, int r);

// Fetches storage row r of a packed slot (clamped to height - 1) into
// `scratch` (the slot's bytes per line, plus room for a 32-bit row's colours)
// and writes blue, green, red per pixel as ints from `out`, `stride` ints
// apart. 32-bit rows go through cmyk_to_rgb_row, palette depths (1, 4, 8 and
// 16 by the high byte) through the header's palette. The channel values of
// pixel x land at out[x * stride + 0..2]. 0, or IMG_ERR_DEPTH for a depth
// without a row layout.
int slot_row_bgr(const ImageSlot *slot, const BitmapHeaderBlock *header, uint8_t *scratch, int r,
                 int *out, int stride);
// The same row as a callback pixel(x, blue, green, red) per pixel.
template <typename PixelFn>
int slot_row_pixels(const ImageSlot *slot, const BitmapHeaderBlock *header, uint8_t *scratch,
                    int r, PixelFn pixel);

// The window row's pixels start after its two-pixel margin.
int diffusion_load_row(const ImageSlot *slot, int *window_row, uint8_t *scratch,
                       const BitmapHeaderBlock *header, int r);
// As diffusion_load_row, with a grey value as the fourth int of each pixel:
// (75 G + 14 B + 38 R) >> 7 for 24/32-bit and 4-bit pixels, that value less
// 40 (not below 0) for 8-bit and 16-bit pixels.
int reduce_load_row(const ImageSlot *slot, int *window_row, uint8_t *scratch,
                    const BitmapHeaderBlock *header, int r);

// Nearest of 256 palette entries by the squared distance of the halved
// channels; the first of the least distance wins.
int palette_nearest_index(int blue, int green, int red, const PaletteEntry *palette);

// Quantises the current window row (the next one follows `row_ints` ints on;
// the width is row_ints / 4 - 4) to palette indices through the colour cache,
// spreading the error by Burkes weights with saturation to 0..255. `row` is
// not used.
void diffusion_row_332(uint8_t *out, int *window, int64_t row_ints, int row,
                       const PaletteEntry *palette, int *cache);

// Ordered dither of blue-green-red pixels to 3-3-2 cube indices; `thresholds`
// is one row of the matrix, indexed by x mod 8.
void dither_row_332_ordered(const uint8_t *bgr, uint8_t *out, int width,
                            const uint8_t *thresholds);

// One byte of two 4-bit codes: samples are blue, green, red, intensity of
// the left pixel, then of the right pixel; t0 and t1 their thresholds.
uint8_t dither_code_pixel_pair(const uint16_t *samples, int t0, int t1);
// The 4-bit code of one pixel: bright (I > t + 40), blue, green, red (> t).
int dither_code_pixel(int blue, int green, int red, int intensity, int t);

// Drops a slot's window/level tables and switch.
void slot_drop_window_level(ImageSlot *slot);

// ---- Implementation of slot_row_pixels ------------------------------------

// Fetches storage row r (clamped) of the slot into scratch and converts a
// 32-bit row to blue, green, red in place: the depth, or a negative code.
int slot_row_fetch_bgr(const ImageSlot *slot, const BitmapHeaderBlock *header, uint8_t *scratch,
                       int r, int32_t *width);

template <typename PixelFn>
int slot_row_pixels(const ImageSlot *slot, const BitmapHeaderBlock *header, uint8_t *scratch,
                    int r, PixelFn pixel) {
  int32_t width = 0;
  const int bits = slot_row_fetch_bgr(slot, header, scratch, r, &width);
  if (bits < 0) return bits;
  if (bits == 24 || bits == 32) {
    for (int x = 0; x < width; ++x)
      pixel(x, int(scratch[3 * x]), int(scratch[3 * x + 1]), int(scratch[3 * x + 2]));
    return 0;
  }
  for (int x = 0; x < width; ++x) {
    int index;
    switch (bits) {
      case 16: index = scratch[2 * x + 1]; break;
      case 8: index = scratch[x]; break;
      case 4: index = (x & 1) ? scratch[x >> 1] & 15 : scratch[x >> 1] >> 4; break;
      default: index = (scratch[x >> 3] >> (7 - (x & 7))) & 1; break;
    }
    const PaletteEntry &p = header->palette[index];
    pixel(x, int(p.blue), int(p.green), int(p.red));
  }
  return 0;
}
