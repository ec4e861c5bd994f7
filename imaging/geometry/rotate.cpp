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
#include "imaging/geometry/bit_kernels.h"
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

  // A pixel `Step` bytes wide: a 3-byte pixel moves as one 4-byte word,
  // whose spare byte lands on the next pixel of the destination row, written
  // next (the last pixel of a stretch and the source's last column move
  // bytewise).
  template <int Step>
  static inline void move_pixel(uint8_t *d, const uint8_t *s) {
    if (Step == 3) {
      uint32_t v;
      std::memcpy(&v, s, 4);
      std::memcpy(d, &v, 4);
    } else {
      std::memcpy(d, s, Step);
    }
  }

  // Whole-byte pixels, one tile of source rows [i0, i1) and columns [j0, j1):
  // each destination row of the tile is written left to right.
  template <int Step>
  void bytes_tile(int32_t i0, int32_t i1, int32_t j0, int32_t j1) const {
    if (Step == 3 && i1 - i0 > 1 && j1 < w) {
      const int64_t stride = sb;
      for (int32_t j = j0; j < j1; ++j) {
        uint8_t *d;
        const uint8_t *s;
        int64_t step;
        if (clockwise) {
          d = dst + int64_t(w - 1 - j) * db + int64_t(i0) * 3;
          s = src + int64_t(i0) * stride + int64_t(j) * 3;
          step = stride;
        } else {
          d = dst + int64_t(j) * db + int64_t(h - i1) * 3;
          s = src + int64_t(i1 - 1) * stride + int64_t(j) * 3;
          step = -stride;
        }
        for (int32_t n = i1 - i0 - 1; n > 0; --n, s += step, d += 3) move_pixel<3>(d, s);
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
      }
      return;
    }
    for (int32_t j = j0; j < j1; ++j) {
      if (clockwise) {
        uint8_t *d = dst + int64_t(w - 1 - j) * db + int64_t(i0) * Step;
        const uint8_t *s = src + int64_t(i0) * sb + int64_t(j) * Step;
        for (int32_t i = i0; i < i1; ++i, s += sb, d += Step)
          for (int b = 0; b < Step; ++b) d[b] = s[b];
      } else {
        uint8_t *d = dst + int64_t(j) * db + int64_t(h - i1) * Step;
        const uint8_t *s = src + int64_t(i1 - 1) * sb + int64_t(j) * Step;
        for (int32_t i = i1 - 1; i >= i0; --i, s -= sb, d += Step)
          for (int b = 0; b < Step; ++b) d[b] = s[b];
      }
    }
  }

  void nibble_tile(int32_t i0, int32_t i1, int32_t j0, int32_t j1) const {
    for (int32_t i = i0; i < i1; ++i) {
      const uint8_t *s = src + i * sb;
      for (int32_t j = j0; j < j1; ++j) {
        const int32_t r = clockwise ? w - 1 - j : j, c = clockwise ? i : h - 1 - i;
        uint8_t *d = dst + r * db;
        const unsigned v = (j & 1) ? s[j >> 1] & 15u : s[j >> 1] >> 4;
        d[c >> 1] |= uint8_t((c & 1) ? v : v << 4);
      }
    }
  }

  // 1-bit pixels: destination byte g of a row holds destination columns
  // 8g .. 8g + 7, which come from eight source rows; those rows' byte jb
  // gives eight destination rows at once through an 8 x 8 bit transpose.
  // Source rows outside the image read as 0 (the padding of the new rows).
  void bits_groups(int32_t g0, int32_t g1) const {
    const int32_t src_bytes = (w + 7) / 8;
    for (int32_t jb = 0; jb < src_bytes; ++jb) {
      for (int32_t g = g0; g < g1; ++g) {
        uint64_t x = 0;
        for (int k = 0; k < 8; ++k) {
          const int32_t i = clockwise ? 8 * g + k : h - 1 - 8 * g - k;
          x = (x << 8) | ((i >= 0 && i < h) ? src[int64_t(i) * sb + jb] : 0u);
        }
        const uint64_t t = transpose_bits_8x8(x);
        for (int k = 0; k < 8; ++k) {
          const int32_t j = 8 * jb + k;
          if (j >= w) break;
          const int32_t r = clockwise ? w - 1 - j : j;
          dst[int64_t(r) * db + g] = uint8_t(t >> (56 - 8 * k));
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
      default: return nibble_tile(i0, i1, j0, j1);
    }
  }
};

// Reports rows [i0, i1) to the status bar: 0 or the stop answer.
int report_rows(int32_t i0, int32_t i1, int32_t total) {
  for (int32_t i = i0; i < i1; ++i) {
    const int answer = statusbar_report(total);
    if (answer < 0) return answer;
  }
  return 0;
}

int quarter_packed(ImageSlot *slot, bool clockwise) {
  const int32_t w = slot->width, h = slot->height, bits = slot->dib->bits;
  // 1-bit rows are written whole by the transposes and 4-bit nibbles are
  // ORed into zeros; deeper rows get their padding cleared below.
  BitmapHeaderBlock *fresh =
      pix_new_packed(slot->dib, dib_palette_bytes(bits), h, w, bits, bits == 4 ? 0 : -1);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  const int64_t db = dib_bytes_per_line(h, bits);
  const QuarterTurn turn{dib_pixels(slot->dib), dib_pixels(fresh), slot->bytes_per_line, db,
                         w, h, clockwise};
  if (bits == 1) {
    // Groups of eight destination columns; bytes past the last group are
    // padding.
    const int32_t groups = (h + 7) / 8;
    for (int64_t r = 0; r < w; ++r)
      std::memset(turn.dst + r * db + groups, 0, size_t(db - groups));
    constexpr int32_t kGroups = 8;
    for (int32_t g0 = 0; g0 < groups; g0 += kGroups) {
      const int32_t g1 = std::min(groups, g0 + kGroups);
      const int answer = report_rows(8 * g0, std::min(h, 8 * g1), h);
      if (answer < 0) {
        mem_free_image(fresh);
        return answer;
      }
      turn.bits_groups(g0, g1);
    }
    pix_install_packed(slot, fresh);
    return 0;
  }
  if (bits != 4) {
    const int64_t used = int64_t(h) * (bits / 8);
    for (int64_t r = 0; r < w; ++r) std::memset(turn.dst + r * db + used, 0, size_t(db - used));
  }
  const int32_t tile = bits >= 8 ? 64 : kTile;
  for (int32_t i0 = 0; i0 < h; i0 += tile) {
    const int32_t i1 = std::min(h, i0 + tile);
    const int answer = report_rows(i0, i1, h);
    if (answer < 0) {
      mem_free_image(fresh);
      return answer;
    }
    for (int32_t j0 = 0; j0 < w; j0 += tile) turn.tile(bits, i0, i1, j0, std::min(w, j0 + tile));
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

extern "C" KORV_API int IMG_rotate_bitmap(int handle, int angle) {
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
