// Zooming and scrolling a slot shown in a window: changes of its crop
// rectangle, with the window's scroll bars kept in step and the window's
// pixels moved by a scroll.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/paint.h"
#include "core/settings.h"
#include "imaging/display/display.h"
#include "platform/platform.h"

namespace {

constexpr int kHorizontalScroll = 276;  // the horizontal bar's message
enum ScrollCode { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbTrack = 5 };

bool turned(const ImageSlot *s) { return s->display_angle == 90 || s->display_angle == 270; }
bool large(const ImageSlot *s) { return s->width > 65535 || s->height > 65535; }

void client_of(PlatWindow *window, int *w, int *h) {
  PlatRect r{};
  plat_get_client_rect(window, &r);
  *w = r.right - r.left, *h = r.bottom - r.top;
}

// Sets both bars from ranges and the crop origin; `hide` hides a bar whose
// range is below 2 (the zooms), otherwise such a bar gets the range 0. A
// bar runs from 0 to its range inclusive, so that its ends show the first
// and the last columns (rows); on a reversed axis position p stands for the
// origin range - p.
void set_bars(ImageSlot *slot, PlatWindow *window, int64_t hrange, int64_t vrange, bool hide) {
  const int shift = large(slot) ? 2 : 0;
  hrange >>= shift, vrange >>= shift;
  const int64_t x = slot->crop_x >> shift, y = slot->crop_y >> shift;
  const int angle = slot->display_angle;
  // A bar is hidden by its own range: at 90 and 270 degrees the horizontal
  // bar scrolls the image's height.
  auto set = [&](int bar, int64_t range, int64_t pos) {
    if (range < 2) {
      if (hide) plat_show_scroll_bar(window, bar, false);
      else plat_set_scroll_range(window, bar, 0, 0);
      return;
    }
    plat_set_scroll_range(window, bar, 0, int(range));
    plat_set_scroll_pos(window, bar, int(pos));
  };
  if (turned(slot)) {
    set(PLAT_SB_HORZ, vrange, angle == 90 ? vrange - y : y);
    set(PLAT_SB_VERT, hrange, angle == 270 ? hrange - x : x);
  } else {
    set(PLAT_SB_HORZ, hrange, angle == 180 ? hrange - x : x);
    set(PLAT_SB_VERT, vrange, angle == 180 ? vrange - y : y);
  }
}

// Clamps the crop into the image and installs it; resets the fractions.
void install_crop(int handle, ImageSlot *slot, int64_t x, int64_t y, int64_t w, int64_t h) {
  w = std::max<int64_t>(1, std::min<int64_t>(w, slot->width));
  h = std::max<int64_t>(1, std::min<int64_t>(h, slot->height));
  if (x + w > slot->width) x = slot->width - w;
  if (y + h > slot->height) y = slot->height - h;
  slot->scroll_fraction_x = slot->scroll_fraction_y = 0;
  IMG_set_croprect(handle, int(std::max<int64_t>(0, x)), int(std::max<int64_t>(0, y)), int(w), int(h));
}

// A position on an axis the display angle reverses stands for range - p.
bool mirrored_x(const ImageSlot *s) { return s->display_angle == 180 || s->display_angle == 270; }
bool mirrored_y(const ImageSlot *s) { return s->display_angle == 180 || s->display_angle == 90; }

}  // namespace

