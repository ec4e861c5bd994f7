// Painting a slot: the painter that converts the target rectangle and picks
// the smoothing mode, and slot_draw, the last step of every painting, which
// hands a display-sized image to the device and dithers for shallow ones.
#include "core/paint.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/settings.h"
#include "imaging/color/dither.h"
#include "imaging/display/display.h"

namespace {

std::atomic<int> g_autocolor{1};

int alias_setting() { return process_settings().alias_mode; }

// A copy of the header at another depth and size with room for its rows;
// null when memory runs out.
BitmapHeaderBlock *depth_copy(std::vector<uint8_t> &block, const BitmapHeaderBlock *h, int bits,
                              int w, int ht) {
  const int bpl = dib_bytes_per_line(w, bits);
  try {
    block.assign(sizeof(BitmapHeaderBlock) + size_t(bpl) * size_t(ht), 0);
  } catch (...) {
    return nullptr;
  }
  auto *copy = reinterpret_cast<BitmapHeaderBlock *>(block.data());
  std::memcpy(copy, h, IMG_HEADER_BYTES);
  copy->bits = int16_t(bits);
  copy->width = w, copy->height = ht;
  copy->compression = 0, copy->colours_used = 0;
  copy->x_resolution = copy->y_resolution = 0;
  copy->image_size = uint32_t(int64_t(bpl) * ht);
  return copy;
}

// An 8-bit copy of a 24- or 8-bit display image for a 256-colour device.
int draw_dithered_8(PlatDc *dc, ImageSlot *slot) {
  const BitmapHeaderBlock *h = slot->dib;
  const int w = h->width, ht = h->height < 0 ? -h->height : h->height;
  const int out_bpl = dib_bytes_per_line(w, 8);
  std::vector<uint8_t> block;
  BitmapHeaderBlock *copy = depth_copy(block, h, 8, w, ht);
  if (!copy) return -1;
  copy->height = h->height;  // the rows keep their order
  palette_build(copy, "332");
  uint8_t *out = block.data() + sizeof(BitmapHeaderBlock);
  const uint8_t *in = dib_pixels(slot->dib);
  const int in_bpl = dib_bytes_per_line(w, h->bits);
  std::vector<uint8_t> bgr(size_t(w) * 3 + 16);
  const bool diffuse = dither_mode() == 2;
  std::vector<int> error(diffuse ? size_t(w + 2) * 3 * 2 : 0, 0);
  for (int r = 0; r < ht; ++r) {
    const uint8_t *src = in + int64_t(r) * in_bpl;
    if (h->bits == 24) {
      std::memcpy(bgr.data(), src, size_t(w) * 3);
    } else {
      for (int x = 0; x < w; ++x) {
        const PaletteEntry &e = h->palette[src[x]];
        bgr[3 * x] = e.blue, bgr[3 * x + 1] = e.green, bgr[3 * x + 2] = e.red;
      }
    }
    uint8_t *dst = out + int64_t(r) * out_bpl;
    if (!diffuse) {
      // Ordered dither with the matrix row of the row's place on the device.
      dither_row_332_ordered(bgr.data(), dst, w, dither_threshold_row(slot->display_y + r));
    } else {
      // Error diffusion to the 3-3-2 cube, the error carried to the next
      // pixel and the row below.
      int *now = error.data() + ((r & 1) ? size_t(w + 2) * 3 : 0);
      int *next = error.data() + ((r & 1) ? 0 : size_t(w + 2) * 3);
      std::fill(next, next + size_t(w + 2) * 3, 0);
      for (int x = 0; x < w; ++x) {
        int c[3];
        for (int k = 0; k < 3; ++k) {
          int v = bgr[3 * x + k] + now[3 * (x + 1) + k] / 16;
          c[k] = v < 0 ? 0 : v > 255 ? 255 : v;
        }
        const int red = (c[2] * 7 + 127) / 255, green = (c[1] * 7 + 127) / 255, blue = (c[0] * 3 + 127) / 255;
        const int got[3] = {blue * 85, green * 255 / 7, red * 255 / 7};
        dst[x] = uint8_t(red << 5 | green << 2 | blue);
        for (int k = 0; k < 3; ++k) {
          const int e = c[k] - got[k];
          now[3 * (x + 2) + k] += e * 7;
          next[3 * x + k] += e * 3;
          next[3 * (x + 1) + k] += e * 5;
          next[3 * (x + 2) + k] += e;
        }
      }
    }
  }
  const bool indices = slot->saved_palette && slot->display_palette;
  dib_stretch_to_dc(dc, slot->display_x, slot->display_y, slot->display_width, slot->display_height,
                    0, 0, slot->display_width, slot->display_height, copy,
                    indices ? PLAT_DIB_PAL_COLORS : PLAT_DIB_RGB_COLORS,
                    slot->raster_op ? slot->raster_op : SRCCOPY);
  return 1;
}

// A 4-bit copy for a 16-colour device: every row dithered with the matrix
// row of the slot's running row count.
int draw_dithered_4(PlatDc *dc, ImageSlot *slot) {
  const BitmapHeaderBlock *h = slot->dib;
  const int w = slot->display_width, ht = slot->display_height;
  const int out_bpl = dib_bytes_per_line(w, 4), in_bpl = dib_bytes_per_line(h->width, h->bits);
  std::vector<uint8_t> block;
  BitmapHeaderBlock *copy = depth_copy(block, h, 4, w, ht);
  if (!copy) return -1;
  palette_build(copy, "dither");
  uint8_t *out = block.data() + sizeof(BitmapHeaderBlock);
  const uint8_t *in = dib_pixels(slot->dib);
  for (int r = 0; r < ht && r < (h->height < 0 ? -h->height : h->height); ++r) {
    const uint8_t *t = dither_threshold_row(slot->last_row++);
    const uint8_t *src = in + int64_t(r) * in_bpl;
    uint8_t *dst = out + int64_t(r) * out_bpl;
    for (int x = 0; x < w && x < h->width; ++x) {
      int b, g, rd;
      if (h->bits == 24) {
        b = src[3 * x], g = src[3 * x + 1], rd = src[3 * x + 2];
      } else {
        const PaletteEntry &e = h->palette[src[x]];
        b = e.blue, g = e.green, rd = e.red;
      }
      // The nearest entry of the 16-colour palette after the threshold.
      const int th = t[x & 7] / 2 - 64;
      int best = 0;
      long best_d = -1;
      for (int i = 0; i < 16; ++i) {
        const PaletteEntry &e = copy->palette[i];
        const long db = long(b) + th - e.blue, dg = long(g) + th - e.green, dr = long(rd) + th - e.red;
        const long d = db * db + dg * dg + dr * dr;
        if (best_d < 0 || d < best_d) best_d = d, best = i;
      }
      dst[x >> 1] = uint8_t(dst[x >> 1] | ((x & 1) ? best : best << 4));
    }
  }
  dib_stretch_to_dc(dc, slot->display_x, slot->display_y, w, ht, 0, 0, w, ht, copy,
                    PLAT_DIB_RGB_COLORS, slot->raster_op ? slot->raster_op : SRCCOPY);
  return 0;
}

}  // namespace

