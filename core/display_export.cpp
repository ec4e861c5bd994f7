// The public display, print and slot-processing entries: what each stores
// in the slot before the painter runs, the fits, crops and angles, palettes
// on palette devices, and the plane and overlay operations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/paint.h"
#include "core/save_frame.h"
#include "core/settings.h"
#include "core/slot.h"
#include "imaging/display/display.h"
#include "platform/platform.h"

namespace {

PlatDc *dc_of(intptr_t dc) { return reinterpret_cast<PlatDc *>(dc); }
PlatWindow *window_of(intptr_t window) { return reinterpret_cast<PlatWindow *>(window); }

bool turned(const ImageSlot *slot) { return slot->display_angle == 90 || slot->display_angle == 270; }

// Marks a slot as painted by this thread for the life of the object.
class Busy {
 public:
  explicit Busy(ImageSlot *slot) : slot_(slot) { slot_->display_busy = slot_thread_token(); }
  ~Busy() { slot_->display_busy = 0; }
  Busy(const Busy &) = delete;
  Busy &operator=(const Busy &) = delete;

 private:
  ImageSlot *slot_;
};

void release_realised(ImageSlot *slot, PlatDc *dc) {
  if (slot->display_palette) slot_release_palette(slot, dc);
}

int client_size(PlatWindow *window, int *w, int *h) {
  PlatRect r{};
  if (!window || !plat_get_client_rect(window, &r)) return 0;
  *w = r.right - r.left, *h = r.bottom - r.top;
  return 1;
}

// Paints at the display rectangle and releases a palette realised for it.
int paint_now(ImageSlot *slot, int handle, PlatDc *dc) {
  const int rc = slot_paint(dc, handle, 0);
  release_realised(slot, dc);
  return rc;
}

}  // namespace

int display_update_scrollbars(ImageSlot *slot, PlatWindow *window);

namespace {

// The common tail of the fits: the scroll bars follow the new crop; when
// they left the client area as it was the slot is painted, otherwise the
// fit runs once more into the new client area.
template <typename Refit>
int paint_or_refit(ImageSlot *slot, int handle, intptr_t dc, intptr_t window, int width,
                   int height, Refit refit) {
  PlatWindow *win = window_of(window);
  const int result = display_update_scrollbars(slot, win);
  if (result == 0) {
    paint_now(slot, handle, dc_of(dc));
  } else if (!slot->aspect_painting) {
    int cw = width, ch = height;
    client_size(win, &cw, &ch);
    slot->aspect_painting = 1;
    slot->display_busy = 0;
    refit(cw, ch);
    slot->display_busy = slot_thread_token();
    slot->aspect_painting = 0;
  }
  return result;
}

}  // namespace

extern "C" {

KORV_API int IMG_set_croprect(int handle, int x, int y, int width, int height) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (x < 0 || x >= slot->width) x = 0;
  if (y < 0 || y >= slot->height) y = 0;
  if (width <= 0) width = 1;
  if (height <= 0) height = 1;
  slot->crop_x = x, slot->crop_y = y;
  slot->crop_width = std::min<int64_t>(width, int64_t(slot->width) - x);
  slot->crop_height = std::min<int64_t>(height, int64_t(slot->height) - y);
  return 0;
}

KORV_API int IMG_set_display_angle(int handle, int angle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return IMG_ERR_UNKNOWN;
  slot->display_angle = angle;
  return 0;
}

KORV_API int IMG_set_gamma(int handle, int gamma) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  slot->gamma = gamma;
  return 0;
}

KORV_API int IMG_set_profile(int, int) { return 0; }