int display_update_scrollbars(ImageSlot *slot, PlatWindow *window) {
  if (!slot || !window || slot->no_scroll) return 0;
  const bool had_h = window->horizontal.visible, had_v = window->vertical.visible;
  int64_t hrange = int64_t(slot->width) - slot->crop_width;
  int64_t vrange = int64_t(slot->height) - slot->crop_height;
  int cw, ch;
  client_of(window, &cw, &ch);
  const int bar = window->bar_size;
  // Room the bars will take or give back.
  if (hrange != 0 && slot->scroll_x_max == 0) cw -= bar;
  if (vrange != 0 && slot->scroll_y_max == 0) ch -= bar;
  if (hrange == 0 && slot->scroll_x_max != 0) cw += bar;
  if (vrange == 0 && slot->scroll_y_max != 0) ch += bar;
  if (cw > 0 && ch > 0 && slot->crop_width > 0 && slot->crop_height > 0) {
    const double client_aspect = double(cw) / ch, crop_aspect = double(slot->crop_width) / slot->crop_height;
    if (std::abs(client_aspect - crop_aspect) > 0.02) {
      if (int64_t(cw) * hrange / slot->crop_width <= 2 * bar) hrange = 0;
      if (int64_t(ch) * vrange / slot->crop_height <= 2 * bar) vrange = 0;
    }
  }
  set_bars(slot, window, hrange, vrange, false);
  slot->scroll_x_max = int32_t(hrange);
  slot->scroll_y_max = int32_t(vrange);
  return (had_h != window->horizontal.visible || had_v != window->vertical.visible) ? 1 : 0;
}

int scroll_crop_by(ImageSlot *slot, int new_x, int new_y, PlatWindow *window) {
  int cw, ch;
  client_of(window, &cw, &ch);
  const bool horizontal_axis = new_x >= 0;  // the image axis that moves
  const int64_t range = horizontal_axis ? int64_t(slot->width) - slot->crop_width
                                        : int64_t(slot->height) - slot->crop_height;
  const bool mirror = horizontal_axis ? mirrored_x(slot) : mirrored_y(slot);
  int64_t old = horizontal_axis ? slot->crop_x : slot->crop_y;
  int64_t now = horizontal_axis ? new_x : new_y;
  if (mirror) old = range - old, now = range - now;
  // The window axis that scrolls: at 90 and 270 degrees the image's x runs
  // down the window.
  const bool window_x = turned(slot) ? !horizontal_axis : horizontal_axis;
  const int64_t client = window_x ? cw : ch;
  const int64_t crop = horizontal_axis ? slot->crop_width : slot->crop_height;
  int32_t &fraction = window_x ? slot->scroll_fraction_x : slot->scroll_fraction_y;
  if (crop <= 0) return 0;
  const int64_t distance = (old - now) * client * 256 / crop + fraction;
  // A window without client area shows nothing to move, but its crop still
  // follows the bar.
  if (distance == 0 && client > 0) return 0;
  const int64_t origin = mirror ? range - now : now;
  if (horizontal_axis) slot->crop_x = int32_t(std::max<int64_t>(0, origin));
  else slot->crop_y = int32_t(std::max<int64_t>(0, origin));
  // Whole pixels toward zero; the rest, with its sign, waits for the next
  // scroll, so that a move of less than a pixel never scrolls the window.
  const int64_t whole = distance / 256;
  fraction = int32_t(distance - whole * 256);
  return int(whole);
}

extern "C" {

KORV_API int IMG_zoom_bitmap(int handle, intptr_t window, int percent) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  PlatWindow *win = reinterpret_cast<PlatWindow *>(window);
  int cw = 1, ch = 1;
  if (win) client_of(win, &cw, &ch);
  int64_t w, h;
  if (percent <= 100) {
    w = slot->width, h = slot->height;
  } else {
    w = int64_t(slot->width / (percent / 100.0));
    h = cw > 0 ? int64_t(ch) * w / cw : slot->height;
  }
  int64_t x = slot->crop_x + (slot->crop_width - w) / 2, y = slot->crop_y + (slot->crop_height - h) / 2;
  x = std::max<int64_t>(0, x), y = std::max<int64_t>(0, y);
  const int64_t hrange = int64_t(slot->width) - w, vrange = int64_t(slot->height) - h;
  install_crop(handle, slot, x, y, w, h);
  if (win) set_bars(slot, win, hrange, vrange, true);
  return 0;
}