KORV_API int IMGLOW_autocolor(int value) {
  g_autocolor.store(value);
  return 0;
}

int autocolor_setting() { return g_autocolor.load(); }

int slot_is_color(const ImageSlot *slot) {
  if (!slot || !slot->dib) return 0;
  const int bits = slot->dib->bits;
  if (bits == 24) return 1;
  if (bits > 8) return 0;
  for (int i = 0; i < (1 << bits); ++i) {
    const PaletteEntry &e = slot->dib->palette[i];
    if (e.blue != e.green || e.green != e.red) return 1;
  }
  return 0;
}

int slot_draw(PlatDc *dc, ImageSlot *slot) {
  if (!dc || !slot || !slot->dib) return 0;
  if (slot->transparent_painting) return display_transparent(dc, slot);
  int depth = dc_get_caps(dc, 1);
  if (depth == 1) depth = 4;
  if (depth == 8) depth = 8 * dc_get_caps(dc, 2);
  IMG_DisplayHook hook = nullptr;
  intptr_t user = 0;
  if (display_hook_get(&hook, &user)) {
    const int answer = hook(slot->dib, user);
    if (answer <= 0) return answer;
  }
  const int bits = slot->dib->bits;
  if ((bits == 24 && depth == 8 && dither_mode() != 0) || (bits == 8 && depth == 8 && autocolor_setting() != 0))
    return draw_dithered_8(dc, slot);
  if ((bits == 8 || bits == 24) && depth == 4 && dither_mode() != 0 && slot_is_color(slot))
    return draw_dithered_4(dc, slot);
  slot->dib->x_resolution = slot->dib->y_resolution = 0;
  int usage = PLAT_DIB_RGB_COLORS;
  if ((slot->is_runs && bits == 1) || (slot->saved_palette && slot->display_palette && depth == 8))
    usage = PLAT_DIB_PAL_COLORS;
  return dib_stretch_to_dc(dc, slot->display_x, slot->display_y, slot->display_width,
                           slot->display_height, 0, 0, slot->display_width, slot->display_height,
                           slot->dib, usage, slot->raster_op ? slot->raster_op : SRCCOPY);
}

