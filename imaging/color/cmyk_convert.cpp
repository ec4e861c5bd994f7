// IMG_rgb_to_cmyk: 24-bit blue, green, red to 32-bit cyan, magenta, yellow,
// black with a black generated from the strongest ink.
#include "imaging/color/cmyk_convert.h"

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/geometry/slot_pixels.h"

void rgb_to_cmyk_pixel(const uint8_t *bgr, uint8_t *cmyk) {
  const int c = 255 - bgr[2], m = 255 - bgr[1], y = 255 - bgr[0];
  int strongest = c > m ? c : m;
  if (y > strongest) strongest = y;
  const int k = strongest * 3 / 10;  // 0.3 of the strongest ink, truncated
  const int inks[3] = {c, m, y};
  for (int i = 0; i < 3; ++i) {
    int v = (inks[i] - k) * 135 / 100;  // times 1.35, truncated
    cmyk[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  cmyk[3] = uint8_t(k);
}

extern "C" KORV_API int IMG_rgb_to_cmyk(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  // Only 3-byte pixels carry colour as stored; palette depths are refused.
  if (slot->dib->bits != 24) return IMG_ERR_DEPTH;
  const int32_t w = slot->width, h = slot->height;
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, 0, w, h, 32, 0);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  fresh->compression = IMG_COMPRESSION_PACKED;  // 32 bits without the marker: CMYK
  const int64_t in_line = slot->bytes_per_line, out_line = dib_bytes_per_line(w, 32);
  const uint8_t *src = dib_pixels(slot->dib);
  uint8_t *dst = dib_pixels(fresh);
  for (int32_t r = 0; r < h; ++r) {
    const int answer = statusbar_report(h);
    if (answer < 0) {
      mem_free_image(fresh);
      return answer;
    }
    for (int64_t x = 0; x < w; ++x)
      rgb_to_cmyk_pixel(src + r * in_line + 3 * x, dst + r * out_line + 4 * x);
  }
  pix_install_packed(slot, fresh);
  return 0;
}
