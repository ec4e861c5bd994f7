// Painting slots on device contexts: the band renderer, its nearest and
// smoothing row renderers, the transfers to the device and the palette
// helpers shared by display and printing.
#pragma once

#include <climits>
#include <cstdint>

#include "core/slot.h"
#include "korvex.h"
#include "platform/gdi.h"

// Smoothing modes of display_render.
enum DisplayMode {
  DISPLAY_NEAREST = 0,
  DISPLAY_DIFFUSE_MONO = 1,
  DISPLAY_SCALE_TO_GREY = 2,
  DISPLAY_BILEVEL_SCALED = 3,
  DISPLAY_AREA_AVERAGE = 4,
};

// A device coordinate computed wider, held to the int range.
inline int display_saturate(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int(v);
}

// Largest band block: header, palette and pixels of one band.
constexpr int DISPLAY_BAND_BYTES = 65280;

// Paints the crop rectangle of `slot` into (x, y, width, height) of `dc`,
// scaled and turned by the slot's display angle, band by band. 0, -1 when
// memory or a slot cannot be had, or a renderer's or slot_draw's negative
// result. `printing` reports progress per target row and forces banding.
int display_render(PlatDc *dc, int slot, int x, int y, int width, int height, int mode,
                   int printing);

// The band lookup table: mode 1's own ramp, else the slot's display table.
void band_build_lut(const ImageSlot *slot, uint8_t table[256], PlatDc *dc, int mode);

// Column map: for each target column the address of its source pixel in
// the fetched row (8 bits and more), or nibble indices after the row
// address in entry 0 (4 bits). Reversed at 180 degrees.
void column_map_build(intptr_t *map, int count, int crop_width, const uint8_t *row, int bits,
                      int crop_x, int angle);

// Reduces a fetched source row to the band's layout in place: 16-bit
// samples to one byte (window/level table, else the high byte), 32-bit
// pixels to blue, green, red, 8-bit grey through the window/level table.
void display_prepare_row(const ImageSlot *slot, uint8_t *row);

// Mode 0: fills `rows` target rows from `first` of the bottom-up target.
int render_nearest(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first,
                   uint8_t *row_buffer, const intptr_t *map, int progress);

// Smoothing renderers (modes 1 to 4); same frame as render_nearest.
int render_diffuse_mono(ImageSlot *slot, int32_t *scratch, BitmapHeaderBlock *target, int rows,
                        int first, const uint8_t table[256], uint8_t *row_buffer, int progress);
int render_scale_to_grey(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first);
int render_bilevel_scaled(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first,
                          int progress);
int render_area_average(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first, int to_24);

// StretchDIBits of a packed DIB with the clipping of negative origins; 0
// when nothing is visible.
int dib_stretch_to_dc(PlatDc *dc, int x, int y, int width, int height, int src_x, int src_y,
                      int src_width, int src_height, BitmapHeaderBlock *header, int usage,
                      uint32_t rop);
// Paints a band slot with its transparent colour left out. 0.
int display_transparent(PlatDc *dc, ImageSlot *slot);
// Device capability: 0 pixels per inch, 1 bits per pixel, 2 planes, 4 none
// (0), others the colour count.
int dc_get_caps(PlatDc *dc, int kind);

// Alias quality for mode 3, percent.
int display_alias_quality();

// Logical palettes of a slot on a device.
int slot_realize_palette(ImageSlot *slot, const uint8_t *bgr, int count, PlatDc *dc);
int slot_release_palette(ImageSlot *slot, PlatDc *dc);

// Printing in one transfer, and the device mappings it resets.
int print_render_fast(PlatDc *dc, int slot);
int dc_lp_to_dp(PlatDc *dc, PlatPoint *points, int count);
struct SavedMapping;
SavedMapping *dc_reset_mapping(PlatDc *dc);
int dc_restore_mapping(SavedMapping *saved, PlatDc *dc);

struct PlatWindow;
// Sets the window's scroll bars from the slot's crop: 1 when the bars
// changed the client area (the caller fits again), else 0.
int display_update_scrollbars(ImageSlot *slot, PlatWindow *window);
// Moves the crop to new_x (or new_y; the other is -1): the window distance
// in whole pixels, the remainder kept in the slot.
int scroll_crop_by(ImageSlot *slot, int new_x, int new_y, PlatWindow *window);

// Copies a width x height rectangle from (sx, sy) of `source` to (x, y) of
// `target` (SRCCOPY); nothing when the rectangle would leave the int range.
inline void blit_copy(PlatDc *source, PlatDc *target, int64_t x, int64_t y, int width, int height,
                      int sx, int sy) {
  if (x < INT32_MIN || y < INT32_MIN || x > int64_t(INT32_MAX) - width || y > int64_t(INT32_MAX) - height)
    return;
  plat_bitblt(target, int(x), int(y), width, height, source, sx, sy, PLAT_SRCCOPY);
}

// A device bitmap for the screen: monochrome (black, white) or in the
// screen's format. Null when memory runs out.
PlatBitmap *ddb_create(PlatDc *screen, int width, int height, bool monochrome);

// Calls use(memory, target, info) with a device bitmap selected into a
// memory context compatible with the target `dc`: use's result (0 when the
// bitmap cannot be selected), IMG_ERR_STRUCTURE for a bitmap that cannot be
// read, IMG_ERR_NO_MEMORY when no memory context can be made.
template <typename Use>
int with_selected_bitmap(intptr_t bitmap, intptr_t dc, Use use) {
  auto *bm = reinterpret_cast<PlatBitmap *>(bitmap);
  PlatBitmapInfo info{};
  if (!bm || !plat_bitmap_info(bm, &info)) return IMG_ERR_STRUCTURE;
  auto *target = reinterpret_cast<PlatDc *>(dc);
  PlatDc *memory = plat_dc_create_compatible(target);
  if (!memory) return IMG_ERR_NO_MEMORY;
  PlatBitmap *old = plat_select_bitmap(memory, bm);
  const int rc = old ? use(memory, target, info) : 0;
  plat_select_bitmap(memory, old);
  plat_dc_delete(memory);
  return rc;
}

// The core's last step of every painting (display-sized slot to device).
int slot_draw(PlatDc *dc, ImageSlot *slot);
