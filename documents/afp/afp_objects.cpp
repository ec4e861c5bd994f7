// Helpers of the object handlers: field data, units, and slots painted
// onto the page.
#include "documents/afp/afp_objects.h"

#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "core/slot.h"
#include "korvex.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"

bool AfpBlock::read(AfpReaderState *st, int length) {
  afp_free(bytes_);
  bytes_ = nullptr;
  size_ = 0;
  if (length <= 0) return true;
  // Never more than the stream holds from here.
  const int64_t here = afp_tell(st);
  int64_t n = length;
  if (st->data_end > 0 && here >= 0) n = std::min<int64_t>(n, std::max<int64_t>(0, st->data_end - here));
  bytes_ = static_cast<uint8_t *>(afp_alloc(size_t(n) + 1));
  if (!bytes_) return false;
  size_ = n > 0 ? afp_read_bytes(st, bytes_, int(n)) : 0;
  if (size_ < 0) size_ = 0;
  return true;
}

bool afp_next_field(AfpReaderState *st, uint32_t *field, int *data) {
  int length = 0;
  if (afp_read_introducer(st, &length, field) <= 0 || length < AFP_FIELD_HEADER) return false;
  *data = afp_field_data(st, length);
  return true;
}

double afp_units_to_pixels(const AfpReaderState *st, double value, int units) {
  if (units < 10) return 0;
  return value * st->dpi / (units / 10);
}

double afp_object_x(const AfpReaderState *st, const AfpScope *scope) {
  return scope->origin_x + afp_units_to_pixels(st, st->object_x, scope->units);
}

double afp_object_y(const AfpReaderState *st, const AfpScope *scope) {
  return scope->origin_y + afp_units_to_pixels(st, st->object_y, scope->units);
}

namespace {

constexpr double kPaintBudgetPages = 4;

int px(double v) {
  if (!(v > -1e7)) return -10000000;
  if (!(v < 1e7)) return 10000000;
  return int(std::lround(v));
}

// Restores the display's alias mode at the end of a painting.
struct AliasOff {
  int was;
  AliasOff() : was(process_settings().alias_mode) { IMGLOW_set_alias(0); }
  ~AliasOff() { IMGLOW_set_alias(was); }
};

// The pattern-brush form of a raster operation: the slot's pixels come
// from the brush instead of a source.
uint32_t pattern_rop(uint32_t rop) {
  if (rop == PLAT_SRCAND) return 0x00A000C9;  // destination AND pattern
  return PLAT_PATCOPY;
}

// The area of copies, cut to the page: false when nothing of it is on it.
bool page_area(const AfpReaderState *st, const AfpPaint &p, PlatRect *r) {
  r->left = std::max(0, px(p.x));
  r->top = std::max(0, px(p.y));
  r->right = std::min(st->width, px(p.x + p.tile_width));
  r->bottom = std::min(st->height, px(p.y + p.tile_height));
  return r->left < r->right && r->top < r->bottom;
}

// Many copies of a slot: one copy is painted into a bitmap of the tile's
// size (no larger than the area), which then fills the area as a pattern
// brush aligned on (x, y), so that the work is that of the area and not of
// the number of copies.
void paint_tiles(AfpReaderState *st, int slot, const AfpPaint &p, const PlatRect &area, int tw, int th) {
  const int bw = std::min(tw, area.right - px(p.x)), bh = std::min(th, area.bottom - px(p.y));
  if (bw <= 0 || bh <= 0) return;
  PlatDc *tile_dc = plat_dc_create_compatible(st->dc);
  PlatBitmap *tile = tile_dc ? plat_bitmap_create_compatible(st->dc, bw, bh) : nullptr;
  PlatBitmap *old = tile ? plat_select_bitmap(tile_dc, tile) : nullptr;
  if (tile && old) {
    plat_pat_blt(tile_dc, 0, 0, bw, bh, PLAT_WHITENESS);
    IMGLOW_set_rop(slot, PLAT_SRCCOPY);
    IMG_display_bitmap(slot, reinterpret_cast<intptr_t>(tile_dc), 0, 0, tw, th);
    plat_select_bitmap(tile_dc, old);
    PlatObject *brush = plat_create_pattern_brush(tile);
    if (brush) {
      PlatObject *was = plat_select_object(st->dc, brush);
      const PlatColorRef text = plat_set_text_color(st->dc, plat_rgb(0, 0, 0));
      const PlatColorRef back = plat_set_bk_color(st->dc, plat_rgb(255, 255, 255));
      PlatPoint org{0, 0};
      plat_set_brush_org(st->dc, px(p.x), px(p.y), &org);
      plat_pat_blt(st->dc, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   pattern_rop(p.rop));
      plat_set_brush_org(st->dc, org.x, org.y, nullptr);
      plat_set_text_color(st->dc, text);
      plat_set_bk_color(st->dc, back);
      if (was) plat_select_object(st->dc, was);
      plat_delete_object(brush);
    }
  }
  if (tile) plat_bitmap_delete(tile);
  if (tile_dc) plat_dc_delete(tile_dc);
}

void paint_once(AfpReaderState *st, int slot, const AfpPaint &p, int w, int h) {
  IMGLOW_set_rop(slot, p.rop);
  IMG_display_bitmap(slot, reinterpret_cast<intptr_t>(st->dc), px(p.x), px(p.y), w, h);
}

}  // namespace

