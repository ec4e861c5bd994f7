// IMG_color_gray: any image of 4 bits or more becomes 8-bit grey over the
// grey-ramp palette.
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

inline uint8_t luminance(unsigned b, unsigned g, unsigned r) {
  return uint8_t((75 * g + 14 * b + 38 * r) >> 7);
}

// A grey palette entry keeps its level exactly; a coloured one gives its
// luminance.
inline uint8_t palette_grey(const PaletteEntry &p) {
  if (p.blue == p.green && p.green == p.red) return p.red;
  return luminance(p.blue, p.green, p.red);
}

void grey_row(const BitmapHeaderBlock *h, uint8_t *src, uint8_t *dst, int32_t width) {
  switch (h->bits) {
    case 4:
      for (int64_t x = 0; x < width; ++x) {
        const PaletteEntry &p = h->palette[(x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4];
        dst[x] = luminance(p.blue, p.green, p.red);
      }
      return;
    case 8:
      for (int64_t x = 0; x < width; ++x) dst[x] = palette_grey(h->palette[src[x]]);
      return;
    case 16:
      for (int64_t x = 0; x < width; ++x) dst[x] = palette_grey(h->palette[src[2 * x + 1]]);
      return;
    case 32:
      cmyk_to_rgb_row(src, src, width * 4, h->compression);
      [[fallthrough]];
    default:
      for (int64_t x = 0; x < width; ++x) {
        const uint8_t *p = src + 3 * x;
        dst[x] = luminance(p[0], p[1], p[2]);
      }
  }
}

}  // namespace

extern "C" KORV_API int IMG_color_gray(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  pix_drop_window_level(slot);
  const int bits = slot->dib->bits;
  if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return IMG_ERR_UNKNOWN;
  const int32_t w = slot->width, h = slot->height;
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, 0, w, h, 8, 0);
  auto *row = static_cast<uint8_t *>(mem_alloc(size_t(slot->bytes_per_line) + 16));
  if (!fresh || !row) {
    mem_free_image(fresh);
    mem_free(row);
    return IMG_ERR_NO_MEMORY;
  }
  palette_build(fresh, "tiff");
  // The colour order marker of 32-bit pixels means nothing at 8 bits.
  if (fresh->compression == IMG_COMPRESSION_BGRX) fresh->compression = IMG_COMPRESSION_PACKED;
  const int64_t in_line = slot->bytes_per_line, out_line = dib_bytes_per_line(w, 8);
  const uint8_t *src = dib_pixels(slot->dib);
  uint8_t *dst = dib_pixels(fresh);
  for (int32_t r = 0; r < h; ++r) {
    const int answer = statusbar_report(h);
    if (answer < 0) {
      mem_free_image(fresh);
      mem_free(row);
      return answer;
    }
    std::memcpy(row, src + r * in_line, size_t(in_line));
    grey_row(slot->dib, row, dst + r * out_line, w);
  }
  mem_free(row);
  pix_install_packed(slot, fresh);
  return 0;
}
