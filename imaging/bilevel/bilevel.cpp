// Conversion to bilevel images: ordered dither, clustered-dot halftone,
// Stucki error diffusion and plain or automatic thresholds. The result is a
// 1-bit image held as run rows (set bit = white).
#include "imaging/bilevel/bilevel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "imaging/color/dither.h"
#include "imaging/color/reduce_frame.h"

namespace {

const uint8_t kHalftone[8][8] = {
    {136, 192, 160, 128, 116, 60, 92, 124}, {168, 232, 224, 212, 84, 20, 28, 40},
    {200, 248, 244, 180, 52, 4, 8, 72},     {152, 184, 216, 148, 100, 68, 36, 104},
    {112, 56, 88, 120, 140, 196, 164, 132}, {80, 16, 24, 44, 172, 236, 228, 208},
    {48, 0, 12, 76, 204, 252, 240, 176},    {96, 64, 32, 108, 156, 188, 220, 144},
};

// Buffers of one conversion, released on every way out.
struct MonoWork {
  uint8_t *scratch = nullptr;
  int *levels = nullptr;  // one int per pixel, or the three Stucki rows
  uint8_t *out = nullptr;
  uint8_t *packed = nullptr;  // the temporary packed rows, bottom-up
  BitmapHeaderBlock *runs = nullptr;
  int32_t *offsets = nullptr;
  int64_t runs_size = 0;
  int32_t bpl = 0;
  ~MonoWork() {
    mem_free(scratch);
    mem_free(levels);
    mem_free(out);
    mem_free(packed);
    mem_free_image(runs);
    mem_free_image(offsets);
  }
};

constexpr int kStuckiMargin = 2;
constexpr int64_t kRunBlockSpare = 8192;

inline int64_t stucki_row_ints(int32_t width) { return int64_t(width) + 2 * kStuckiMargin; }

// Every buffer, the run block and its row table before the slot is touched.
int alloc_mono(const ImageSlot *slot, int64_t level_ints, MonoWork *w) {
  const int32_t width = slot->width, height = slot->height;
  w->bpl = dib_bytes_per_line(width, 1);
  w->scratch = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(slot->bytes_per_line), 1));
  w->levels = static_cast<int *>(reduce_alloc_zeroed(uint64_t(level_ints), sizeof(int)));
  w->out = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(w->bpl), 1));
  w->packed = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(w->bpl), uint64_t(height)));
  if (!w->scratch || !w->levels || !w->out || !w->packed) return IMG_ERR_NO_MEMORY;

  const int64_t entries = std::max<int64_t>(std::max(width, height) * int64_t(3) / 2, height + 1);
  w->offsets = static_cast<int32_t *>(reduce_alloc_zeroed(uint64_t(entries), 4));
  const int64_t packed_total = int64_t(w->bpl) * height + RUN_AREA_OFFSET;
  w->runs_size = width > 9999 ? packed_total / 50 : packed_total / 8;
  size_t bytes;
  if (!w->offsets ||
      !mem_size_product(uint64_t(w->runs_size), 1, RUN_AREA_OFFSET + kRunBlockSpare, &bytes))
    return IMG_ERR_NO_MEMORY;
  w->runs = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!w->runs) return IMG_ERR_NO_MEMORY;
  std::memset(w->runs, 0, RUN_AREA_OFFSET);
  std::memcpy(w->runs, slot->dib, IMG_HEADER_BYTES);
  w->runs->bits = 1;
  w->runs->compression = IMG_COMPRESSION_RUNS;
  w->runs->image_size = static_cast<uint32_t>(int64_t(w->bpl) * height);
  w->runs->palette[1] = PaletteEntry{255, 255, 255, 0};
  return 0;
}

