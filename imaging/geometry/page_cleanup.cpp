// Clean-up of scanned pages: border bands, halftone dots and specks, punch
// holes (blobs found in the margins, or rectangles given by the caller) and
// long ruled lines of bilevel pages.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/slot.h"
#include "imaging/geometry/page_analysis.h"
#include "imaging/geometry/pixel_work.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

struct Box {
  int32_t left, top, right, bottom;  // inclusive, rows from the top
};

bool box_in(const Box &inner, const Box &outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

bool in_any(const Box &b, const std::vector<Box> &zones) {
  return std::any_of(zones.begin(), zones.end(), [&](const Box &z) { return box_in(b, z); });
}

// The value IMG_erase_rect paints for the background colour.
uint32_t erase_colour(int bits, const int c[3]) {
  return bits == 24 ? uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]) : uint32_t(c[0]);
}

// One byte a pixel, rows from the top: 1 where the pixel's bilevel value
// (white when its luminance is above 127) differs from the background's.
int foreground_map(const ImageSlot *slot, const int c[3], std::vector<uint8_t> *map) {
  const int32_t w = slot->width, h = slot->height;
  const int bits = slot->dib->bits;
  std::vector<uint8_t> row;
  try {
    map->assign(size_t(w) * size_t(h), 0);
    row.resize(size_t(slot->bytes_per_line) + 8);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  const PaletteEntry *pal = slot->dib->palette;
  auto light = [](int r, int g, int b) { return (30 * r + 59 * g + 11 * b) / 100 > 127; };
  int background;
  if (bits == 1) background = c[0] != 0;
  else if (bits == 4) background = c[0] > 7;
  else if (bits == 8) background = c[0] > 127;
  else background = c[0] + c[1] + c[2] > 382;
  for (int32_t r = 0; r < h; ++r) {
    pix_top_row(slot, r, row.data());
    uint8_t *out = map->data() + size_t(r) * size_t(w);
    for (int32_t x = 0; x < w; ++x) {
      int v;
      if (bits == 1) {
        v = (row[x >> 3] >> (7 - (x & 7))) & 1;
      } else if (bits == 4 || bits == 8) {
        const int index = bits == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4) : row[x];
        v = light(pal[index].red, pal[index].green, pal[index].blue);
      } else {
        const uint8_t *p = row.data() + size_t(x) * 3;
        v = light(p[2], p[1], p[0]);
      }
      out[x] = v != background;
    }
  }
  return 0;
}

struct Blob {
  Box box;
  int64_t pixels;
};

// Grows the 4-connected blob of the seed over map pixels of 1, marking them
// 2 (3 while they wait on the stack).
Blob grow_blob(std::vector<uint8_t> &map, int32_t w, int32_t h, int32_t sx, int32_t sy,
               std::vector<std::pair<int32_t, int32_t>> &stack) {
  Blob blob{{sx, sy, sx, sy}, 0};
  stack.clear();
  stack.push_back({sx, sy});
  map[size_t(sy) * w + sx] = 3;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    uint8_t *row = map.data() + size_t(y) * w;
    if (row[x] == 2) continue;
    int32_t a = x, b = x;
    while (a > 0 && (row[a - 1] == 1 || row[a - 1] == 3)) --a;
    while (b + 1 < w && (row[b + 1] == 1 || row[b + 1] == 3)) ++b;
    blob.box.left = std::min(blob.box.left, a);
    blob.box.right = std::max(blob.box.right, b);
    blob.box.top = std::min(blob.box.top, y);
    blob.box.bottom = std::max(blob.box.bottom, y);
    blob.pixels += b - a + 1;
    for (int32_t k = a; k <= b; ++k) row[k] = 2;
    for (int32_t k = a; k <= b; ++k) {
      for (int32_t ny : {y - 1, y + 1}) {
        if (ny < 0 || ny >= h) continue;
        uint8_t &m = map[size_t(ny) * w + k];
        if (m == 1) {
          m = 3;
          stack.push_back({k, ny});
        }
      }
    }
  }
  return blob;
}