int slot_paint_mode(const ImageSlot *slot, PlatDc *dc) {
  const int g = alias_setting();
  const int a = slot->alias_mode;
  const int bits = slot->dib ? slot->dib->bits : 0;
  // A device of two or three colours (a true-colour device reports -1).
  const int colours = dc_get_caps(dc, 3);
  const int d0 = (colours > 0 && colours <= 3 && bits > 3 && dc_get_caps(dc, 4) == 0) ? 1 : 0;
  if (g == 0 && a == 0) return d0;
  if (bits == 1 && a == 0) return g == 2 ? 2 : g == 1 ? 3 : g == 4 ? 2 : 0;
  int mode = bits == 1 ? a : d0;
  if (bits > 7) {
    if (a >= 3 || g >= 3) mode = 4;
    if (bits == 8 && slot_is_color(slot)) mode = 0;
  }
  return mode;
}

namespace {

// One axis of a painting: the destination span in device pixels and the
// span of the crop it shows.
struct PaintSpan {
  int64_t dest, length;  // destination
  int64_t crop, count;   // crop, along the image axis shown on this device axis
};

// Magnifications up to this paint the whole crop pixels at the surface's
// edges; above it every visible crop pixel is painted on its own.
constexpr double kWholePixelScale = 64.0;

// The pieces of a span that land on the device pixels [0, limit), each
// showing the crop pixels it did (the crop runs against the device axis when
// `reversed`), at the span's own scale. None when nothing lands there.
std::vector<PaintSpan> clip_span(const PaintSpan &s, int64_t limit, bool reversed) {
  const int64_t v0 = std::max<int64_t>(s.dest, 0), v1 = std::min(s.dest + s.length, limit);
  if (v0 >= v1) return {};
  if (v0 == s.dest && v1 == s.dest + s.length) return {s};
  const double scale = double(s.length) / double(s.count);  // device pixels a crop pixel
  // Crop pixels [a, b), counted along the device axis, cover the visible part.
  const int64_t a = std::clamp<int64_t>(int64_t(std::floor((v0 - s.dest) / scale)), 0, s.count - 1);
  const int64_t b = std::clamp<int64_t>(int64_t(std::ceil((v1 - s.dest) / scale)), a + 1, s.count);
  const auto edge = [&](int64_t k) { return s.dest + int64_t(std::floor(double(k) * scale)); };
  const auto crop_of = [&](int64_t k, int64_t n) { return s.crop + (reversed ? s.count - k - n : k); };
  if (scale <= kWholePixelScale) return {{edge(a), std::max<int64_t>(1, edge(b) - edge(a)), crop_of(a, b - a), b - a}};
  std::vector<PaintSpan> pieces;
  for (int64_t k = a; k < b; ++k) {
    const int64_t d0 = std::max(edge(k), v0), d1 = std::min(edge(k + 1), v1);
    if (d0 < d1) pieces.push_back({d0, d1 - d0, crop_of(k, 1), 1});
  }
  return pieces;
}

// The device surface's size, or false when the context has none.
bool surface_size(PlatDc *dc, int64_t *width, int64_t *height) {
  PlatBitmapInfo info{};
  if (!plat_bitmap_info(plat_dc_surface(dc), &info)) return false;
  *width = info.width, *height = info.height;
  return true;
}

// Paints the crop into the device rectangle, only where it lands on the
// device surface: the rectangle and the crop are cut to it piece by piece
// (the slot's crop and display rectangle are put back after), so that the
// work follows the device, not the rectangle.
int render_visible(PlatDc *dc, int handle, ImageSlot *slot, int64_t x, int64_t y, int64_t w,
                   int64_t h, int flags) {
  const int angle = slot->display_angle;
  const bool side = angle == 90 || angle == 270;
  // Device x shows image x (0, 180) or image y (90, 270); the image axis
  // runs against the device axis where the angle mirrors it.
  int32_t &cx = side ? slot->crop_y : slot->crop_x, &cw = side ? slot->crop_height : slot->crop_width;
  int32_t &cy = side ? slot->crop_x : slot->crop_y, &ch = side ? slot->crop_width : slot->crop_height;
  std::vector<PaintSpan> across{{x, w, cx, cw}}, down{{y, h, cy, ch}};
  int64_t sw, sh;
  if (cw > 0 && ch > 0 && surface_size(dc, &sw, &sh)) {
    across = clip_span(across[0], sw, angle == 90 || angle == 180);
    down = clip_span(down[0], sh, angle == 180 || angle == 270);
  }
  const int mode = slot_paint_mode(slot, dc);
  int rc = 0;
  for (const PaintSpan &d : down) {
    for (const PaintSpan &a : across) {
      cx = int32_t(a.crop), cw = int32_t(a.count), cy = int32_t(d.crop), ch = int32_t(d.count);
      slot->display_x = display_saturate(a.dest), slot->display_width = display_saturate(a.length);
      slot->display_y = display_saturate(d.dest), slot->display_height = display_saturate(d.length);
      // Painting works in device units with the mapping reset.
      SavedMapping *saved = dc_reset_mapping(dc);
      rc = display_render(dc, handle, slot->display_x, slot->display_y, slot->display_width,
                          slot->display_height, mode, flags);
      dc_restore_mapping(saved, dc);
      if (rc < 0) return rc;
    }
  }
  return rc;
}

}  // namespace

int slot_paint(PlatDc *dc, int handle, int flags) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  slot->last_row = 0;
  const int x = slot->display_x, y = slot->display_y, w = slot->display_width, h = slot->display_height;
  if (w <= 0 || h <= 0) return IMG_ERR_EMPTY_RECT;
  PlatPoint corner[2] = {{x, y}, {display_saturate(int64_t(x) + w), display_saturate(int64_t(y) + h)}};
  dc_lp_to_dp(dc, corner, 2);
  const int64_t dx = std::min(corner[0].x, corner[1].x), dy = std::min(corner[0].y, corner[1].y);
  const int64_t dw = std::abs(int64_t(corner[1].x) - corner[0].x), dh = std::abs(int64_t(corner[1].y) - corner[0].y);
  const int32_t crop[4] = {slot->crop_x, slot->crop_y, slot->crop_width, slot->crop_height};
  const int rc = render_visible(dc, handle, slot, dx, dy, dw, dh, flags);
  slot->crop_x = crop[0], slot->crop_y = crop[1], slot->crop_width = crop[2], slot->crop_height = crop[3];
  slot->display_x = x, slot->display_y = y, slot->display_width = w, slot->display_height = h;
  return rc;
}