KORV_API int IMG_display_bitmap(int handle, intptr_t dc, int x, int y, int width, int height) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  Busy busy(slot);
  slot->display_x = x, slot->display_y = y;
  slot->display_width = std::abs(width), slot->display_height = std::abs(height);
  // A negative size mirrors the image for this painting only.
  if (width < 0) IMG_flip_bitmapx(handle);
  if (height < 0) IMG_flip_bitmapy(handle);
  const int rc = paint_now(slot, handle, dc_of(dc));
  if (width < 0) IMG_flip_bitmapx(handle);
  if (height < 0) IMG_flip_bitmapy(handle);
  return rc;
}

KORV_API int IMG_display_bitmap_transp(int handle, intptr_t dc, int x, int y, int width,
                                       int height, uint32_t colour) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  Busy busy(slot);
  slot->display_x = x, slot->display_y = y, slot->display_width = width, slot->display_height = height;
  slot->transparent_colour = colour;
  const int32_t was = slot->transparent_painting;
  if (colour != 0) slot->transparent_painting = 1;
  const int rc = paint_now(slot, handle, dc_of(dc));
  slot->transparent_painting = was;
  return rc;
}

KORV_API int IMG_display_bitmap_iac(int handle, intptr_t, intptr_t, int x, int y, int width,
                                    int height, intptr_t) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  slot->display_x = x, slot->display_y = y, slot->display_width = width, slot->display_height = height;
  return 0;
}

KORV_API int IMG_print_bitmap(int handle, intptr_t dc, int x, int y, int width, int height) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  Busy busy(slot);
  slot->display_x = x, slot->display_y = y, slot->display_width = width, slot->display_height = height;
  return slot_paint(dc_of(dc), handle, 1);
}

KORV_API int IMG_print_bitmap_fast(int handle, intptr_t dc, int x, int y, int width, int height) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  Busy busy(slot);
  slot->display_x = x, slot->display_y = y, slot->display_width = width, slot->display_height = height;
  return print_render_fast(dc_of(dc), handle);
}

KORV_API int IMG_display_bitmap_aspect(int handle, intptr_t dc, intptr_t window, int x, int y,
                                       int width, int height, int zoom) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (width <= 0 || height <= 0) return IMG_ERR_EMPTY_RECT;
  Busy busy(slot);
  const bool side = turned(slot);
  const int W = slot->width, H = slot->height;
  const int old_cw = slot->crop_width, old_ch = slot->crop_height;
  if (zoom != 0) {
    int64_t cw = int64_t(width) * 100 / zoom, ch = int64_t(height) * 100 / zoom;
    if (side) std::swap(cw, ch);
    if (cw > W) {
      cw = W;
      ch = side ? cw * width / std::max(1, height) : cw * height / std::max(1, width);
    }
    if (ch > H) {
      ch = H;
      cw = side ? ch * height / std::max(1, width) : ch * width / std::max(1, height);
    }
    slot->crop_width = int(std::max<int64_t>(1, std::min<int64_t>(cw, W)));
    slot->crop_height = int(std::max<int64_t>(1, std::min<int64_t>(ch, H)));
    slot->display_x = x, slot->display_y = y, slot->display_width = width, slot->display_height = height;
    if (zoom != slot->zoom_x) {
      slot->crop_x -= (slot->crop_width - old_cw) / 2;
      slot->crop_y -= (slot->crop_height - old_ch) / 2;
    }
  } else {
    // Fit the whole image, centred, with its aspect.
    const int iw = side ? H : W, ih = side ? W : H;
    int64_t fw = width, fh = int64_t(ih) * width / std::max(1, iw);
    if (fh > height) fh = height, fw = int64_t(iw) * height / std::max(1, ih);
    fw = std::max<int64_t>(1, fw), fh = std::max<int64_t>(1, fh);
    slot->crop_x = slot->crop_y = 0, slot->crop_width = W, slot->crop_height = H;
    slot->display_x = display_saturate(x + (width - fw) / 2), slot->display_y = display_saturate(y + (height - fh) / 2);
    slot->display_width = int(fw), slot->display_height = int(fh);
  }
  slot->zoom_x = zoom;
  if (slot->display_angle == 90 || slot->display_angle == 180) slot->crop_y -= slot->crop_height - old_ch;
  if (slot->display_angle == 270 || slot->display_angle == 180) slot->crop_x -= slot->crop_width - old_cw;
  slot->crop_x = std::max(0, std::min(slot->crop_x, W - slot->crop_width));
  slot->crop_y = std::max(0, std::min(slot->crop_y, H - slot->crop_height));
  return paint_or_refit(slot, handle, dc, window, width, height, [&](int cw, int ch) {
    IMG_display_bitmap_aspect(handle, dc, window, 0, 0, cw, ch, zoom);
  });
}

}  // extern "C"

