// Rectangle fill (inside or around a rectangle) and the colour effects of
// 24-bit photographs: sepia with a cream frame, and red-eye removal.
#include <algorithm>
#include <vector>

#include "core/slot.h"
#include "imaging/geometry/pixel_work.h"

namespace {

// The part of [start, start + length) inside [0, limit): *from and *to.
void clip_span(int64_t start, int64_t length, int32_t limit, int32_t *from, int32_t *to) {
  *from = int32_t(std::clamp<int64_t>(start, 0, limit));
  *to = int32_t(std::clamp<int64_t>(start + std::max<int64_t>(length, 0), *from, limit));
}

void erase_packed(ImageSlot *slot, int x, int y, int width, int height, uint32_t colour, int mode) {
  const int32_t w = slot->width, h = slot->height;
  int32_t x0, x1, y0, y1;
  clip_span(x, width, w, &x0, &x1);
  clip_span(y, height, h, &y0, &y1);
  BitmapHeaderBlock *dib = slot->dib;
  const int32_t line = slot->bytes_per_line;
  if (mode == 1) {
    work_fill_rect(dib, line, x0, y0, x1 - x0, y1 - y0, colour);
    return;
  }
  work_fill_rect(dib, line, 0, 0, w, y0, colour);
  work_fill_rect(dib, line, 0, y1, w, h - y1, colour);
  work_fill_rect(dib, line, 0, y0, x0, y1 - y0, colour);
  work_fill_rect(dib, line, x1, y0, w - x1, y1 - y0, colour);
}

bool is_24(const ImageSlot *slot) { return slot->dib->bits == 24 && !slot->is_runs; }

uint8_t *pixel_at(ImageSlot *slot, int32_t x, int32_t memory_row) {
  return dib_pixels(slot->dib) + size_t(memory_row) * size_t(slot->bytes_per_line) + size_t(x) * 3;
}

// A red-eye cluster: box edges (columns and memory rows) and pixel count.
struct Cluster {
  int32_t top, bottom, left, right;
  int64_t count;
};

bool inside(const Cluster &c, int32_t x, int32_t y) {
  return x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
}

bool overlaps(const Cluster &a, const Cluster &b) {
  auto corner_in = [](const Cluster &p, const Cluster &q) {
    return inside(q, p.left, p.top) || inside(q, p.right, p.top) || inside(q, p.left, p.bottom) ||
           inside(q, p.right, p.bottom);
  };
  return corner_in(a, b) || corner_in(b, a);
}

bool is_red(const uint8_t *p) { return p[0] + p[1] < p[2] && p[2] > 128; }

}  // namespace

extern "C" KORV_API int IMG_erase_rect(int handle, int x, int y, int width, int height, int colour,
                                       int mode) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (slot->is_runs) {
    if (int rc = IMG_runs_to_dib(handle)) return rc;
    if (!(slot = work_slot(handle))) return IMG_ERR_HANDLE;
  }
  erase_packed(slot, x, y, width, height, uint32_t(colour), mode);
  return slot->dib->bits == 1 ? IMG_dib_to_runs(handle) : 0;
}

extern "C" KORV_API int IMG_antique_effect(int handle) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (!is_24(slot)) return IMG_ERR_DEPTH;
  for (int32_t i = 0; i < slot->height; ++i) {
    for (int32_t x = 0; x < slot->width; ++x) {
      uint8_t *p = pixel_at(slot, x, i);
      const int y = (75 * p[1] + 38 * p[2] + 14 * p[0]) >> 7;
      p[2] = uint8_t(y);
      p[1] = uint8_t(y * 134 / 170);
      p[0] = uint8_t(y * 94 / 170);
    }
  }
  const int f = int(slot->width * 0.02);
  return IMG_erase_rect(handle, f, f, slot->width - 2 * f, slot->height - 2 * f, 0xB7DCFA, 0);
}

extern "C" KORV_API int IMG_remove_red_eye(int handle, int x, int y, int width, int height) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (!is_24(slot)) return IMG_ERR_DEPTH;
  const int32_t w = slot->width, h = slot->height;
  int32_t x0 = 0, x1 = w, y0 = 0, y1 = h;
  if (x != -1 && y != -1 && width != -1 && height != -1) {
    clip_span(x, width, w, &x0, &x1);
    clip_span(y, height, h, &y0, &y1);
  }
  std::vector<Cluster> clusters;
  std::vector<size_t> open;  // clusters that can still take pixels of this row
  try {
    for (int32_t i = y0; i < y1; ++i) {
      // A box whose bottom is above row i never grows again.
      open.erase(std::remove_if(open.begin(), open.end(),
                                [&](size_t n) { return clusters[n].bottom < i; }),
                 open.end());
      for (int32_t j = x0; j < x1; ++j) {
        if (!is_red(pixel_at(slot, j, i))) continue;
        auto hit = std::find_if(open.begin(), open.end(),
                                [&](size_t n) { return inside(clusters[n], j, i); });
        if (hit == open.end()) {
          clusters.push_back({i > 0 ? i - 1 : i, i + 1, j - 1, j + 1, 1});
          open.push_back(clusters.size() - 1);
          continue;
        }
        Cluster &c = clusters[*hit];
        ++c.count;
        if (j == c.left && j > 0) --c.left;
        if (j == c.right && j < w) ++c.right;
        if (i == c.top && i > 0) --c.top;
        if (i == c.bottom && i < h) ++c.bottom;
      }
    }
    // Each record gains the counts of the records it overlaps; only boxes
    // that meet across their columns are compared (sorted by left edge).
    std::vector<int64_t> total(clusters.size());
    std::vector<size_t> by_left(clusters.size());
    for (size_t a = 0; a < clusters.size(); ++a) total[a] = clusters[a].count, by_left[a] = a;
    std::sort(by_left.begin(), by_left.end(),
              [&](size_t a, size_t b) { return clusters[a].left < clusters[b].left; });
    for (size_t u = 0; u < by_left.size(); ++u) {
      const Cluster &a = clusters[by_left[u]];
      for (size_t v = u + 1; v < by_left.size() && clusters[by_left[v]].left <= a.right; ++v) {
        const Cluster &b = clusters[by_left[v]];
        if (b.top > a.bottom || b.bottom < a.top || !overlaps(a, b)) continue;
        total[by_left[u]] += b.count;
        total[by_left[v]] += a.count;
      }
    }
    const int64_t limit = int64_t(w) * h / 800;
    for (size_t a = 0; a < clusters.size(); ++a) {
      if (total[a] <= 3 || total[a] >= limit) continue;
      const Cluster &c = clusters[a];
      // The box is clipped to the image.
      for (int32_t i = std::max(c.top, 0); i < std::min(c.bottom, h); ++i) {
        for (int32_t j = std::max(c.left, 0); j < std::min(c.right, w); ++j) {
          uint8_t *p = pixel_at(slot, j, i);
          if (p[0] + p[1] < 2 * p[2]) p[2] = std::min(p[0], p[1]);
        }
      }
    }
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  return 0;
}