// Paints every qualifying blob found from seeds inside the zones with the
// background colour. The number painted, or an error.
int remove_blobs(int handle, ImageSlot *slot, std::vector<Box> zones, const int c[3], int32_t lo,
                 int32_t hi, double aspect, double density) {
  const int32_t w = slot->width, h = slot->height;
  if (lo <= 0) lo = 25;
  if (hi <= 0) hi = std::max(100, int32_t(w / 8.5 * 0.5));
  std::vector<uint8_t> map;
  if (int rc = foreground_map(slot, c, &map)) return rc;
  if (zones.empty()) {
    const int32_t side = int32_t(0.2 * w), band = int32_t(0.15 * h);
    zones = {{0, 0, side, h - 1}, {w - side, 0, w - 1, h - 1}, {0, 0, w - 1, band},
             {0, h - band, w - 1, h - 1}};
  }
  std::vector<Box> hits;
  std::vector<std::pair<int32_t, int32_t>> stack;
  try {
    for (const Box &z : zones) {
      for (int32_t y = std::max(z.top, 0); y <= std::min(z.bottom, h - 1); ++y) {
        for (int32_t x = std::max(z.left, 0); x <= std::min(z.right, w - 1); ++x) {
          if (map[size_t(y) * w + x] != 1) continue;
          const Blob b = grow_blob(map, w, h, x, y, stack);
          const int64_t bw = b.box.right - b.box.left + 1, bh = b.box.bottom - b.box.top + 1;
          if (bw < lo || bw > hi || bh < lo || bh > hi) continue;
          if (double(std::min(bw, bh)) / double(std::max(bw, bh)) < aspect) continue;
          if (double(b.pixels) / double(bw * bh) < density) continue;
          if (in_any(b.box, zones)) hits.push_back(b.box);
        }
      }
    }
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  if (hits.empty()) return 0;
  const bool runs = slot->is_runs;
  if (runs) {
    if (IMG_runs_to_dib(handle) != 0 || !(slot = work_slot(handle))) return IMG_ERR_IO_FAULT;
  }
  const uint32_t colour = erase_colour(slot->dib->bits, c);
  for (const Box &b : hits)
    work_fill_rect(slot->dib, slot->bytes_per_line, b.left, b.top, b.right - b.left + 1,
                   b.bottom - b.top + 1, colour);
  if (runs) {
    if (int rc = IMG_dib_to_runs(handle)) return rc;
  }
  return int(hits.size());
}

// Checks shared by the halftone and hole-punch removal once the colour is known.
int blob_slot_check(const ImageSlot *slot) {
  if (slot->width <= 0 || slot->height <= 0) return IMG_ERR_EMPTY_RECT;
  const int bits = slot->dib->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return IMG_ERR_DEPTH;
  return 0;
}

// Deletes the black runs of a run row that end before the right edge and
// are longer than the limit (compacted in place).
int32_t drop_long_runs(int32_t *row, int32_t n, const int32_t **first, const void *context) {
  const int64_t limit = *static_cast<const int *>(context);
  int32_t m = 0;
  for (int32_t k = 0; k < n; k += 2) {
    const bool to_edge = k + 1 >= n;
    if (!to_edge && int64_t(row[k + 1]) - row[k] > limit) continue;
    row[m++] = row[k];
    if (!to_edge) row[m++] = row[k + 1];
  }
  *first = row;
  return m;
}

int remove_lines(int handle, int both, int vertical, int limit) {
  if (vertical) {
    {
      StatusBarPause pause;
      if (int rc = IMG_rotate_bitmap(handle, 9000)) return rc;
    }
    const int rc = remove_lines(handle, 1, 0, limit);
    StatusBarPause pause;
    if (int back = IMG_rotate_bitmap(handle, 27000)) return back;
    if (rc || !both) return rc;
  }
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  return rewrite_run_rows(slot, drop_long_runs, &limit);
}

}  // namespace

