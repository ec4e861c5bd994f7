// IMG_invert_bitmap: complements every stored byte of packed rows (the
// palette stays), or swaps black and white runs of run rows.
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

int invert_packed(ImageSlot *slot) {
  const int32_t h = slot->height, bits = slot->dib->bits;
  const int64_t line = slot->bytes_per_line;
  BitmapHeaderBlock *fresh =
      pix_new_packed(slot->dib, dib_palette_bytes(bits), slot->width, h, bits, -1);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  fresh->compression = slot->dib->compression;
  const uint8_t *src = dib_pixels(slot->dib);
  uint8_t *dst = dib_pixels(fresh);
  for (int32_t i = 0; i < h; ++i) {
    const int answer = statusbar_report(h);
    if (answer < 0) {
      mem_free_image(fresh);
      return answer;
    }
    const uint8_t *s = src + i * line;
    uint8_t *d = dst + i * line;
    for (int64_t k = 0; k < line; ++k) d[k] = uint8_t(~s[k]);
  }
  pix_install_packed(slot, fresh);
  return 0;
}

// A row that opens with black (position 0) loses that position; any other
// row gains one, so every run changes colour.
int invert_runs(ImageSlot *slot) {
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
    int32_t n = pix_run_row_bounds(slot, r, bounds.data() + 1);
    const int32_t *row = bounds.data() + 1;
    if (n > 0 && row[0] == 0) {
      ++row;
      --n;
    } else {
      bounds[0] = 0;
      --row;
      ++n;
    }
    pix_run_record(row, n, w, record.data());
    if (!builder.add(record.data())) return IMG_ERR_NO_MEMORY;
  }
  builder.install(slot);
  return 0;
}

}  // namespace

extern "C" KORV_API int IMG_invert_bitmap(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  return slot->is_runs ? invert_runs(slot) : invert_packed(slot);
}