bool afp_charge_paint(AfpReaderState *st, double x, double y, double width, double height) {
  const double page = double(st->width) * st->height;
  const double x0 = std::max(0.0, x), y0 = std::max(0.0, y);
  const double x1 = std::min(double(st->width), x + width), y1 = std::min(double(st->height), y + height);
  const double area = x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
  if (st->painted + area > kPaintBudgetPages * page) return false;
  st->painted += int64_t(area);
  return true;
}

void afp_paint_slot(AfpReaderState *st, int slot, const AfpPaint &p) {
  if (!st->dc || slot <= 0) return;
  const bool tiled = p.tile_width > 0 && p.tile_height > 0;
  if (!afp_charge_paint(st, p.x, p.y, tiled ? p.tile_width : p.width, tiled ? p.tile_height : p.height)) return;
  AliasOff alias;
  const int w = px(p.width), h = px(p.height);
  if (w > 0 && h > 0) {
    PlatRect area;
    if (!(p.tile_width > 0 && p.tile_height > 0)) {
      paint_once(st, slot, p, w, h);
    } else if (!page_area(st, p, &area)) {
    } else if (w >= px(p.tile_width) && h >= px(p.tile_height)) {
      // One copy covers the area: painted once, cut at its edges.
      const int level = plat_save_dc(st->dc);
      plat_intersect_clip_rect(st->dc, area.left, area.top, area.right, area.bottom);
      paint_once(st, slot, p, w, h);
      if (level) plat_restore_dc(st->dc, level);
    } else {
      paint_tiles(st, slot, p, area, w, h);
    }
  }
  IMGLOW_set_rop(slot, PLAT_SRCCOPY);
}

void afp_colour_bilevel_slot(int slot, uint32_t colour) {
  ImageSlot *s = slot_get(slot);
  if (!s || !s->dib || s->dib->bits != 1) return;
  // The ink is the darker entry (entry 0 unless the image is stored the
  // other way round).
  PaletteEntry *pal = s->dib->palette;
  auto light = [](const PaletteEntry &e) { return int(e.red) + e.green + e.blue; };
  const int ink = light(pal[1]) < light(pal[0]) ? 1 : 0;
  pal[ink] = PaletteEntry{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 0};
  pal[1 - ink] = PaletteEntry{255, 255, 255, 0};
}

int afp_turn_slot(int slot, int degrees) {
  if (degrees != 90 && degrees != 180 && degrees != 270) return 0;
  const int rc = IMG_rotate_bitmap(slot, degrees * 100);
  return rc < 0 ? rc : 0;
}

void afp_slot_page_size(const AfpReaderState *st, int slot, double *width, double *height) {
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  *width = w, *height = h;
  ImageSlot *s = slot_get(slot);
  if (!s || !s->dib) return;
  const int xr = s->dib->x_resolution, yr = s->dib->y_resolution;
  if (xr > 0) *width = double(w) * st->dpi / xr;
  if (yr > 0) *height = double(h) * st->dpi / yr;
}
