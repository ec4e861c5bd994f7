#include "imaging/geometry/pixel_work.h"

#include <cstring>
#include <vector>

#include "core/decode_frame.h"

#include "core/memory.h"
#include "imaging/geometry/slot_pixels.h"

ImageSlot *work_slot(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib || !pix_slot_sound(slot)) return nullptr;
  return slot;
}

BitmapHeaderBlock *work_copy_packed(const ImageSlot *slot) {
  const int bits = slot->dib->bits;
  BitmapHeaderBlock *fresh =
      pix_new_packed(slot->dib, dib_palette_bytes(bits), slot->width, slot->height, bits, -1);
  if (!fresh) return nullptr;
  fresh->compression = slot->dib->compression;
  std::memcpy(dib_pixels(fresh), dib_pixels(slot->dib),
              size_t(slot->bytes_per_line) * size_t(slot->height));
  return fresh;
}

void work_fill_rect(BitmapHeaderBlock *dib, int32_t bytes_per_line, int32_t x, int32_t y,
                    int32_t w, int32_t h, uint32_t colour) {
  const int bits = dib->bits;
  const int32_t height = dib->height;
  if (w <= 0 || h <= 0) return;
  uint8_t pattern[4];
  int step = bits / 8;
  for (int b = 0; b < step; ++b) pattern[b] = uint8_t(colour >> (8 * (step - 1 - b)));
  uint8_t *pixels = dib_pixels(dib);
  for (int32_t r = y; r < y + h; ++r) {
    uint8_t *row = pixels + size_t(height - 1 - r) * size_t(bytes_per_line);
    if (bits == 1) {
      for (int32_t k = x; k < x + w; ++k) {
        const uint8_t bit = uint8_t(0x80 >> (k & 7));
        row[k >> 3] = colour ? uint8_t(row[k >> 3] | bit) : uint8_t(row[k >> 3] & ~bit);
      }
    } else if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
      uint8_t *p = row + size_t(x) * step;
      for (int32_t k = 0; k < w; ++k, p += step) std::memcpy(p, pattern, step);
    }
  }
}

int rewrite_run_rows(ImageSlot *slot, RunRowEdit edit, const void *context) {
  const int32_t w = slot->width, h = slot->height;
  std::vector<int32_t> bounds, record;
  try {
    bounds.resize(size_t(w) + 3);
    record.resize(size_t(w) + 10);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  const int64_t used = slot->run_offsets[h] > 0 ? slot->run_offsets[h] : 0;
  RunBlockBuilder builder;
  if (!builder.begin(slot->dib, w, h, used + 8 * int64_t(h))) return IMG_ERR_NO_MEMORY;
  for (int32_t r = 0; r < h; ++r) {
    const int answer = statusbar_report(h);
    if (answer < 0) return answer;
    const int32_t n = pix_run_row_bounds(slot, r, bounds.data() + 1);
    const int32_t *first = bounds.data() + 1;
    const int32_t m = edit(bounds.data() + 1, n, &first, context);
    pix_run_record(first, m, w, record.data());
    if (!builder.add(record.data())) return IMG_ERR_NO_MEMORY;
  }
  builder.install(slot);
  return 0;
}
