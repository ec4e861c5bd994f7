// Colour reduction of a slot image to a palette image: ordered dither and
// threshold diffusion to 16 colours, Burkes diffusion to the 256-colour dither
// palette and popularity reduction to 256 colours.
#include <algorithm>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/color/dither.h"
#include "imaging/color/reduce_frame.h"

namespace {

// Buffers of one reduction, released on every way out.
struct Work {
  uint8_t *scratch = nullptr;
  int *window = nullptr;
  uint8_t *out = nullptr;
  int *cache = nullptr;
  ReduceTarget target;
  ~Work() {
    mem_free(scratch);
    mem_free(window);
    mem_free(out);
    mem_free(cache);
    reduce_target_free(&target);
  }
};

// Scratch row of the slot's bytes per line (a 32-bit row is converted in
// place), `window_rows` DiffusionRows, one output row and the new bitmap.
int alloc_work(const ImageSlot *slot, int bits, int window_rows, Work *w) {
  w->scratch = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(slot->bytes_per_line), 1));
  w->window = static_cast<int *>(
      reduce_alloc_zeroed(uint64_t(diffusion_row_ints(slot->width)) * window_rows, sizeof(int)));
  w->out = static_cast<uint8_t *>(
      reduce_alloc_zeroed(uint64_t(dib_bytes_per_line(slot->width, bits)), 1));
  if (!w->scratch || !w->window || !w->out) return IMG_ERR_NO_MEMORY;
  return reduce_target_alloc(slot, bits, &w->target);
}

// Depth refusals of the reductions; 0 for an accepted depth.
int refuse_depth(const ImageSlot *slot, int one_bit_code, bool sixteen_ok) {
  if (slot->is_runs) return one_bit_code;
  switch (slot->dib->bits) {
    case 1: return one_bit_code;
    case 4:
    case 8:
    case 24:
    case 32: return 0;
    case 16: return sixteen_ok ? 0 : IMG_ERR_DEPTH;
    default: return IMG_ERR_DEPTH;
  }
}

ImageSlot *open_reduction(int handle, bool drop_window_level, int *error) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) {
    *error = IMG_ERR_HANDLE;
    return nullptr;
  }
  if (drop_window_level) slot_drop_window_level(slot);
  return reduce_slot_for(handle, error);
}

inline void put_nibble(uint8_t *out, int x, int code) {
  if (x & 1)
    out[x >> 1] = static_cast<uint8_t>(out[x >> 1] | code);
  else
    out[x >> 1] = static_cast<uint8_t>(code << 4);
}

// ---- Ordered dither to the "pcx" palette -----------------------------------

void bayer_row(const int *bgr, int width, int bits, int r, uint8_t *out) {
  const bool less_40 = bits != 4;
  auto sample = [&](int x, uint16_t *s) {
    const int *p = bgr + 3 * x;
    int i = (75 * p[1] + 14 * p[0] + 38 * p[2]) >> 7;
    if (less_40) i = std::max(i - 40, 0);
    s[0] = uint16_t(p[0]), s[1] = uint16_t(p[1]), s[2] = uint16_t(p[2]), s[3] = uint16_t(i);
  };
  int x = 0;
  for (; x + 1 < width; x += 2) {
    uint16_t s[8];
    sample(x, s);
    sample(x + 1, s + 4);
    out[x >> 1] = dither_code_pixel_pair(s, ordered_threshold(x, r), ordered_threshold(x + 1, r));
  }
  if (x < width) {
    uint16_t s[4];
    sample(x, s);
    out[x >> 1] = static_cast<uint8_t>(
        dither_code_pixel(s[0], s[1], s[2], s[3], ordered_threshold(x, r)) << 4);
  }
}

// ---- Threshold diffusion to the "pcx" palette ------------------------------

inline int pcx_channel(int code, int bit) {
  if (!(code & bit)) return 0;
  return (code & 8) ? 255 : 128;
}

