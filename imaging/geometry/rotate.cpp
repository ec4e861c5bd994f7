// IMG_rotate_bitmap: quarter turns by transposition, the half turn by the two
// mirrors at once, other angles through rotate_arbitrary.
#include "imaging/geometry/rotate.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "imaging/geometry/flip.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

constexpr int32_t kFullTurn = 36000;
constexpr int32_t kTile = 32;

// Quarter turn of packed rows. With rows in memory order (row 0 at the
// bottom), source pixel (row i, column j) lands at
//   clockwise:          row W-1-j, column i
//   counter-clockwise:  row j,     column H-1-i
struct QuarterTurn {
  const uint8_t *src;
  uint8_t *dst;
  int64_t sb, db;
  int32_t w, h;
  bool clockwise;

  void place(int32_t i, int32_t j, int32_t *row, int32_t *col) const {
    if (clockwise) {
      *row = w - 1 - j;
      *col = i;
    } else {
      *row = j;
      *col = h - 1 - i;
    }
  }

  template <int Step>
  void bytes_tile(int32_t i0, int32_t i1, int32_t j0, int32_t j1) const {
    for (int32_t i = i0; i < i1; ++i) {
      const uint8_t *s = src + i * sb;
      for (int32_t j = j0; j < j1; ++j) {
        int32_t r, c;
        place(i, j, &r, &c);
        std::memcpy(dst + r * db + int64_t(c) * Step, s + int64_t(j) * Step, Step);
      }
    }
  }

  void small_tile(int bits, int32_t i0, int32_t i1, int32_t j0, int32_t j1) const {
    for (int32_t i = i0; i < i1; ++i) {
      const uint8_t *s = src + i * sb;
      for (int32_t j = j0; j < j1; ++j) {
        int32_t r, c;
        place(i, j, &r, &c);
        uint8_t *d = dst + r * db;
        if (bits == 1) {
          if ((s[j >> 3] >> (7 - (j & 7))) & 1) d[c >> 3] |= uint8_t(0x80u >> (c & 7));
        } else {
          const unsigned v = (j & 1) ? s[j >> 1] & 15u : s[j >> 1] >> 4;
          d[c >> 1] |= uint8_t((c & 1) ? v : v << 4);
        }
      }
    }
  }

  void tile(int bits, int32_t i0, int32_t i1, int32_t j0, int32_t j1) const {
    switch (bits) {
      case 8: return bytes_tile<1>(i0, i1, j0, j1);
      case 16: return bytes_tile<2>(i0, i1, j0, j1);
      case 24: return bytes_tile<3>(i0, i1, j0, j1);
      case 32: return bytes_tile<4>(i0, i1, j0, j1);
      default: return small_tile(bits, i0, i1, j0, j1);
    }
  }
};

int quarter_packed(ImageSlot *slot, bool clockwise) {
  const int32_t w = slot->width, h = slot->height, bits = slot->dib->bits;
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, dib_palette_bytes(bits), h, w, bits, 0);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  const QuarterTurn turn{dib_pixels(slot->dib), dib_pixels(fresh), slot->bytes_per_line,
                         dib_bytes_per_line(h, bits), w, h, clockwise};
  for (int32_t i0 = 0; i0 < h; i0 += kTile) {
    const int32_t i1 = std::min(h, i0 + kTile);
    for (int32_t i = i0; i < i1; ++i) {
      const int answer = statusbar_report(h);
      if (answer < 0) {
        mem_free_image(fresh);
        return answer;
      }
    }
    for (int32_t j0 = 0; j0 < w; j0 += kTile) turn.tile(bits, i0, i1, j0, std::min(w, j0 + kTile));
  }
  pix_install_packed(slot, fresh);
  return 0;
}

// Run rows: each run row paints its black runs into one column of a packed
// raster (row p of the raster is source column p), whose rows then become
// the new run rows.
int quarter_runs(ImageSlot *slot, bool clockwise) {
  const int32_t w = slot->width, h = slot->height;
  const int64_t stride = dib_bytes_per_line(h, 1);
  size_t raster_bytes;
  if (!mem_size_product(uint64_t(stride), uint64_t(w), 0, &raster_bytes)) return IMG_ERR_NO_MEMORY;
  auto *raster = static_cast<uint8_t *>(mem_alloc(raster_bytes));
  auto *bounds = static_cast<int32_t *>(mem_alloc((size_t(w) + 2) * 4));
  RunBlockBuilder builder;
  int rc = 0;
  const int64_t used = slot->run_offsets[h] > 0 ? slot->run_offsets[h] : 0;
  if (!raster || !bounds || !builder.begin(slot->dib, h, w, used + 24 * int64_t(w)))
    rc = IMG_ERR_NO_MEMORY;
  if (rc == 0) std::memset(raster, 0xFF, raster_bytes);
  for (int32_t i = 0; rc == 0 && i < h; ++i) {
    rc = std::min(statusbar_report(h), 0);
    if (rc < 0) break;
    const int32_t n = pix_run_row_bounds(slot, i, bounds);
    bounds[n] = bounds[n + 1] = w;
    runs_to_column_down(bounds, w, raster, clockwise ? h - 1 - i : i, stride);
  }
  for (int32_t t = 0; rc == 0 && t < w; ++t)
    if (!builder.add_packed(raster + int64_t(clockwise ? t : w - 1 - t) * stride))
      rc = IMG_ERR_NO_MEMORY;
  mem_free(raster);
  mem_free(bounds);
  if (rc == 0) builder.install(slot);
  return rc;
}

int rotate_quarter(ImageSlot *slot, bool clockwise) {
  const int32_t old_w = slot->width, old_h = slot->height;
  const int rc = slot->is_runs ? quarter_runs(slot, clockwise) : quarter_packed(slot, clockwise);
  if (rc < 0) return rc;
  BitmapHeaderBlock *dib = slot->dib;
  std::swap(dib->x_resolution, dib->y_resolution);
  std::swap(slot->display_width, slot->display_height);
  // The crop rectangle turns with the picture.
  const int32_t cx = slot->crop_x, cy = slot->crop_y, cw = slot->crop_width,
                ch = slot->crop_height;
  slot->crop_width = ch;
  slot->crop_height = cw;
  if (clockwise) {
    slot->crop_x = old_h - ch - cy;
    slot->crop_y = cx;
  } else {
    slot->crop_x = cy;
    slot->crop_y = old_w - cw - cx;
  }
  return 0;
}

}  // namespace

int IMG_rotate_bitmap(int handle, int angle) {
  angle %= kFullTurn;
  if (angle < 0) angle += kFullTurn;
  if (angle == 0) return 0;
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  switch (angle) {
    case 9000: return rotate_quarter(slot, true);
    case 27000: return rotate_quarter(slot, false);
    case 18000: return flip_slot(slot, true, true);
    default: return rotate_slot_any(slot, angle);
  }
}