namespace {

// The fit to one side: `along` is the window size of the fitted axis.
int fit(int handle, intptr_t dc, intptr_t window, int x, int y, int width, int height, bool to_width) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (width <= 0 || height <= 0) return IMG_ERR_EMPTY_RECT;
  Busy busy(slot);
  const bool side = turned(slot);
  const int64_t W = side ? slot->height : slot->width, H = side ? slot->width : slot->height;
  int64_t cx = side ? slot->crop_y : slot->crop_x, cy = side ? slot->crop_x : slot->crop_y;
  int64_t cw, ch, shown;
  int dx = x, dy = y, dw = width, dh = height;
  if (!to_width) {
    const int64_t g = int64_t(std::floor(double(H) / height * width + 0.5));
    if (W < g) {
      cx = cy = 0, cw = W, ch = H;
      shown = int64_t(std::floor(double(W) * height / H + 0.5));
      dx = display_saturate(x + (width - shown) / 2), dw = display_saturate(shown);
    } else {
      cy = 0, cw = g, ch = H;
      shown = width;
    }
  } else {
    const int64_t g = int64_t(std::floor(double(height) * W / width + 0.5));
    if (g >= H) {
      cx = cy = 0, cw = W, ch = H;
      shown = int64_t(std::floor(double(width) * H / W + 0.5));
      dy = display_saturate(y + (height - shown) / 2), dh = display_saturate(shown);
    } else {
      cx = 0, cw = W, ch = g;
      shown = height;
    }
  }
  if (side) IMG_set_croprect(handle, int(cy), int(cx), int(ch), int(cw));
  else IMG_set_croprect(handle, int(cx), int(cy), int(cw), int(ch));
  slot->display_x = dx, slot->display_y = dy, slot->display_width = dw, slot->display_height = dh;
  paint_or_refit(slot, handle, dc, window, width, height, [&](int cw, int ch) {
    fit(handle, dc, window, 0, 0, cw, ch, to_width);
  });
  const int64_t base = to_width ? (side ? slot->crop_width : slot->crop_height)
                                : (side ? slot->crop_height : slot->crop_width);
  const int64_t zoom = base > 0 ? shown * 100 / base : 0;
  return zoom > 0 ? int(zoom) : 0;
}

}  // namespace

extern "C" {

KORV_API int IMG_display_fit_to_height(int handle, intptr_t dc, intptr_t window, int x, int y,
                                       int width, int height) {
  return fit(handle, dc, window, x, y, width, height, false);
}

KORV_API int IMG_display_fit_to_width(int handle, intptr_t dc, intptr_t window, int x, int y,
                                      int width, int height) {
  return fit(handle, dc, window, x, y, width, height, true);
}

KORV_API int IMG_set_croprect_scroll(int handle, intptr_t window, int x, int y, int width,
                                     int height, int keep) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  int64_t cw = std::min<int64_t>(std::max(width, 1), slot->width);
  int64_t ch = std::min<int64_t>(std::max(height, 1), slot->height);
  int64_t cx = std::max(x, 0), cy = std::max(y, 0);
  if (cx + cw > slot->width) cx = slot->width - cw;
  if (cy + ch > slot->height) cy = slot->height - ch;
  PlatWindow *win = window_of(window);
  int client_w = 0, client_h = 0;
  client_size(win, &client_w, &client_h);
  if (keep && client_w > 0) {
    const bool side = turned(slot);
    double a = side ? double(ch) : double(cw), b = side ? double(cw) : double(ch);
    const double r = double(client_h) / client_w;
    if (r > b / a) a = b / r;
    else b = r * a;
    cw = int64_t(side ? b : a), ch = int64_t(side ? a : b);
  }
  IMG_set_croprect(handle, int(cx), int(cy), int(std::max<int64_t>(1, cw)), int(std::max<int64_t>(1, ch)));
  display_update_scrollbars(slot, win);
  const int64_t zoom = slot->crop_width > 0 ? int64_t(client_w) * 100 / slot->crop_width : 0;
  return zoom < 1 ? 0 : int(zoom);
}