void diffusion_color_row(int *current, int *next, int width, uint8_t *out) {
  for (int x = 0; x < width; ++x) {
    int *px = current + (x + DIFFUSION_MARGIN) * DIFFUSION_INTS;
    // Accumulated errors may carry a channel past 0..255; the clamped value
    // is quantised and its error spread, so an overshoot is not passed on.
    for (int c = 0; c < 3; ++c) px[c] = px[c] < 0 ? 0 : (px[c] > 255 ? 255 : px[c]);
    const int b = px[0], g = px[1], r = px[2];
    int code = (b > 180 ? 4 : 0) | (g > 180 ? 2 : 0) | (r > 180 ? 1 : 0);
    if (b > 220 || g > 220 || r > 220) code |= 8;
    put_nibble(out, x, code);
    const int entry[3] = {pcx_channel(code, 4), pcx_channel(code, 2), pcx_channel(code, 1)};
    int *below = next + (x + DIFFUSION_MARGIN) * DIFFUSION_INTS;
    for (int c = 0; c < 3; ++c) {
      const int e = px[c] - entry[c];
      px[DIFFUSION_INTS + c] += e >> 2;
      px[2 * DIFFUSION_INTS + c] += e >> 3;
      below[-2 * DIFFUSION_INTS + c] += e >> 4;
      below[-DIFFUSION_INTS + c] += e >> 3;
      below[c] += e >> 2;
      below[DIFFUSION_INTS + c] += e >> 3;
      below[2 * DIFFUSION_INTS + c] += e >> 4;
    }
  }
}

// Runs a two-row window diffusion over the slot: rows 0 and 1 first, then
// after each row the next one moves up and row r + 2 is loaded.
template <typename RowFn>
int diffuse_rows(ImageSlot *slot, Work *w, RowFn quantise) {
  const BitmapHeaderBlock *header = slot->dib;
  const int64_t row_ints = diffusion_row_ints(slot->width);
  int *current = w->window, *next = w->window + row_ints;
  int rc = reduce_load_row(slot, current, w->scratch, header, 0);
  if (rc >= 0) rc = reduce_load_row(slot, next, w->scratch, header, 1);
  if (rc < 0) return rc;
  for (int r = 0; r < slot->height; ++r) {
    std::memset(w->out, 0, size_t(w->target.bytes_per_line));
    quantise(current, next, row_ints, r);
    rc = reduce_target_store(&w->target, w->out, r, slot->height);
    if (rc < 0) return rc;
    // The next row moves up: diffusion_row_332 finds it right after the current one.
    std::memcpy(current, next, size_t(row_ints) * sizeof(int));
    rc = reduce_load_row(slot, next, w->scratch, header, r + 2);
    if (rc < 0) return rc;
  }
  return 0;
}

// ---- Popularity ------------------------------------------------------------

inline int code12(int b, int g, int r) { return ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4); }

void popularity_select(uint32_t *counts, uint16_t *codes) {
  codes[0] = 0;
  for (int k = 1; k < 256; ++k) {
    int best = 0;
    for (int c = 1; c < 4096; ++c)
      if (counts[c] >= counts[best]) best = c;
    codes[k] = static_cast<uint16_t>(best);
    counts[best] = 0;
  }
}

int popularity_nearest(int code, const uint16_t *codes) {
  const int r = code >> 8, g = (code >> 4) & 15, b = code & 15;
  int best = 0, best_distance = 0x7FFFFFFF;
  for (int k = 0; k < 256; ++k) {
    const int dr = r - (codes[k] >> 8), dg = g - ((codes[k] >> 4) & 15), db = b - (codes[k] & 15);
    const int d = dr * dr + dg * dg + db * db;
    if (d == 0) return k;
    if (d < best_distance) best_distance = d, best = k;
  }
  return best;
}

}  // namespace

extern "C" {

KORV_API int IMG_bayer_color(int handle) {
  int error;
  ImageSlot *slot = open_reduction(handle, true, &error);
  if (!slot) return error;
  if (int refused = refuse_depth(slot, IMG_ERR_UNKNOWN, true)) return refused;
  Work w;
  int *bgr = static_cast<int *>(reduce_alloc_zeroed(uint64_t(slot->width) * 3, sizeof(int)));
  mem_free(w.window);
  w.window = bgr;
  w.scratch = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(slot->bytes_per_line), 1));
  w.out = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(dib_bytes_per_line(slot->width, 4)), 1));
  if (!bgr || !w.scratch || !w.out) return IMG_ERR_NO_MEMORY;
  if (int rc = reduce_target_alloc(slot, 4, &w.target)) return rc;
  const int bits = slot->dib->bits;
  for (int r = 0; r < slot->height; ++r) {
    int rc = slot_row_bgr(slot, slot->dib, w.scratch, r, bgr, 3);
    if (rc < 0) return rc;
    std::memset(w.out, 0, size_t(w.target.bytes_per_line));
    bayer_row(bgr, slot->width, bits, r, w.out);
    rc = reduce_target_store(&w.target, w.out, r, slot->height);
    if (rc < 0) return rc;
  }
  palette_build(w.target.dib, "pcx");
  reduce_target_install(slot, &w.target);
  return 0;
}