KORV_API int IMG_zoom_bitmap_1_to_1(int handle, intptr_t window, int percent, int centre) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  PlatWindow *win = reinterpret_cast<PlatWindow *>(window);
  int cw = 1, ch = 1;
  if (win) client_of(win, &cw, &ch);
  int64_t sw, sh, w, h;
  if (percent == 0) {
    w = slot->width, h = slot->height, sw = cw, sh = ch;
  } else {
    sw = std::min<int64_t>(int64_t(percent) * 100 * slot->width / 10000, cw);
    sh = std::min<int64_t>(int64_t(percent) * 100 * slot->height / 10000, ch);
    w = sw * 10000 / (int64_t(percent) * 100);
    h = sh * 10000 / (int64_t(percent) * 100);
  }
  int64_t x = slot->crop_x, y = slot->crop_y;
  if (centre) x += (slot->crop_width - w) >> 1, y += (slot->crop_height - h) >> 1;
  install_crop(handle, slot, std::max<int64_t>(0, x), std::max<int64_t>(0, y), w, h);
  if (win) set_bars(slot, win, int64_t(slot->width) - slot->crop_width, int64_t(slot->height) - slot->crop_height, true);
  return int((uint32_t(sh) & 0xFFFF) << 16 | (uint32_t(sw) & 0xFFFF));
}

KORV_API int IMG_zoom_bitmap_rect(int handle, intptr_t window, const int32_t *zoom_in,
                                  const int32_t *zoom_out, int device_units) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  PlatWindow *win = reinterpret_cast<PlatWindow *>(window);
  const int32_t *rect = zoom_out ? zoom_out : zoom_in;
  if (!rect || !win) return 0;
  int cw, ch;
  client_of(win, &cw, &ch);
  if (cw <= 0 || ch <= 0) return 0;
  int64_t rx = rect[0], ry = rect[1], rw, rh;
  if (device_units) {
    rw = rect[2], rh = rect[3];
  } else {
    // Corners in the window's logical units, through its context's mapping.
    PlatPoint p[2] = {{rect[0], rect[1]}, {rect[2], rect[3]}};
    if (win->surface) plat_lp_to_dp(win->surface, p, 2);
    rx = std::min(p[0].x, p[1].x), ry = std::min(p[0].y, p[1].y);
    rw = std::abs(int64_t(p[1].x) - p[0].x), rh = std::abs(int64_t(p[1].y) - p[0].y);
  }
  if (rw <= 0 || rh <= 0) return 0;
  const int angle = slot->display_angle;
  const int64_t ocw = slot->crop_width, och = slot->crop_height;
  int64_t x = slot->crop_x, y = slot->crop_y, w, h;
  if (!zoom_out) {
    int64_t ox, oy;
    if (!turned(slot)) {
      ox = ocw * rx / cw, w = ocw * rw / cw, oy = och * ry / ch, h = och * rh / ch;
      if (angle == 180) ox = (cw - rw - rx) * ocw / cw, oy = (ch - rh - ry) * och / ch;
    } else {
      oy = och * rx / cw, h = och * rw / cw, ox = ocw * ry / ch, w = ocw * rh / ch;
      if (angle == 90) oy = (cw - rw - rx) * och / cw;
      if (angle == 270) ox = (ch - rh - ry) * ocw / ch;
    }
    x += ox, y += oy;
  } else {
    if (!turned(slot)) w = cw * ocw / rw, h = ch * och / rh;
    else h = cw * och / rw, w = ch * ocw / rh;
    if (angle == 180 || angle == 270) x = x - w + ocw;
    if (angle == 180 || angle == 90) y = y - h + och;
  }
  w = std::max<int64_t>(1, std::min<int64_t>(w, slot->width));
  h = std::max<int64_t>(1, std::min<int64_t>(h, slot->height));
  x = std::max<int64_t>(0, x), y = std::max<int64_t>(0, y);
  install_crop(handle, slot, x, y, w, h);
  set_bars(slot, win, int64_t(slot->width) - slot->crop_width, int64_t(slot->height) - slot->crop_height, true);
  return 0;
}