KORV_API intptr_t IMG_get_bitmap_palette(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  const int bits = slot->dib->bits;
  const bool autocolor = autocolor_setting() != 0;
  const int alias = process_settings().alias_mode;
  int count = 256;
  if (!autocolor) count = bits == 1 ? (alias == 2 ? 256 : 2) : bits == 4 ? 16 : 256;
  std::vector<PlatRgb> entries(static_cast<size_t>(count));
  if (bits == 1 && alias == 2 && !autocolor) {
    for (int i = 0; i < count; ++i) entries[size_t(i)] = PlatRgb{uint8_t(i), uint8_t(i), uint8_t(i)};
  } else if (bits > 23 || autocolor) {
    for (int i = 0; i < count; ++i) {
      uint8_t b, g, r;
      dither_palette_entry(i, &b, &g, &r);
      entries[size_t(i)] = PlatRgb{r, g, b};
    }
  } else {
    uint8_t lut[256];
    slot_build_display_lut(slot, lut);
    for (int i = 0; i < count && i < 256; ++i) {
      const PaletteEntry &e = slot->dib->palette[i];
      entries[size_t(i)] = PlatRgb{lut[e.red], lut[e.green], lut[e.blue]};
    }
  }
  PlatPalette *palette = plat_palette_create(entries.data(), count);
  return palette ? reinterpret_cast<intptr_t>(palette) : intptr_t(IMG_ERR_NO_MEMORY);
}

KORV_API int IMG_bitmap_palette(int handle, intptr_t dc) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  const int bits = slot->dib->bits;
  const bool direct = autocolor_setting() != 0;
  if (bits <= 4 && direct) return 0;
  const int alias = slot->alias_mode ? slot->alias_mode : process_settings().alias_mode;
  const int count = bits == 1 ? (alias == 2 ? 256 : 2) : bits == 4 ? 16 : 256;
  std::vector<uint8_t> bgr(static_cast<size_t>(count) * 3);
  if (bits == 1 && alias == 2) {
    for (int i = 0; i < count; ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = uint8_t(i);
  } else if ((bits < 24 && !direct) || bits == 4) {
    uint8_t lut[256];
    slot_build_display_lut(slot, lut);
    for (int i = 0; i < count; ++i) {
      const PaletteEntry &e = slot->dib->palette[i];
      bgr[3 * i] = lut[e.blue], bgr[3 * i + 1] = lut[e.green], bgr[3 * i + 2] = lut[e.red];
    }
  } else {
    for (int i = 0; i < count; ++i) dither_palette_entry(i, &bgr[3 * i], &bgr[3 * i + 1], &bgr[3 * i + 2]);
  }
  return slot_realize_palette(slot, bgr.data(), count, dc_of(dc)) < 0 ? IMG_ERR_NO_MEMORY : 0;
}