KORV_API int IMG_diffusion_color(int handle) {
  int error;
  ImageSlot *slot = open_reduction(handle, true, &error);
  if (!slot) return error;
  if (int refused = refuse_depth(slot, IMG_ERR_UNKNOWN, true)) return refused;
  Work w;
  if (alloc_work(slot, 4, 2, &w) < 0) return IMG_ERR_NO_MEMORY;
  const int width = slot->width;
  int rc = diffuse_rows(slot, &w, [&](int *current, int *next, int64_t, int) {
    diffusion_color_row(current, next, width, w.out);
  });
  if (rc < 0) return rc;
  palette_build(w.target.dib, "pcx");
  reduce_target_install(slot, &w.target);
  return 0;
}

KORV_API int IMG_mediancut_color(int handle) {
  int error;
  ImageSlot *slot = open_reduction(handle, true, &error);
  if (!slot) return error;
  if (int refused = refuse_depth(slot, IMG_ERR_DEPTH, true)) return refused;
  Work w;
  w.cache = static_cast<int *>(reduce_alloc_zeroed(COLOUR_CACHE_CELLS, sizeof(int)));
  if (!w.cache || alloc_work(slot, 8, 2, &w) < 0) return IMG_ERR_NO_MEMORY;
  std::fill(w.cache, w.cache + COLOUR_CACHE_CELLS, -1);
  PaletteEntry *palette = w.target.dib->palette;
  for (int i = 0; i < 256; ++i) {
    dither_palette_entry(i, &palette[i].blue, &palette[i].green, &palette[i].red);
    palette[i].zero = 0;
  }
  int rc = diffuse_rows(slot, &w, [&](int *current, int *, int64_t row_ints, int r) {
    diffusion_row_332(w.out, current, row_ints, r, palette, w.cache);
  });
  if (rc < 0) return rc;
  reduce_target_install(slot, &w.target);
  return 0;
}

KORV_API int IMG_popularity_color(int handle) {
  int error;
  ImageSlot *slot = reduce_slot_for(handle, &error);
  if (!slot) return error;
  if (slot->is_runs || (slot->dib->bits != 24 && slot->dib->bits != 32)) return IMG_ERR_UNKNOWN;
  Work w;
  int *bgr = static_cast<int *>(reduce_alloc_zeroed(uint64_t(slot->width) * 3, sizeof(int)));
  w.window = bgr;
  auto *counts = static_cast<uint32_t *>(reduce_alloc_zeroed(4096, sizeof(uint32_t)));
  w.cache = reinterpret_cast<int *>(counts);
  w.scratch = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(slot->bytes_per_line), 1));
  w.out = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(dib_bytes_per_line(slot->width, 8)), 1));
  if (!bgr || !counts || !w.scratch || !w.out) return IMG_ERR_NO_MEMORY;
  if (int rc = reduce_target_alloc(slot, 8, &w.target)) return rc;
  const int width = slot->width;
  for (int r = 0; r < slot->height; ++r) {
    int rc = slot_row_bgr(slot, slot->dib, w.scratch, r, bgr, 3);
    if (rc < 0) return rc;
    for (int x = 0; x < width; ++x) {
      uint32_t &n = counts[code12(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2])];
      if (n != UINT32_MAX) ++n;
    }
  }
  uint16_t codes[256];
  popularity_select(counts, codes);
  // The nearest entry depends only on a pixel's 12-bit code: map each once.
  int16_t map[4096];
  std::fill(map, map + 4096, int16_t(-1));
  for (int r = 0; r < slot->height; ++r) {
    int rc = slot_row_bgr(slot, slot->dib, w.scratch, r, bgr, 3);
    if (rc < 0) return rc;
    std::memset(w.out, 0, size_t(w.target.bytes_per_line));
    for (int x = 0; x < width; ++x) {
      const int code = code12(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
      if (map[code] < 0) map[code] = static_cast<int16_t>(popularity_nearest(code, codes));
      w.out[x] = static_cast<uint8_t>(map[code]);
    }
    rc = reduce_target_store(&w.target, w.out, r, slot->height);
    if (rc < 0) return rc;
  }
  PaletteEntry *palette = w.target.dib->palette;
  for (int k = 0; k < 256; ++k) {
    palette[k].blue = static_cast<uint8_t>((codes[k] & 15) * 16);
    palette[k].green = static_cast<uint8_t>(codes[k] & 0xF0);
    palette[k].red = static_cast<uint8_t>(((codes[k] >> 8) & 15) * 16);
    palette[k].zero = 0;
  }
  reduce_target_install(slot, &w.target);
  return 0;
}

}  // extern "C"
