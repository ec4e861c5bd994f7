// Page analysis: background colour, blank-page share, automatic inversion,
// colour detection and single-pixel reads.
#include "imaging/geometry/page_analysis.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/paint.h"
#include "imaging/geometry/pixel_work.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

// The rows the estimate reads, from the top.
std::vector<int32_t> rows_to_read(int32_t h, bool sample) {
  std::vector<int32_t> rows;
  if (!sample) {
    for (int32_t r = 0; r < h; ++r) rows.push_back(r);
    return rows;
  }
  for (int64_t p : {5, 7, 9}) rows.push_back(int32_t(int64_t(h) * p / 100));
  for (int64_t p : {5, 7, 9}) rows.push_back(int32_t(h - int64_t(h) * p / 100));
  for (int32_t &r : rows) r = std::clamp(r, 0, h - 1);
  return rows;
}

int bit_at(const uint8_t *row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
int nibble_at(const uint8_t *row, int32_t x) { return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4; }

// Fullest bin of a histogram, the lowest winning ties.
template <typename Count>
int32_t fullest(const std::vector<Count> &bins) {
  return int32_t(std::max_element(bins.begin(), bins.end()) - bins.begin());
}

int estimate_24(const ImageSlot *slot, const std::vector<int32_t> &rows, uint8_t *row, int c[3],
                bool coarse) {
  const int32_t w = slot->width;
  if (!coarse) {
    std::vector<uint32_t> bins;
    try {
      bins.assign(size_t(1) << 24, 0);
    } catch (...) {
      return IMG_ERR_NO_MEMORY;
    }
    for (int32_t r : rows) {
      pix_top_row(slot, r, row);
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t *p = row + size_t(x) * 3;
        ++bins[size_t(p[2]) << 16 | size_t(p[1]) << 8 | p[0]];
      }
    }
    const int32_t v = fullest(bins);
    c[0] = v >> 16, c[1] = (v >> 8) & 255, c[2] = v & 255;
    return 0;
  }
  std::vector<uint32_t> cells(4096, 0), fine(4096, 0);
  auto cell = [](const uint8_t *p, int shift) {
    return ((p[2] >> shift) & 15) << 8 | ((p[1] >> shift) & 15) << 4 | ((p[0] >> shift) & 15);
  };
  for (int32_t r : rows) {
    pix_top_row(slot, r, row);
    for (int32_t x = 0; x < w; ++x) ++cells[size_t(cell(row + size_t(x) * 3, 4))];
  }
  const int32_t high = fullest(cells);
  for (int32_t r : rows) {
    pix_top_row(slot, r, row);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t *p = row + size_t(x) * 3;
      if (cell(p, 4) == high) ++fine[size_t(cell(p, 0))];
    }
  }
  const int32_t low = fullest(fine);
  for (int n = 0; n < 3; ++n) c[n] = ((high >> (8 - 4 * n)) & 15) * 16 + ((low >> (8 - 4 * n)) & 15);
  return 0;
}

// Number of pixels of a row that differ from the background by more than
// the tolerance.
int64_t differing(const ImageSlot *slot, const uint8_t *row, const int c[3], int tolerance) {
  const int32_t w = slot->width;
  int64_t n = 0;
  for (int32_t x = 0; x < w; ++x) {
    switch (slot->dib->bits) {
      case 1: n += bit_at(row, x) != (c[0] != 0); break;
      case 4: n += std::abs(nibble_at(row, x) - c[0]) > tolerance; break;
      case 8: n += std::abs(row[x] - c[0]) > tolerance; break;
      default: {
        const uint8_t *p = row + size_t(x) * 3;
        n += std::abs(p[2] - c[0]) > tolerance || std::abs(p[1] - c[1]) > tolerance ||
             std::abs(p[0] - c[2]) > tolerance;
      }
    }
  }
  return n;
}

bool analysable(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

}  // namespace