KORV_API int IMG_scroll_bitmap(int handle, intptr_t window, intptr_t parameter, intptr_t, int message) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  PlatWindow *win = reinterpret_cast<PlatWindow *>(window);
  if (!win) return 0;
  const bool horizontal = message == kHorizontalScroll;
  const int bar = horizontal ? PLAT_SB_HORZ : PLAT_SB_VERT;
  // The image axis the bar moves.
  const bool image_x = turned(slot) ? !horizontal : horizontal;
  const int64_t range = image_x ? int64_t(slot->width) - slot->crop_width
                                : int64_t(slot->height) - slot->crop_height;
  const int64_t g = large(slot) ? range / 4 : range;
  const int64_t page = g < 4 ? g : g / 4;
  const int64_t line = g > 15 ? g / 16 : page;
  int64_t pos = plat_get_scroll_pos(win, bar);
  switch (int(parameter & 0xFFFF)) {
    case kLineUp: pos -= line; break;
    case kLineDown: pos += line; break;
    case kPageUp: pos -= page; break;
    case kPageDown: pos += page; break;
    case kThumbTrack: pos = (parameter >> 16) & 0xFFFF; break;
    default: break;
  }
  // The bar's last position shows the last columns (rows), also when it
  // counts in units of 4.
  pos = std::max<int64_t>(0, std::min<int64_t>(pos, g));
  const int64_t image_pos = pos == g ? range : large(slot) ? pos * 4 : pos;
  // The bar's position stands for a mirrored origin on a reversed axis.
  int64_t origin = image_pos;
  const bool mirror_bar = image_x ? mirrored_x(slot) : mirrored_y(slot);
  if (mirror_bar) origin = range - image_pos;
  const int distance = image_x ? scroll_crop_by(slot, int(std::max<int64_t>(0, origin)), -1, win)
                               : scroll_crop_by(slot, -1, int(std::max<int64_t>(0, origin)), win);
  plat_set_scroll_pos(win, bar, int(pos));
  if (distance == 0) return 0;
  if (horizontal) plat_scroll_window(win, distance, 0);
  else plat_scroll_window(win, 0, distance);
  return horizontal ? (distance < 0 ? 2 : 1) : (distance < 0 ? 4 : 3);
}

KORV_API int IMG_repaint_scroll(int handle, intptr_t dc, intptr_t window, int kind, const int32_t *update) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  PlatWindow *win = reinterpret_cast<PlatWindow *>(window);
  if (!win || !update) return 0;
  int cw, ch;
  client_of(win, &cw, &ch);
  if (cw <= 0 || ch <= 0) return 0;
  int64_t left = update[0], top = update[1];
  int64_t a = int64_t(update[2]) - update[0], b = int64_t(update[3]) - update[1];
  if (kind == 1 || kind == 2) a += 5;
  if (kind == 3 || kind == 4) b += 5;
  const int64_t cx = slot->crop_x, cy = slot->crop_y, ccw = slot->crop_width, cch = slot->crop_height;
  int64_t u, t, o, m;
  if (!turned(slot)) u = ccw * a / cw, t = cch * b / ch, o = ccw * left / cw, m = cch * top / ch;
  else u = ccw * b / ch, t = cch * a / cw, o = ccw * top / ch, m = cch * left / cw;
  int64_t x = cx + o, y = cy + m;
  // On a reversed axis the strip at window offset o ends o pixels before
  // the crop's far edge.
  switch (slot->display_angle) {
    case 180: x = ccw + cx - u - o, y = cch + cy - t - m; break;
    case 270: x = ccw + cx - u - o; break;
    case 90: y = cch + cy - t - m; break;
    default: break;
  }
  IMG_set_croprect(handle, int(std::max<int64_t>(0, x)), int(std::max<int64_t>(0, y)),
                   int(std::max<int64_t>(1, u)), int(std::max<int64_t>(1, t)));
  if (slot->is_runs && process_settings().alias_mode == 2) IMG_bitmap_palette(handle, dc);
  IMG_display_bitmap(handle, dc, int(left), int(top), int(a), int(b));
  slot->crop_x = int32_t(cx), slot->crop_y = int32_t(cy);
  slot->crop_width = int32_t(ccw), slot->crop_height = int32_t(cch);
  return 0;
}

}  // extern "C"