KORV_API int IMG_animate(intptr_t dc, const char *path, int x, int y, int width, int height) {
  const int delay = IMGLOW_get_anim_delay(path);
  if (delay < 0) return delay;
  const intptr_t file = file_open(path, 0);
  if (file < 0) return IMG_ERR_OPEN;
  for (int page = 0;; ++page) {
    const uint32_t started = plat_tick_count();
    const int slot = IMG_decompress_bitmap_fd(file, 0, page);
    if (slot < 0) break;
    IMG_bitmap_palette(slot, dc);
    IMG_display_bitmap(slot, dc, x, y, width, height);
    IMG_delete_bitmap(slot);
    while (plat_tick_count() - started < uint32_t(delay) * 10u) plat_sleep_ms(1);
  }
  plat_close_handle(file);
  return 0;
}

KORV_API int IMG_color_combine(int b, int g, int r, int d, int kind) {
  const ImageSlot *planes[4] = {slot_get(b), slot_get(g), slot_get(r), kind == 4 ? slot_get(d) : nullptr};
  const int n = kind == 4 ? 4 : 3;
  // Every plane must be an 8-bit image of the red plane's size.
  for (int i = 0; i < n; ++i) {
    if (!planes[i] || !planes[i]->dib || planes[i]->is_runs) return IMG_ERR_HANDLE;
    if (planes[i]->dib->bits != 8) return IMG_ERR_DEPTH;
    if (planes[i]->width != planes[2]->width || planes[i]->height != planes[2]->height) return IMG_ERR_BAD_DATA;
  }
  const int w = planes[2]->width, h = planes[2]->height, bits = n * 8;
  const int bpl = dib_bytes_per_line(w, bits);
  size_t bytes;
  if (!mem_size_product(uint64_t(bpl), uint64_t(h), IMG_HEADER_BYTES, &bytes)) return IMG_ERR_NO_MEMORY;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc(bytes));
  if (!dib) return IMG_ERR_NO_MEMORY;
  std::memset(dib, 0, bytes);
  dib->size = IMG_HEADER_BYTES, dib->width = w, dib->height = h, dib->planes = 1;
  dib->bits = int16_t(bits);
  dib->image_size = uint32_t(int64_t(bpl) * h);
  dib->x_resolution = planes[2]->dib->x_resolution, dib->y_resolution = planes[2]->dib->y_resolution;
  uint8_t *out = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES;
  for (int row = 0; row < h; ++row)
    for (int i = 0; i < n; ++i) {
      const uint8_t *src = dib_pixels(planes[i]->dib) + int64_t(row) * planes[i]->bytes_per_line;
      uint8_t *dst = out + int64_t(row) * bpl + i;
      for (int x = 0; x < w; ++x) dst[x * n] = src[x];
    }
  const int handle = IMG_create_handle(dib);
  mem_free(dib);
  return handle;
}

KORV_API int IMG_color_separate(int handle, int plane) {
  const ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  const int bits = slot->dib->bits;
  if (bits != 24 && bits != 32) return IMG_ERR_DEPTH;
  const int n = bits / 8;
  if (plane < 0 || plane >= n) return IMG_ERR_DEPTH;
  const int w = slot->width, h = slot->height, bpl = dib_bytes_per_line(w, 8);
  size_t bytes;
  if (!mem_size_product(uint64_t(bpl), uint64_t(h), IMG_HEADER_BYTES + 1024, &bytes)) return IMG_ERR_NO_MEMORY;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc(bytes));
  if (!dib) return IMG_ERR_NO_MEMORY;
  std::memset(dib, 0, bytes);
  dib->size = IMG_HEADER_BYTES, dib->width = w, dib->height = h, dib->planes = 1, dib->bits = 8;
  dib->image_size = uint32_t(int64_t(bpl) * h);
  dib->x_resolution = slot->dib->x_resolution, dib->y_resolution = slot->dib->y_resolution;
  palette_build(dib, "tiff");
  uint8_t *out = dib_pixels(dib);
  for (int row = 0; row < h; ++row) {
    const uint8_t *src = dib_pixels(slot->dib) + int64_t(row) * slot->bytes_per_line;
    uint8_t *dst = out + int64_t(row) * bpl;
    for (int x = 0; x < w; ++x) dst[x] = src[x * n + plane];
  }
  const int result = IMG_create_handle(dib);
  mem_free(dib);
  return result;
}

