// Printing a slot in one transfer at its display rectangle, in device units,
// and the device-mapping helpers display shares.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/memory.h"
#include "core/run_rows.h"
#include "imaging/display/display.h"

struct SavedMapping {
  int level;
};

int dc_lp_to_dp(PlatDc *dc, PlatPoint *points, int count) {
  plat_lp_to_dp(dc, points, count);
  return 0;
}

SavedMapping *dc_reset_mapping(PlatDc *dc) {
  auto *saved = new (std::nothrow) SavedMapping{plat_save_dc(dc)};
  if (!saved) return nullptr;
  plat_set_map_mode(dc, PLAT_MM_TEXT);
  plat_set_viewport_org(dc, 0, 0);
  plat_set_window_org(dc, 0, 0);
  return saved;
}

int dc_restore_mapping(SavedMapping *saved, PlatDc *dc) {
  if (!saved) return 0;
  plat_restore_dc(dc, saved->level);
  delete saved;
  return 0;
}

int print_render_fast(PlatDc *dc, int slot_index) {
  ImageSlot *slot = slot_get(slot_index);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  PlatPoint corner[2] = {{slot->display_x, slot->display_y},
                         {display_saturate(int64_t(slot->display_x) + slot->display_width),
                          display_saturate(int64_t(slot->display_y) + slot->display_height)}};
  dc_lp_to_dp(dc, corner, 2);
  const int left = std::min(corner[0].x, corner[1].x), right = std::max(corner[0].x, corner[1].x);
  const int top = std::min(corner[0].y, corner[1].y), bottom = std::max(corner[0].y, corner[1].y);
  const int width = display_saturate(int64_t(right) - left), height = display_saturate(int64_t(bottom) - top);
  SavedMapping *saved = dc_reset_mapping(dc);

  BitmapHeaderBlock *source = slot->dib;
  std::vector<uint8_t> temporary;
  int sx, sy, sw, sh;
  if (slot->is_runs) {
    // The crop as a packed 1-bit bitmap, rendered 1:1.
    const int w = slot->crop_width, h = slot->crop_height;
    const int64_t bytes = IMG_HEADER_BYTES + 8 + int64_t(dib_bytes_per_line(w, 1)) * h;
    size_t n = 0;
    if (w <= 0 || h <= 0 || !mem_size_product(uint64_t(bytes), 1, 0, &n)) {
      dc_restore_mapping(saved, dc);
      return -1;
    }
    try {
      temporary.assign(n, 0);
    } catch (const std::bad_alloc &) {
      dc_restore_mapping(saved, dc);
      return -1;
    }
    source = reinterpret_cast<BitmapHeaderBlock *>(temporary.data());
    std::memcpy(source, slot->dib, IMG_HEADER_BYTES + 8);
    source->width = w, source->height = h, source->compression = 0;
    source->x_resolution = source->y_resolution = 0;
    source->image_size = uint32_t(int64_t(dib_bytes_per_line(w, 1)) * h);
    const int angle = slot->display_angle;
    slot->display_angle = 0;
    std::vector<intptr_t> map(size_t(w) + 64);
    render_nearest(slot, source, h, 0, nullptr, map.data(), 1);
    slot->display_angle = angle;
    sx = 0, sy = 0, sw = w, sh = h;
  } else {
    sx = slot->crop_x, sy = slot->height - slot->crop_y - slot->crop_height;
    sw = slot->crop_width, sh = slot->crop_height;
  }
  const int32_t xr = source->x_resolution, yr = source->y_resolution;
  const uint32_t compression = source->compression, size = source->image_size;
  source->x_resolution = source->y_resolution = 0;
  source->compression = 0;
  source->image_size = uint32_t(int64_t(dib_bytes_per_line(source->width, source->bits)) * source->height);
  dib_stretch_to_dc(dc, left, top, width, height, sx, sy, sw, sh, source,
                    PLAT_DIB_RGB_COLORS, slot->raster_op ? slot->raster_op : SRCCOPY);
  source->x_resolution = xr, source->y_resolution = yr;
  source->compression = compression, source->image_size = size;
  dc_restore_mapping(saved, dc);
  return 0;
}
