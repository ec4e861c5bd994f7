// Fuzz target: the display, print, zoom and scroll entries over small slots
// of every depth (1-bit also as run rows), with rectangles, angles, zooms,
// scroll messages, raster operations and slot numbers from the input, on
// screens, printers and memory contexts of up to 512 x 512 pixels.
#include <cstdint>

#include "core/settings.h"
#include "fuzz/paint_fuzz.h"
#include "imaging/display/display.h"
#include "korvex.h"
#include "platform/gdi.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxSlots = 3;
constexpr int kMaxOps = 24;
constexpr int kDeviceDepths[] = {1, 4, 8, 24, 32};

PlatDc *make_dc(FuzzArgs &in, PlatBitmap **selected) {
  PlatDeviceCaps caps;
  caps.width = in.small(1, 512), caps.height = in.small(1, 512);
  caps.bits_per_pixel = kDeviceDepths[in.byte() % 5];
  caps.logpixels_x = in.small(1, 255) * 4, caps.logpixels_y = in.small(1, 255) * 4;
  caps.palette_size = caps.bits_per_pixel <= 8 ? 1 << caps.bits_per_pixel : in.byte() % 2 ? 256 : 0;
  const int kind = in.byte() % 3;
  if (kind != PLAT_DC_MEMORY) return plat_dc_create(PlatDcKind(kind), caps);
  PlatDc *dc = plat_dc_create_compatible(nullptr);
  if (!dc) return nullptr;
  *selected = plat_bitmap_create(caps.width, caps.height, caps.bits_per_pixel);
  if (*selected) plat_select_bitmap(dc, *selected);
  return dc;
}

void paint_op(FuzzArgs &in, const int *live, int count, PlatDc *dc, PlatWindow *window) {
  const intptr_t d = reinterpret_cast<intptr_t>(dc), w = reinterpret_cast<intptr_t>(window);
  const uint8_t op = in.byte();
  const int h = in.handle(live, count);
  switch (op % 26) {
    case 0: IMG_display_bitmap(h, d, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 1: IMG_display_bitmap_transp(h, d, in.coord(), in.coord(), in.coord(), in.coord(), in.word()); break;
    case 2: IMG_print_bitmap(h, d, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 3: IMG_print_bitmap_fast(h, d, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 4: IMG_display_bitmap_aspect(h, d, w, in.coord(), in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 5: IMG_display_fit_to_height(h, d, w, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 6: IMG_display_fit_to_width(h, d, w, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 7: IMG_set_croprect(h, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 8: IMG_set_croprect_scroll(h, w, in.coord(), in.coord(), in.coord(), in.coord(), in.byte() & 1); break;
    case 9: IMG_set_display_angle(h, in.byte() % 5 * 90); break;
    case 10: IMG_set_gamma(h, in.coord()); break;
    case 11: IMG_bitmap_palette(h, d); break;
    case 12: {
      const intptr_t palette = IMG_get_bitmap_palette(h);
      if (palette > 0) plat_palette_delete(reinterpret_cast<PlatPalette *>(palette));
      break;
    }
    case 13: IMG_zoom_bitmap(h, w, in.coord()); break;
    case 14: IMG_zoom_bitmap_1_to_1(h, w, in.coord(), in.byte() & 1); break;
    case 15: {
      const int32_t a[4] = {in.coord(), in.coord(), in.coord(), in.coord()};
      const int32_t b[4] = {in.coord(), in.coord(), in.coord(), in.coord()};
      const uint8_t which = in.byte();
      IMG_zoom_bitmap_rect(h, w, which & 1 ? a : nullptr, which & 2 ? b : nullptr, which & 4);
      break;
    }
    case 16: {
      const intptr_t parameter = intptr_t(in.byte() % 7) | (intptr_t(in.coord() & 0xFFFF) << 16);
      IMG_scroll_bitmap(h, w, parameter, 0, in.byte() & 1 ? 276 : 277);
      break;
    }
    case 17: {
      const int32_t update[4] = {in.coord(), in.coord(), in.coord(), in.coord()};
      IMG_repaint_scroll(h, d, w, in.small(0, 5), update);
      break;
    }
    case 18: IMGLOW_set_alias_img(h, in.small(-1, 5)); break;
    case 19: {
      static const uint32_t kRops[] = {PLAT_SRCCOPY, PLAT_SRCPAINT, PLAT_SRCAND, PLAT_SRCINVERT,
                                       PLAT_NOTSRCCOPY, PLAT_PATCOPY, PLAT_DSTINVERT, PLAT_BLACKNESS};
      const uint8_t k = in.byte();
      IMGLOW_set_rop(h, k < 200 ? kRops[k % 8] : in.word());
      break;
    }
    case 20: IMGLOW_set_transp_color(h, int(in.word())); break;
    case 21: IMGLOW_set_alias(in.small(-1, 5)); break;
    case 22: IMGLOW_autocolor(in.byte() & 1); break;
    case 23: IMGLOW_set_dithermode(in.small(-1, 3)); break;
    case 24: IMGLOW_set_alias_quality(in.coord()); break;
    default: {
      int x = in.coord(), y = in.coord();
      if (in.byte() & 1) IMGLOW_map_image_to_wnd(h, window, &x, &y);
      else IMGLOW_map_wnd_to_image(h, window, &x, &y);
      break;
    }
  }
}

// The process settings the operations change, back as a new process has
// them.
void reset_display_settings() {
  IMGLOW_set_alias(2);
  IMGLOW_autocolor(1);
  IMGLOW_set_dithermode(1);
  IMGLOW_set_alias_quality(100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > 8192) return 0;
  reset_display_settings();
  FuzzArgs in(data, size);
  int live[kMaxSlots];
  int count = 0;
  const int wanted = in.small(1, kMaxSlots);
  for (int i = 0; i < wanted; ++i) {
    const uint8_t kind = in.byte();
    const int bits = kFuzzDepths[kind % 6];
    const int32_t w = in.small(1, 160), h = in.small(1, 120);
    const int handle = fuzz_make_slot(in, bits, w, h, kind & 0x40, kind & 0x80);
    if (handle >= 0) live[count++] = handle;
  }
  PlatBitmap *selected = nullptr;
  PlatDc *dc = make_dc(in, &selected);
  PlatWindow window(in.small(0, 512), in.small(0, 512), in.small(0, 20));
  for (int i = 0; i < kMaxOps && !in.empty(); ++i) paint_op(in, live, count, dc, &window);
  // A palette realised without a painting after it stays the caller's to
  // release (painting releases it).
  for (int i = 0; i < count; ++i) slot_release_palette(slot_get(live[i]), dc);
  for (int i = 0; i < count; ++i) IMG_delete_bitmap(live[i]);
  if (dc) plat_dc_delete(dc);
  if (selected) plat_bitmap_delete(selected);
  reset_display_settings();
  return 0;
}