int background_colour_estimate(const ImageSlot *slot, int c[3], bool sample, bool coarse) {
  c[0] = c[1] = c[2] = -1;
  const int bits = slot->dib->bits;
  if (!analysable(bits)) return IMG_ERR_DEPTH;
  const int32_t w = slot->width;
  std::vector<uint8_t> row;
  std::vector<int32_t> rows;
  try {
    row.resize(size_t(slot->bytes_per_line) + 8);
    rows = rows_to_read(slot->height, sample);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  if (bits == 24) return estimate_24(slot, rows, row.data(), c, coarse);
  std::vector<int64_t> bins(bits == 8 ? 256 : 16, 0);
  for (int32_t r : rows) {
    pix_top_row(slot, r, row.data());
    for (int32_t x = 0; x < w; ++x)
      ++bins[size_t(bits == 1 ? bit_at(row.data(), x) : bits == 4 ? nibble_at(row.data(), x) : row[x])];
  }
  c[0] = bits == 1 ? (bins[1] >= bins[0] ? 1 : 0) : fullest(bins);
  c[1] = c[2] = 0;
  return 0;
}

int background_colour_find(const ImageSlot *slot, int c[3], bool sample, bool coarse) {
  int rc = background_colour_estimate(slot, c, sample, coarse);
  if (rc == IMG_ERR_NO_MEMORY) rc = background_colour_estimate(slot, c, true, coarse);
  if (rc == IMG_ERR_NO_MEMORY && slot->dib->bits == 24 && !coarse) {
    rc = background_colour_estimate(slot, c, sample, true);
    if (rc == IMG_ERR_NO_MEMORY) rc = background_colour_estimate(slot, c, true, true);
  }
  return rc;
}

extern "C" KORV_API double IMGLOW_detect_blank_page(int handle, int automatic, int c1, int c2, int c3,
                                                     int tolerance, int sample, int coarse) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  int c[3] = {c1, c2, c3};
  if ((automatic & 0xFF) && background_colour_find(slot, c, sample != 0, coarse != 0) != 0)
    return IMG_ERR_UNAVAILABLE;
  if (c[0] < 0 || c[1] < 0 || c[2] < 0) return IMG_ERR_HANDLE;
  if (slot->dib->planes != 1) return IMG_ERR_UNKNOWN;
  if (!analysable(slot->dib->bits)) return IMG_ERR_DEPTH;
  const int32_t w = slot->width, h = slot->height;
  std::vector<uint8_t> row;
  try {
    row.resize(size_t(slot->bytes_per_line) + 8);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  int64_t n = 0;
  for (int32_t r = 0; r < h; ++r) {
    pix_top_row(slot, r, row.data());
    n += differing(slot, row.data(), c, tolerance);
  }
  return double(n) / w * 100 / h;
}

extern "C" KORV_API int IMGLOW_auto_invert(int handle, int automatic, int c1, int c2, int tolerance,
                                           double threshold) {
  if (!work_slot(handle) || automatic < 0 || c1 < 0 || c2 < 0) return IMG_ERR_HANDLE;
  const double p = IMGLOW_detect_blank_page(handle, automatic, c1, c2, 0, tolerance, 1, 1);
  if (p > (threshold < 0 ? 75.0 : threshold)) {
    const int rc = IMG_invert_bitmap(handle);
    return rc < 0 ? rc : 1;
  }
  return 0;
}

extern "C" KORV_API int IMGLOW_detect_color(int handle) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  const int bits = slot->dib->bits;
  if (bits == 1) return 1;
  if (bits != 24 && bits != 32) return bits <= 8 && slot_is_color(slot) ? 24 : 8;
  std::vector<uint8_t> row;
  try {
    row.resize(size_t(slot->bytes_per_line) + 8);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  const int step = bits / 8;
  int answer = 1;
  for (int32_t r = 0; r < slot->height; ++r) {
    pix_top_row(slot, r, row.data());
    for (int32_t x = 0; x < slot->width; ++x) {
      const uint8_t *p = row.data() + size_t(x) * step;
      if (p[0] != p[1] || p[1] != p[2]) return 24;
      if (p[0] > 10 && p[0] < 245) answer = 8;
    }
  }
  return answer;
}

extern "C" KORV_API int IMGLOW_read_pixel(int handle, int x, int y) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (x < 0 || y < 0 || x >= slot->width || y >= slot->height) return IMG_ERR_EMPTY_RECT;
  const int bits = slot->dib->bits;
  if (bits == 1 && slot->is_runs) return IMG_ERR_UNKNOWN;
  const uint8_t *row =
      dib_pixels(slot->dib) + size_t(slot->height - y - 1) * size_t(slot->bytes_per_line);
  switch (bits) {
    case 1: return bit_at(row, x);
    case 4: return nibble_at(row, x);
    case 8: return row[x];
    case 16: return row[2 * x] | row[2 * x + 1] << 8;
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    case 32: {
      const uint8_t *p = row + size_t(x) * 4;
      return int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    default: return 0;
  }
}