extern "C" KORV_API int IMGLOW_remove_border(int handle, int automatic, int c1, int c2, int c3,
                                             double fraction, int top, int bottom, int right,
                                             int left) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  int c[3] = {c1, c2, c3};
  if (!automatic && (c1 < 0 || c2 < 0 || c3 < 0)) return IMG_ERR_HANDLE;
  if (!(fraction > 0)) return 0;
  if (automatic == 1 && background_colour_find(slot, c, true, true) != 0) return IMG_ERR_UNAVAILABLE;
  const int bits = slot->dib->bits;
  uint32_t colour;
  if (bits == 1 || bits == 8 || bits == 24) colour = erase_colour(bits, c);
  else if (bits == 32) colour = 0xFF000000u | uint32_t(c[0] & 255) << 16 | uint32_t(c[1] & 255) << 8 | uint32_t(c[2] & 255);
  else return IMG_ERR_DEPTH;
  const int32_t w = slot->width, h = slot->height;
  const int32_t fh = int32_t(std::min(1.0, fraction) * h), fw = int32_t(std::min(1.0, fraction) * w);
  const struct {
    int on;
    int x, y, width, height;
  } edges[4] = {{top, 0, 0, w, fh}, {bottom, 0, h - fh, w, fh}, {left, 0, 0, fw, h},
                {right, w - fw, 0, fw, h}};
  for (const auto &e : edges) {
    if (!e.on) continue;
    if (int rc = IMG_erase_rect(handle, e.x, e.y, e.width, e.height, int(colour), 1)) return rc;
    if (!work_slot(handle)) return IMG_ERR_IO_FAULT;
  }
  return 0;
}

extern "C" KORV_API int IMGLOW_remove_halftone(int handle, int minimum, int maximum) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (maximum < minimum || minimum <= 0) return IMG_ERR_IO_FAULT;
  if (int rc = blob_slot_check(slot)) return rc;
  int c[3];
  if (int rc = background_colour_find(slot, c, false, false)) return rc;
  const std::vector<Box> page = {{0, 0, slot->width - 1, slot->height - 1}};
  return remove_blobs(handle, slot, page, c, minimum, maximum, 0, 0.75);
}

extern "C" KORV_API int IMGLOW_remove_holepunch(int handle, int automatic, int c1, int c2, int c3,
                                                int search, const int *rects, int rect_count,
                                                const int *zones, int zone_count, int minimum,
                                                int maximum) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  int c[3] = {c1, c2, c3};
  if (automatic == 1 && (c1 < 0 || c2 < 0 || c3 < 0)) return IMG_ERR_IO_FAULT;
  if (!search && (!rects || rect_count == 0)) return 0;
  if ((!search && rect_count < 0) || zone_count < 0) return IMG_ERR_IO_FAULT;
  if (!zones) zone_count = 0;
  if (minimum > 0 && maximum > 0 && maximum < minimum) return IMG_ERR_IO_FAULT;
  if (automatic == 1 && background_colour_find(slot, c, false, false) != 0) return IMG_ERR_IO_FAULT;
  if (int rc = blob_slot_check(slot)) return rc;
  std::vector<Box> zone_list;
  for (int i = 0; i < zone_count; ++i)
    zone_list.push_back({zones[4 * i], zones[4 * i + 1], zones[4 * i + 2], zones[4 * i + 3]});
  if (search) return remove_blobs(handle, slot, zone_list, c, minimum, maximum, 0.85, 0.68);
  const Box page{0, 0, slot->width - 1, slot->height - 1};
  for (const Box &z : zone_list)
    if (!box_in(z, page)) return IMG_ERR_IO_FAULT;
  std::vector<Box> hits;
  for (int i = 0; i < rect_count; ++i) {
    const Box r{rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]};
    if (r.right < r.left || r.bottom < r.top || !box_in(r, page)) return IMG_ERR_IO_FAULT;
    if (zone_list.empty() || in_any(r, zone_list)) hits.push_back(r);
  }
  const uint32_t colour = erase_colour(slot->dib->bits, c);
  int painted = 0;
  for (const Box &r : hits) {
    // The rectangle tested is the rectangle painted: edges included.
    if (int rc = IMG_erase_rect(handle, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1,
                                int(colour), 1))
      return rc;
    ++painted;
  }
  return painted;
}

extern "C" KORV_API int IMGLOW_remove_lines(int handle, int both, int vertical, int limit) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (slot->dib->bits != 1) return IMG_ERR_DEPTH;
  if (slot->is_runs) return remove_lines(handle, both, vertical, limit);
  // Packed rows are turned into run rows for the removal and back after it.
  if (int rc = IMG_dib_to_runs(handle)) return rc;
  const int rc = remove_lines(handle, both, vertical, limit);
  StatusBarPause pause;
  const int back = IMG_runs_to_dib(handle);
  return rc ? rc : back;
}