// Turns the temporary packed rows into run rows in the new block, the top row
// of the picture first, then installs the block. A failure leaves the slot
// as it was.
int install_runs(ImageSlot *slot, MonoWork *w) {
  ImageSlot staging;
  std::memset(static_cast<void *>(&staging), 0, sizeof staging);
  staging.width = slot->width;
  staging.height = slot->height;
  staging.bytes_per_line = w->bpl;
  staging.dib = w->runs;
  staging.dib_size = w->runs_size;
  staging.run_offsets = w->offsets;
  staging.is_runs = 1;
  w->runs = nullptr;  // the staging record owns the block while it may grow
  for (int32_t r = 0; r < slot->height; ++r) {
    const uint8_t *row = w->packed + int64_t(slot->height - 1 - r) * w->bpl;
    int rc = slot_store_row_runs(row, &staging, r, slot->width);
    if (rc < 0) {
      w->runs = staging.dib;
      return rc;
    }
  }
  mem_free_image(slot->dib);
  if (slot->is_runs) mem_free_image(slot->run_offsets);
  slot->dib = staging.dib;
  slot->dib_size = staging.dib_size;
  slot->run_offsets = w->offsets;
  slot->is_runs = 1;
  slot->bytes_per_line = w->bpl;
  w->offsets = nullptr;
  return 0;
}

// Sets the bit of every white pixel of `out` and stores it as storage row r.
template <typename WhiteFn>
int store_mono_row(MonoWork *w, int32_t width, int32_t r, int32_t height, WhiteFn white) {
  std::memset(w->out, 0, size_t(w->bpl));
  for (int x = 0; x < width; ++x)
    if (white(x)) w->out[x >> 3] = static_cast<uint8_t>(w->out[x >> 3] | (0x80 >> (x & 7)));
  return row_store_progress(w->out, w->packed, r, w->bpl, height);
}

// Slot checks of every conversion: the slot, or null with *error.
ImageSlot *open_mono(int handle, bool drop_window_level, int *error) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) {
    *error = IMG_ERR_HANDLE;
    return nullptr;
  }
  if (drop_window_level) slot_drop_window_level(slot);
  slot = reduce_slot_for(handle, error);
  if (!slot) return nullptr;
  if (slot->is_runs || slot->dib->bits == 1) {
    *error = IMG_ERR_UNKNOWN;
    return nullptr;
  }
  return slot;
}

// A conversion whose pixel rule depends only on luminance, column and row.
template <typename RuleFn>
int convert_by_rule(int handle, bool drop_window_level, RuleFn rule) {
  int error;
  ImageSlot *slot = open_mono(handle, drop_window_level, &error);
  if (!slot) return error;
  MonoWork w;
  if (int rc = alloc_mono(slot, slot->width, &w)) return rc;
  for (int32_t r = 0; r < slot->height; ++r) {
    int rc = luminance_load_row(slot, w.levels, w.scratch, slot->dib, r);
    if (rc < 0) return rc;
    const int *v = w.levels;
    rc = store_mono_row(&w, slot->width, r, slot->height, [&](int x) { return rule(v[x], x, r); });
    if (rc < 0) return rc;
  }
  return install_runs(slot, &w);
}

// Map of the automatic threshold: the share of pixels at or below each
// luminance, scaled to 255.
int auto_threshold_map(ImageSlot *slot, MonoWork *w, int map[256]) {
  std::vector<uint32_t> counts(256, 0);
  for (int32_t r = 0; r < slot->height; ++r) {
    int rc = luminance_load_row(slot, w->levels, w->scratch, slot->dib, r);
    if (rc < 0) return rc;
    for (int x = 0; x < slot->width; ++x) ++counts[size_t(w->levels[x])];
  }
  const double pixels = double(slot->width) * double(slot->height);
  double sum = 0;
  for (int v = 0; v < 256; ++v) {
    sum += counts[size_t(v)] / pixels;
    map[v] = static_cast<int>(sum * 255);
  }
  return 0;
}

