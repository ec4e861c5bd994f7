// Cropping of a bilevel page to its black content plus a margin.
#include <algorithm>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/geometry/page_rows.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

struct Box {
  int32_t left, top, width, height;
};

// The black content of the page widened by the margin, or false when the
// page is left alone (no black, black only in the last or the first row).
bool content_box(const ImageSlot *slot, PageRows *rows, int32_t margin, Box *box) {
  const int32_t w = slot->width, h = slot->height;
  const int32_t *bounds;
  int32_t first = 0, last = h - 1;
  while (first < h && rows->bounds(first, &bounds) == 0) ++first;
  if (first >= h - 1) return false;
  while (last > 0 && rows->bounds(last, &bounds) == 0) --last;
  if (last <= 0) return false;
  int32_t left = w, right = 0;
  for (int32_t y = first; y <= last; ++y) {
    const int32_t n = rows->bounds(y, &bounds);
    if (n == 0) continue;
    left = std::min(left, bounds[0]);
    right = std::max(right, (n & 1) ? w : bounds[n - 1]);
  }
  const int64_t m = std::max(margin, 0);
  box->left = int32_t(std::max<int64_t>(left - m, 0));
  box->width = int32_t(std::min<int64_t>(w, right + m) - box->left);
  box->top = int32_t(std::max<int64_t>(first - m, 0));
  box->height = int32_t(std::min<int64_t>(h, int64_t(last) + 1 + m) - box->top);
  return true;
}

// Boundaries of a row cut to [left, left + width) and moved to column 0.
int32_t cut_bounds(const int32_t *bounds, int32_t count, int32_t left, int32_t width, int32_t *out) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t v = int64_t(bounds[i]) - left;
    const int32_t p = int32_t(v < 0 ? 0 : v > width ? width : v);
    if ((i & 1) == 0 && p >= width) break;
    if (n > 0 && out[n - 1] >= p) {
      if ((i & 1) == 1) --n;  // a run that ends before the cut starts
      else if (out[n - 1] == p) --n;
      continue;
    }
    out[n++] = p;
  }
  if (n > 0 && out[n - 1] == width) --n;
  return n;
}

int crop_rows(ImageSlot *slot, PageRows *rows, const Box &box) {
  RunBlockBuilder builder;
  std::vector<int32_t> record;
  try {
    record.resize(size_t(box.width) + 16);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  std::vector<uint8_t> packed;
  if (!slot->is_runs) {
    BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, 8, box.width, box.height, 1, 0xFF);
    if (!fresh) return IMG_ERR_NO_MEMORY;
    const int64_t line = dib_bytes_per_line(box.width, 1);
    for (int32_t t = 0; t < box.height; ++t) {
      const int answer = statusbar_report(box.height);
      if (answer < 0) {
        mem_free_image(fresh);
        return answer;
      }
      const int32_t *bounds;
      const int32_t n = rows->bounds(box.top + t, &bounds);
      const int32_t k = cut_bounds(bounds, n, box.left, box.width, record.data());
      pix_runs_to_packed(record.data(), k, box.width,
                         dib_pixels(fresh) + (box.height - 1 - t) * line);
    }
    pix_install_packed(slot, fresh);
    return 0;
  }
  if (!builder.begin(slot->dib, box.width, box.height, 16 * int64_t(box.height)))
    return IMG_ERR_NO_MEMORY;
  for (int32_t t = 0; t < box.height; ++t) {
    const int answer = statusbar_report(box.height);
    if (answer < 0) return answer;
    const int32_t *bounds;
    const int32_t n = rows->bounds(box.top + t, &bounds);
    int32_t *out = builder.reserve((int64_t(n) + 8) * 4);
    if (!out) return IMG_ERR_NO_MEMORY;
    pix_run_close(out, cut_bounds(bounds, n, box.left, box.width, out + 1), box.width);
    if (!builder.commit()) return IMG_ERR_NO_MEMORY;
  }
  builder.install(slot);
  return 0;
}

}  // namespace

extern "C" KORV_API int IMG_autocrop_bitmap(int handle, int margin) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  if (slot->dib->bits != 1) return IMG_ERR_DEPTH;
  PageRows rows;
  if (!rows.begin(slot)) return IMG_ERR_NO_MEMORY;
  Box box;
  if (!content_box(slot, &rows, margin, &box)) return 0;
  const int rc = crop_rows(slot, &rows, box);
  if (rc < 0) return rc;
  slot->display_width = box.width, slot->display_height = box.height;
  slot->crop_x = slot->crop_y = 0;
  slot->crop_width = box.width, slot->crop_height = box.height;
  return 0;
}
