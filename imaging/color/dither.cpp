// Shared row routines of colour reduction: loading slot rows as ints,
// the nearest-colour search, Burkes diffusion to a 256-colour palette and
// ordered dithering to the 3-3-2 cube and to 4-bit codes.
#include "imaging/color/dither.h"

#include <algorithm>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"

namespace {

inline int grey_of(int blue, int green, int red) { return (75 * green + 14 * blue + 38 * red) >> 7; }

inline int saturate(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

int ordered_threshold(int x, int r) { return dither_threshold_row(x & 7)[r & 7]; }

int slot_row_fetch_bgr(const ImageSlot *slot, const BitmapHeaderBlock *header, uint8_t *scratch,
                       int r, int32_t *width) {
  if (!slot || !slot->dib || slot->is_runs || !header || !scratch) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return IMG_ERR_DEPTH;
  if (r >= slot->height) r = slot->height - 1;
  if (r < 0) r = 0;
  const uint8_t *rows = reinterpret_cast<const uint8_t *>(slot->dib) + IMG_HEADER_BYTES +
                        dib_palette_bytes(slot->dib->bits);
  int rc = row_fetch(rows, scratch, r, slot->bytes_per_line);
  if (rc < 0) return rc;
  if (bits == 32) cmyk_to_rgb_row(scratch, scratch, slot->width * 4, header->compression);
  *width = slot->width;
  return bits;
}

int slot_row_bgr(const ImageSlot *slot, const BitmapHeaderBlock *header, uint8_t *scratch, int r,
                 int *out, int stride) {
  if (!out) return IMG_ERR_BAD_DATA;
  return slot_row_pixels(slot, header, scratch, r, [out, stride](int x, int b, int g, int red) {
    int *p = out + int64_t(x) * stride;
    p[0] = b;
    p[1] = g;
    p[2] = red;
  });
}

int diffusion_load_row(const ImageSlot *slot, int *window_row, uint8_t *scratch,
                       const BitmapHeaderBlock *header, int r) {
  return slot_row_bgr(slot, header, scratch, r, window_row + DIFFUSION_MARGIN * DIFFUSION_INTS,
                      DIFFUSION_INTS);
}

int reduce_load_row(const ImageSlot *slot, int *window_row, uint8_t *scratch,
                    const BitmapHeaderBlock *header, int r) {
  int rc = diffusion_load_row(slot, window_row, scratch, header, r);
  if (rc < 0) return rc;
  const bool less_40 = header->bits == 8 || header->bits == 16;
  int *px = window_row + DIFFUSION_MARGIN * DIFFUSION_INTS;
  for (int x = 0; x < slot->width; ++x, px += DIFFUSION_INTS) {
    int grey = grey_of(px[0], px[1], px[2]);
    px[3] = less_40 ? std::max(grey - 40, 0) : grey;
  }
  return 0;
}

int palette_nearest_index(int blue, int green, int red, const PaletteEntry *palette) {
  int best = 0;
  int best_distance = 0x7FFFFFFF;
  for (int i = 0; i < 256; ++i) {
    int db = (blue >> 1) - (palette[i].blue >> 1);
    int dg = (green >> 1) - (palette[i].green >> 1);
    int dr = (red >> 1) - (palette[i].red >> 1);
    int d = db * db + dg * dg + dr * dr;
    if (d == 0) return i;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

void diffusion_row_332(uint8_t *out, int *window, int64_t row_ints, int row,
                       const PaletteEntry *palette, int *cache) {
  (void)row;
  const int64_t width = row_ints / DIFFUSION_INTS - 2 * DIFFUSION_MARGIN;
  int *current = window + DIFFUSION_MARGIN * DIFFUSION_INTS;
  int *next = current + row_ints;
  auto spread = [](int *cell, int share) { *cell = saturate(*cell + share); };
  for (int64_t x = 0; x < width; ++x) {
    int *px = current + x * DIFFUSION_INTS;
    // Loaded values are bytes and every addition saturates, so the channels
    // are in range; clamp anyway so the cache index can never leave the table.
    int b = saturate(px[0]), g = saturate(px[1]), r = saturate(px[2]);
    int &cell = cache[((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)];
    if (cell < 0) cell = palette_nearest_index(b, g, r, palette);
    const int index = cell & 255;
    out[x] = static_cast<uint8_t>(index);
    const int value[3] = {b, g, r};
    const int entry[3] = {palette[index].blue, palette[index].green, palette[index].red};
    int *below = next + x * DIFFUSION_INTS;
    for (int c = 0; c < 3; ++c) {
      const int e = value[c] - entry[c];
      spread(px + DIFFUSION_INTS + c, e / 4);
      spread(px + 2 * DIFFUSION_INTS + c, e / 8);
      spread(below - 2 * DIFFUSION_INTS + c, e / 16);
      spread(below - DIFFUSION_INTS + c, e / 8);
      spread(below + c, e / 4);
      spread(below + DIFFUSION_INTS + c, e / 8);
      spread(below + 2 * DIFFUSION_INTS + c, e / 16);
    }
  }
}

void dither_row_332_ordered(const uint8_t *bgr, uint8_t *out, int width,
                            const uint8_t *thresholds) {
  for (int x = 0; x < width; ++x, bgr += 3) {
    const int t = thresholds[x & 7] >> 3;
    auto less = [t](int v) { return v < t ? 0 : v - t; };
    const int b = less(bgr[0]), g = less(bgr[1]), r = less(bgr[2]);
    out[x] = static_cast<uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
  }
}

int dither_code_pixel(int blue, int green, int red, int intensity, int t) {
  return (intensity > t + 40 ? 8 : 0) | (blue > t ? 4 : 0) | (green > t ? 2 : 0) |
         (red > t ? 1 : 0);
}

uint8_t dither_code_pixel_pair(const uint16_t *samples, int t0, int t1) {
  const int left = dither_code_pixel(samples[0], samples[1], samples[2], samples[3], t0);
  const int right = dither_code_pixel(samples[4], samples[5], samples[6], samples[7], t1);
  return static_cast<uint8_t>((left << 4) | right);
}

void slot_drop_window_level(ImageSlot *slot) {
  if (!slot) return;
  // Both tables go: freeing only the one in use would leak the other when a
  // slot's depth changed after its table was made.
  mem_free(slot->window_level_8);
  mem_free(slot->window_level_16);
  slot->window_level_8 = nullptr;
  slot->window_level_16 = nullptr;
  slot->window_level_active = 0;
}