// One Stucki row over the three window rows, in the direction `dir`.
void stucki_row(int *rows[3], int32_t width, int dir, uint8_t *out) {
  std::memset(out, 0, size_t(dib_bytes_per_line(width, 1)));
  int *cur = rows[0] + kStuckiMargin, *next = rows[1] + kStuckiMargin,
      *after = rows[2] + kStuckiMargin;
  for (int32_t i = 0; i < width; ++i) {
    const int x = dir > 0 ? i : width - 1 - i;
    // The clamped value decides and gives the error: an overshoot past
    // black or white is not spread further.
    const int v = cur[x] < 0 ? 0 : (cur[x] > 255 ? 255 : cur[x]);
    int e = v;
    if (v >= 128) {
      out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
      e = v - 255;
    }
    const int a1 = x + dir, a2 = x + 2 * dir, b1 = x - dir, b2 = x - 2 * dir;
    cur[a1] += 8 * e / 42;
    cur[a2] += 4 * e / 42;
    next[b2] += e / 21;
    next[b1] += 4 * e / 42;
    next[x] += 8 * e / 42;
    next[a1] += 4 * e / 42;
    next[a2] += e / 21;
    after[b2] += e / 42;
    after[b1] += e / 21;
    after[x] += 4 * e / 42;
    after[a1] += e / 21;
    after[a2] += e / 42;
  }
}

}  // namespace

int halftone_threshold(int x, int r) { return kHalftone[x & 7][r & 7]; }

int luminance_load_row(const ImageSlot *slot, int *out, uint8_t *scratch,
                       const BitmapHeaderBlock *header, int r) {
  if (!slot || !out) return IMG_ERR_BAD_DATA;
  if (r >= slot->height) return 0;
  return slot_row_pixels(slot, header, scratch, r, [out](int x, int b, int g, int red) {
    out[x] = (59 * g + 11 * b + 30 * red) / 100;
  });
}

extern "C" {

KORV_API int IMG_bayer_mono(int handle) {
  return convert_by_rule(handle, true,
                         [](int v, int x, int r) { return v > ordered_threshold(x, r); });
}

KORV_API int IMG_halftone_mono(int handle) {
  return convert_by_rule(handle, true,
                         [](int v, int x, int r) { return v > halftone_threshold(x, r); });
}

KORV_API int IMG_thresh_mono(int handle, int threshold) {
  if (threshold != -1)
    return convert_by_rule(handle, false, [threshold](int v, int, int) { return v > threshold; });
  int error;
  ImageSlot *slot = open_mono(handle, false, &error);
  if (!slot) return error;
  MonoWork w;
  if (int rc = alloc_mono(slot, slot->width, &w)) return rc;
  int map[256];
  if (int rc = auto_threshold_map(slot, &w, map)) return rc;
  for (int32_t r = 0; r < slot->height; ++r) {
    int rc = luminance_load_row(slot, w.levels, w.scratch, slot->dib, r);
    if (rc < 0) return rc;
    const int *v = w.levels;
    rc = store_mono_row(&w, slot->width, r, slot->height, [&](int x) { return map[v[x]] > 40; });
    if (rc < 0) return rc;
  }
  return install_runs(slot, &w);
}

KORV_API int IMG_diffusion_mono(int handle) {
  int error;
  ImageSlot *slot = open_mono(handle, true, &error);
  if (!slot) return error;
  MonoWork w;
  const int64_t row_ints = stucki_row_ints(slot->width);
  if (int rc = alloc_mono(slot, row_ints * 3, &w)) return rc;
  int *rows[3] = {w.levels, w.levels + row_ints, w.levels + 2 * row_ints};
  for (int k = 0; k < 3; ++k) {
    int rc = luminance_load_row(slot, rows[k] + kStuckiMargin, w.scratch, slot->dib, k);
    if (rc < 0) return rc;
  }
  for (int32_t r = 0; r < slot->height; ++r) {
    stucki_row(rows, slot->width, (r & 1) ? -1 : 1, w.out);
    int rc = row_store_progress(w.out, w.packed, r, w.bpl, slot->height);
    if (rc < 0) return rc;
    std::rotate(rows, rows + 1, rows + 3);
    rc = luminance_load_row(slot, rows[2] + kStuckiMargin, w.scratch, slot->dib, r + 3);
    if (rc < 0) return rc;
  }
  return install_runs(slot, &w);
}

}  // extern "C"