KORV_API int IMG_merge_bitmap_handle(int dest, int source, int mode, int x, int y) {
  ImageSlot *d = slot_get(dest);
  ImageSlot *s = slot_get(source);
  if (!d || !s || !d->dib || !s->dib) return IMG_ERR_HANDLE;
  const int bits = d->dib->bits;
  if (s->dib->bits != bits) return IMG_ERR_DEPTH;
  const bool d_runs = d->is_runs, s_runs = s->is_runs;
  if (d_runs && IMG_runs_to_dib(dest) < 0) return IMG_ERR_NO_MEMORY;
  if (s_runs && source != dest && IMG_runs_to_dib(source) < 0) {
    if (d_runs) IMG_dib_to_runs(dest);
    return IMG_ERR_NO_MEMORY;
  }
  const int64_t bx = bits == 1 ? x / 8 : bits == 4 ? x / 2 : int64_t(x) * (bits / 8);
  const int d_len = dib_bytes_per_line(d->width, bits);
  const int s_bytes = int((int64_t(bits) * s->width + 7) / 8);
  std::vector<uint8_t> drow(size_t(d_len) + 8), srow(size_t(dib_bytes_per_line(s->width, bits)) + 8);
  for (int i = 0; i < s->height; ++i) {
    const int64_t ty = int64_t(y) + i;
    if (ty < 0 || ty >= d->height || bx >= d_len) continue;
    if (IMGLOW_get_raster(dest, drow.data(), int(ty), 0) < 0) continue;
    if (IMGLOW_get_raster(source, srow.data(), i, 0) < 0) continue;
    for (int j = 0; j < s_bytes; ++j) {
      const int64_t at = bx + j;
      if (at < 0) continue;
      if (at >= d_len) break;
      uint8_t &o = drow[size_t(at)];
      const uint8_t v = srow[size_t(j)];
      switch (mode) {
        case 0: o = v; break;
        case 1: o = uint8_t(o | v); break;
        case 2: o = uint8_t(o & v); break;
        case 3: if (v != 255) o = uint8_t(o * 70 / 100); break;
        case 4: if (v != 0) o = uint8_t(o * 70 / 100); break;
        default: break;
      }
    }
    IMGLOW_put_raster(dest, drow.data(), int(ty), 0);
  }
  if (s_runs && source != dest) IMG_dib_to_runs(source);
  if (d_runs) IMG_dib_to_runs(dest);
  return 0;
}

KORV_API int IMG_merge_bitmap_alpha(int handle, BitmapHeaderBlock *target, int x, int y, int value) {
  const ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  if (slot->dib->bits != 32 || slot->dib->compression != IMG_COMPRESSION_BGRX) return IMG_ERR_UNKNOWN;
  if (!target || target->bits != 24 || target->width <= 0 || target->height <= 0) return IMG_ERR_BAD_DATA;
  if (x < 0 || x >= target->width) return 0;
  const int t_bpl = dib_bytes_per_line(target->width, 24);
  uint8_t *t_pixels = dib_pixels(target);
  const int count = std::min(slot->width, target->width - x);
  for (int i = 0; i < slot->height; ++i) {
    // Overlay row i from the top lands on target row y + i from the top.
    const int64_t stored = int64_t(target->height) - 1 - (int64_t(y) + i);
    if (stored < 0) break;
    if (stored >= target->height) continue;
    const uint8_t *src = dib_pixels(slot->dib) + int64_t(slot->height - 1 - i) * slot->bytes_per_line;
    row_merge_alpha(src, t_pixels + stored * t_bpl + int64_t(x) * 3, count, value);
  }
  return 0;
}

}  // extern "C"
