// Raw access to a decoded slot: palette and rows, transparent colour, crop
// rectangle, and the mapping between image and window coordinates.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kRowSentinel = 0xAA;

// The live slot with a bitmap: 0, IMG_ERR_HANDLE or IMG_ERR_NO_MEMORY.
int bitmap_slot(int handle, ImageSlot **out) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (!slot->dib) return IMG_ERR_NO_MEMORY;
  *out = slot;
  return 0;
}

// Bytes the slot's block is known to hold, or -1 when it cannot be measured.
int64_t block_bytes(const ImageSlot *slot) {
  size_t size = mem_size(slot->dib);
  return size ? int64_t(size) : -1;
}

bool block_holds(const ImageSlot *slot, int64_t end) {
  int64_t size = block_bytes(slot);
  return size < 0 || end <= size;
}

int32_t packed_length(const ImageSlot *slot) {
  return dib_bytes_per_line(slot->width, slot->dib->bits);
}

// Stored row of image row `row` (0 = top) of a packed slot, or null when the
// block does not hold it.
uint8_t *packed_row(ImageSlot *slot, int row, int32_t bpl) {
  const int64_t start = int64_t(IMG_HEADER_BYTES) + dib_palette_bytes(slot->dib->bits) +
                        int64_t(slot->height - 1 - row) * bpl;
  if (!block_holds(slot, start + bpl)) return nullptr;
  return reinterpret_cast<uint8_t *>(slot->dib) + start;
}

// Positions of run row r when the record lies inside the run area and its
// positions ascend to the width; null for a row not stored or damaged.
const int32_t *run_row_positions(const ImageSlot *slot, int r) {
  if (!slot->run_offsets) return nullptr;
  const int64_t start = slot->run_offsets[r], end = slot->run_offsets[r + 1];
  const int64_t size = block_bytes(slot);
  const int64_t capacity = size < 0 ? slot->dib_size : size - RUN_AREA_OFFSET;
  if (start < 0 || (start & 3) || end > capacity || end - start < 8) return nullptr;
  const auto *words = reinterpret_cast<const int32_t *>(reinterpret_cast<const uint8_t *>(slot->dib) +
                                                        RUN_AREA_OFFSET + start);
  const int64_t count = (end - start) / 4;
  int32_t previous = 0;
  for (int64_t i = 1; i < count; ++i) {
    if (words[i] < previous) return nullptr;
    if (words[i] >= slot->width) return words[i] == slot->width ? words + 1 : nullptr;
    previous = words[i];
  }
  return nullptr;
}

// Image row `row` of a run-length slot as a packed row (white when the row
// holds no valid record) in `out`, which holds at least the packed length.
void run_row_to_bits(const ImageSlot *slot, int row, uint8_t *out, int32_t bpl) {
  const int32_t *positions = run_row_positions(slot, row);
  if (positions)
    runs_to_bits(slot->width, positions, out);
  else
    std::memset(out, 0xFF, size_t(bpl));
}

// ---- Window mapping --------------------------------------------------------

struct Fit {
  int64_t width, height;  // used part of the client area
  int64_t margin_x, margin_y;
};

bool turned(int angle) { return angle == 90 || angle == 270; }

// Client size of the window; false for a missing or empty window.
bool client_size(void *window, int64_t *c, int64_t *d) {
  PlatRect rect{};
  if (!window || !plat_get_client_rect(static_cast<const PlatWindow *>(window), &rect)) return false;
  *c = int64_t(rect.right) - rect.left;
  *d = int64_t(rect.bottom) - rect.top;
  return *c > 0 && *d > 0;
}

