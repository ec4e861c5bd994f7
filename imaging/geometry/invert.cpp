// IMG_invert_bitmap: complements every stored byte of packed rows (the
// palette stays), or swaps black and white runs of run rows.
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/geometry/pixel_work.h"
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
int32_t swap_runs(int32_t *row, int32_t n, const int32_t **first, const void *) {
  if (n > 0 && row[0] == 0) {
    *first = row + 1;
    return n - 1;
  }
  row[-1] = 0;
  *first = row - 1;
  return n + 1;
}

}  // namespace

extern "C" KORV_API int IMG_invert_bitmap(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  return slot->is_runs ? rewrite_run_rows(slot, swap_runs, nullptr) : invert_packed(slot);
}
