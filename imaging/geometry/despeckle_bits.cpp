// Speck removal and growth of 1-bit pages: each output row is judged from
// the black runs of three source rows, and the result is installed when the
// last row is done (a stop leaves the page as it was).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

struct Run {
  int32_t start, end;  // black from start up to end (exclusive)
};

// Black runs of top row r (white = set bit); run rows are read in place.
void black_runs(const ImageSlot *slot, int32_t r, uint8_t *packed, std::vector<Run> *runs) {
  runs->clear();
  if (r < 0 || r >= slot->height) return;
  const int32_t w = slot->width;
  if (slot->is_runs) {
    const int32_t *pos = nullptr;
    const int32_t n = pix_run_row_view(slot, r, &pos);
    if (pos) {
      for (int32_t k = 0; k < n; k += 2) runs->push_back({pos[k], k + 1 < n ? pos[k + 1] : w});
      return;
    }
  }
  if (pix_top_row(slot, r, packed) != 0) return;
  int32_t x = 0;
  while (x < w) {
    while (x < w && (packed[x >> 3] & (0x80 >> (x & 7)))) ++x;
    const int32_t s = x;
    while (x < w && !(packed[x >> 3] & (0x80 >> (x & 7)))) ++x;
    if (x > s) runs->push_back({s, x});
  }
}

// Counts of the speck test: the centre row's runs set 1 (3 inside runs
// longer than 5), the rows around add to pixels that already count.
void count_specks(const std::vector<Run> &centre, const std::vector<Run> *around[2],
                  std::vector<int32_t> *count) {
  for (const Run &run : centre) {
    const bool long_run = run.end - run.start > 5;
    for (int32_t x = run.start; x < run.end; ++x)
      (*count)[x] = 1 + (long_run && x > run.start && x < run.end - 1 ? 2 : 0);
  }
  for (int n = 0; n < 2; ++n) {
    for (const Run &run : *around[n]) {
      const bool long_run = run.end - run.start > 5;
      for (int32_t x = run.start; x < run.end; ++x) {
        if (!(*count)[x]) continue;
        (*count)[x] += 1 + (long_run && x > run.start && x < run.end - 1 ? 2 : 0);
      }
    }
  }
}

// Counts of growth: the centre row's runs widened by a pixel at each end,
// the rows around as they are.
void count_growth(const std::vector<Run> &centre, const std::vector<Run> *around[2], int32_t width,
                  std::vector<int32_t> *count) {
  for (const Run &run : centre)
    for (int32_t x = std::max(0, run.start - 1); x < std::min(width, run.end + 1); ++x) ++(*count)[x];
  for (int n = 0; n < 2; ++n)
    for (const Run &run : *around[n])
      for (int32_t x = run.start; x < run.end; ++x) ++(*count)[x];
}

}  // namespace

int despeckle_bits(ImageSlot *slot, int level) {
  const int32_t w = slot->width, h = slot->height;
  const size_t line = size_t(dib_bytes_per_line(w, 1));
  const int32_t threshold = std::clamp(int32_t(std::abs(int64_t(level)) / 10), 1, 9);
  std::vector<uint8_t> packed, out;
  std::vector<int32_t> count;
  std::vector<Run> rows[3];
  try {
    packed.resize(line + 8);
    out.resize(line);
    count.resize(size_t(w));
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  RunBlockBuilder builder;
  BitmapHeaderBlock *fresh = nullptr;
  if (slot->is_runs) {
    const int64_t used = slot->run_offsets[h] > 0 ? slot->run_offsets[h] : 0;
    if (!builder.begin(slot->dib, w, h, used + used / 2 + 16 * int64_t(h))) return IMG_ERR_NO_MEMORY;
  } else {
    fresh = pix_new_packed(slot->dib, dib_palette_bytes(1), w, h, 1, 0);
    if (!fresh) return IMG_ERR_NO_MEMORY;
  }
  int32_t loaded = -2;  // centre row whose three rows are in rows[]
  for (int32_t i = 0; i < h; ++i) {
    const int answer = statusbar_report(h);
    if (answer < 0) {
      mem_free_image(fresh);
      return answer;
    }
    // Rows at the top and bottom are judged around their inner neighbour;
    // rows outside a page of fewer than three rows are white.
    const int32_t c = h >= 3 ? std::clamp(i, 1, h - 2) : i;
    if (c == loaded + 1) {
      // The window moves down a row: only the new row below is read.
      std::swap(rows[0], rows[1]);
      std::swap(rows[1], rows[2]);
      black_runs(slot, c + 1, packed.data(), &rows[2]);
      loaded = c;
    } else if (c != loaded) {
      for (int n = 0; n < 3; ++n) black_runs(slot, c - 1 + n, packed.data(), &rows[n]);
      loaded = c;
    }
    const std::vector<Run> *around[2] = {&rows[0], &rows[2]};
    std::fill(count.begin(), count.end(), 0);
    if (level > 0) count_specks(rows[1], around, &count);
    else count_growth(rows[1], around, w, &count);
    const int32_t keep = level > 0 ? threshold : 0;
    std::fill(out.begin(), out.end(), 0);
    for (int32_t x = 0; x < w; ++x)
      if (count[x] <= keep) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    if (fresh) {
      std::memcpy(dib_pixels(fresh) + size_t(h - 1 - i) * line, out.data(), line);
    } else if (!builder.add_packed(out.data())) {
      return IMG_ERR_NO_MEMORY;
    }
  }
  if (fresh) pix_install_packed(slot, fresh);
  else builder.install(slot);
  return 0;
}