// An uncropped image keeps its proportions in the window: the used part and
// the margins left over. A cropped one fills the client area.
Fit fit_window(const ImageSlot *slot, int64_t c, int64_t d) {
  Fit fit{c, d, 0, 0};
  int64_t w = slot->width, h = slot->height;
  if (slot->crop_width != w || slot->crop_height != h) return fit;
  if (turned(slot->display_angle)) std::swap(w, h);
  const int64_t t = c * h / w;
  if (d < t) {
    fit.width = d * w / h;
    fit.margin_x = (c - fit.width) / 2;
  } else {
    fit.height = t;
    fit.margin_y = (d - t) / 2;
  }
  return fit;
}

// The divisions of the mappings need a non-empty image and crop.
bool mappable(const ImageSlot *slot) {
  return slot->width > 0 && slot->height > 0 && slot->crop_width > 0 && slot->crop_height > 0;
}

}  // namespace

extern "C" {

// ---- Palette -----------------------------------------------------------------

KORV_API int IMGLOW_get_palette(int handle, void *buffer) {
  ImageSlot *slot;
  int rc = bitmap_slot(handle, &slot);
  if (rc < 0) return rc;
  const int32_t bytes = dib_palette_bytes(slot->dib->bits);
  if (!block_holds(slot, int64_t(IMG_HEADER_BYTES) + bytes)) return IMG_ERR_BAD_DATA;
  return mem_copy_guarded(buffer, slot->dib->palette, size_t(bytes));
}

KORV_API int IMGLOW_put_palette(int handle, const void *palette) {
  ImageSlot *slot;
  int rc = bitmap_slot(handle, &slot);
  if (rc < 0) return rc;
  const int32_t bytes = dib_palette_bytes(slot->dib->bits);
  if (!block_holds(slot, int64_t(IMG_HEADER_BYTES) + bytes)) return IMG_ERR_BAD_DATA;
  return mem_copy_guarded(slot->dib->palette, palette, size_t(bytes));
}

// ---- Rows ----------------------------------------------------------------------

KORV_API int IMGLOW_get_raster(int handle, void *buffer, int row, int n) {
  ImageSlot *slot;
  int rc = bitmap_slot(handle, &slot);
  if (rc < 0) return rc;
  if (row < 0 || row >= slot->height) return IMG_ERR_BAD_DATA;
  if (!buffer) return IMG_ERR_IO_FAULT;
  const int32_t bpl = packed_length(slot);
  if (bpl <= 0) return IMG_ERR_BAD_DATA;
  const int32_t length = n <= 0 ? bpl : std::min(n, bpl);
  if (slot->is_runs) {
    std::vector<uint8_t> bits(static_cast<size_t>(bpl));
    run_row_to_bits(slot, row, bits.data(), bpl);
    std::memcpy(buffer, bits.data(), size_t(length));
    return length;
  }
  const uint8_t *src = packed_row(slot, row, bpl);
  if (!src) return IMG_ERR_BAD_DATA;
  std::memcpy(buffer, src, size_t(length));
  return length;
}

KORV_API int IMGLOW_put_raster(int handle, const void *data, int row, int n) {
  ImageSlot *slot;
  int rc = bitmap_slot(handle, &slot);
  if (rc < 0) return rc;
  if (row < 0 || row >= slot->height || n < 0) return IMG_ERR_BAD_DATA;
  if (!data) return IMG_ERR_IO_FAULT;
  const int32_t bpl = packed_length(slot);
  if (bpl <= 0) return IMG_ERR_BAD_DATA;
  const int32_t length = n == 0 ? bpl : std::min(n, bpl);
  if (slot->is_runs) {
    // A short write keeps the rest of the row as it was.
    std::vector<uint8_t> bits(static_cast<size_t>(bpl) + 1);
    run_row_to_bits(slot, row, bits.data(), bpl);
    std::memcpy(bits.data(), data, size_t(length));
    bits[size_t(bpl)] = kRowSentinel;
    return slot_store_row_runs(bits.data(), slot, row, slot->width);
  }
  uint8_t *dst = packed_row(slot, row, bpl);
  if (!dst) return IMG_ERR_BAD_DATA;
  std::memcpy(dst, data, size_t(length));
  return 0;
}

// ---- Transparent colour and crop ----------------------------------------------------

KORV_API int IMGLOW_get_transp_color(int handle) {
  ImageSlot *slot;
  int rc = bitmap_slot(handle, &slot);
  if (rc < 0) return rc;
  return slot->has_transparent ? static_cast<int>(slot->transparent_colour)
                               : IMG_ERR_NO_TRANSPARENT;
}

KORV_API int IMG_get_croprect(int handle, int *x, int *y, int *width, int *height) {
  ImageSlot *slot;
  int rc = bitmap_slot(handle, &slot);
  if (rc < 0) return rc;
  if (x) *x = slot->crop_x;
  if (y) *y = slot->crop_y;
  if (width) *width = slot->crop_width;
  if (height) *height = slot->crop_height;
  return 0;
}

// ---- Window mapping ------------------------------------------------------------------

KORV_API int IMGLOW_map_image_to_wnd(int handle, void *window, int *x, int *y) {
  ImageSlot *slot;
  int rc = bitmap_slot(handle, &slot);
  if (rc < 0) return rc;
  if (!x || !y) return IMG_ERR_IO_FAULT;
  int64_t c, d;
  if (!client_size(window, &c, &d) || !mappable(slot)) return IMG_ERR_EMPTY_RECT;
  const Fit fit = fit_window(slot, c, d);
  const int angle = slot->display_angle;
  const int64_t dx = int64_t(*x) - slot->crop_x, dy = int64_t(*y) - slot->crop_y;
  int64_t u, t;
  if (turned(angle)) {
    u = dy * fit.width / slot->crop_height;
    t = dx * fit.height / slot->crop_width;
  } else {
    u = dx * fit.width / slot->crop_width;
    t = dy * fit.height / slot->crop_height;
  }
  int64_t wx = fit.margin_x + u, wy = fit.margin_y + t;
  if (angle == 90 || angle == 180) wx = fit.margin_x + fit.width - u - 1;
  if (angle == 180 || angle == 270) wy = fit.margin_y + fit.height - t - 1;
  *x = static_cast<int16_t>(wx);
  *y = static_cast<int16_t>(wy);
  return 0;
}

KORV_API int IMGLOW_map_wnd_to_image(int handle, void *window, int *x, int *y) {
  ImageSlot *slot;
  int rc = bitmap_slot(handle, &slot);
  if (rc < 0) return rc;
  if (!x || !y) return IMG_ERR_IO_FAULT;
  int64_t c, d;
  if (!client_size(window, &c, &d) || !mappable(slot)) return IMG_ERR_EMPTY_RECT;
  const int angle = slot->display_angle;
  const int64_t wx = *x, wy = *y;
  int64_t e = wx, f = wy;
  if (angle == 180) {
    e = c - wx - 1;
    f = d - wy - 1;
  } else if (angle == 90) {
    e = wy;
    f = c - wx - 1;
  } else if (angle == 270) {
    e = d - wy - 1;
    f = wx;
  }
  Fit fit = fit_window(slot, c, d);
  if (fit.width <= 0 || fit.height <= 0) return IMG_ERR_EMPTY_RECT;
  if (slot->display_x == 0 && slot->display_y == 0) fit.margin_x = fit.margin_y = 0;
  int64_t ix, iy;
  if (turned(angle)) {
    iy = (f - fit.margin_x) * slot->crop_height / fit.width;
    ix = (e - fit.margin_y) * slot->crop_width / fit.height + slot->crop_x;
  } else {
    iy = (f - fit.margin_y) * slot->crop_height / fit.height;
    ix = (e - fit.margin_x) * slot->crop_width / fit.width + slot->crop_x;
  }
  iy += slot->crop_y;
  *x = static_cast<int>(std::clamp<int64_t>(ix, 0, slot->width - 1));
  *y = static_cast<int>(std::clamp<int64_t>(iy, 0, slot->height - 1));
  return 0;
}

}  // extern "C"
