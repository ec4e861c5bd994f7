// Colour conversion of decoded JPEG rows to the bitmap's pixel bytes.
// Samples arrive level-shifted back to 0..255; chroma terms come from
// constant tables indexed by the chroma sample, in 16.16 fixed point and
// rounded to nearest (the green term rounds the sum of its two parts).
#include "codecs/tone/jpeg_decoder.h"

namespace {

struct ColourTables {
  int16_t cr_r[256], cb_b[256];
  int32_t cb_g[256], cr_g[256];  // scaled by 2^16; green = (cb_g + cr_g) >> 16
  uint8_t limit[1280];  // limit[x + 512] = clamp(x, 0, 255) for x in -512..767
  ColourTables() {
    for (int i = 0; i < 256; ++i) {
      int s = i - 128;  // chroma as a signed sample
      cr_r[i] = int16_t((91881 * s + 32768) >> 16);    // 1.402
      cb_b[i] = int16_t((116130 * s + 32768) >> 16);   // 1.772
      cb_g[i] = -22554 * s;                            // -0.34414
      cr_g[i] = -46802 * s + 32768;                    // -0.71414, with rounding
    }
    for (int x = -512; x < 768; ++x) limit[x + 512] = uint8_t(x < 0 ? 0 : x > 255 ? 255 : x);
  }
};

const ColourTables &tables() {
  static const ColourTables t;
  return t;
}

template <int Shift>
inline void ycc_row(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out,
                    int width) {
  const ColourTables &t = tables();
  const uint8_t *L = t.limit + 512;
  for (int x = 0; x < width; ++x, out += 3) {
    int Y = y[x], b = cb[x >> Shift], r = cr[x >> Shift];
    out[0] = L[Y + t.cb_b[b]];
    out[1] = L[Y + ((t.cb_g[b] + t.cr_g[r]) >> 16)];
    out[2] = L[Y + t.cr_r[r]];
  }
}

}  // namespace

void jpeg_ycc_to_bgr_h1(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out,
                        int width) {
  ycc_row<0>(y, cb, cr, out, width);
}
void jpeg_ycc_to_bgr_h2(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out,
                        int width) {
  ycc_row<1>(y, cb, cr, out, width);
}
void jpeg_ycc_to_bgr_h4(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out,
                        int width) {
  ycc_row<2>(y, cb, cr, out, width);
}

void jpeg_rgb_to_bgr(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *out,
                     int width) {
  for (int x = 0; x < width; ++x, out += 3) {
    out[0] = b[x];
    out[1] = g[x];
    out[2] = r[x];
  }
}

void jpeg_four_to_pixels(int mode, const uint8_t *c0, const uint8_t *c1, const uint8_t *c2,
                         const uint8_t *c3, uint8_t *out, int width) {
  const ColourTables &t = tables();
  const uint8_t *L = t.limit + 512;
  for (int x = 0; x < width; ++x, out += 4) {
    int Y = c0[x], b = c1[x], r = c2[x], K = c3[x];
    switch (mode) {
      case 0:  // inverted CMYK
        out[0] = uint8_t(255 - Y);
        out[1] = uint8_t(255 - b);
        out[2] = uint8_t(255 - r);
        out[3] = uint8_t(255 - K);
        break;
      case 2:  // YCCK
        out[0] = L[Y + t.cr_r[r]];
        out[1] = L[Y + ((t.cb_g[b] + t.cr_g[r]) >> 16)];
        out[2] = L[Y + t.cb_b[b]];
        out[3] = uint8_t(255 - K);
        break;
      case 1:
      case 4:
      case 6:
        out[0] = L[Y + t.cb_b[b] - K - 1];
        out[1] = L[Y + ((t.cb_g[b] + t.cr_g[r]) >> 16) - K - 1];
        out[2] = L[Y + t.cr_r[r] - K - 1];
        out[3] = uint8_t(K);
        break;
      default:  // 5, 7: as stored
        out[0] = uint8_t(Y);
        out[1] = uint8_t(b);
        out[2] = uint8_t(r);
        out[3] = uint8_t(K);
        break;
    }
  }
}
