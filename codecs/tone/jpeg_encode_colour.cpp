// Colour conversion of the baseline encoder.
#include "codecs/tone/jpeg_encode_colour.h"

#include <cmath>

namespace {

constexpr int kCbShift = 20;
constexpr int kCrShift = 40;
constexpr uint64_t kFieldMask = (uint64_t(1) << 20) - 1;
constexpr int kBias = 512;  // keeps each packed chroma term positive

inline int product(double k, int v) { return int(std::floor(k * v + 0.5)); }

inline uint64_t pack(int y, int cb, int cr) {
  return uint64_t(y) | uint64_t(cb + kBias) << kCbShift | uint64_t(cr + kBias) << kCrShift;
}

inline int16_t y_of(uint64_t s) { return int16_t(int(s & kFieldMask) - 128); }
inline int16_t cb_of(uint64_t s) { return int16_t(int((s >> kCbShift) & kFieldMask) - 3 * kBias); }
inline int16_t cr_of(uint64_t s) { return int16_t(int(s >> kCrShift) - 3 * kBias); }

template <int PixelBytes>
void convert_y(const JpegColourTables &t, const uint8_t *px, int count, int16_t *y) {
  const uint64_t *tb = t.packed[0], *tg = t.packed[1], *tr = t.packed[2];
  for (int x = 0; x < count; ++x, px += PixelBytes) y[x] = y_of(tb[px[0]] + tg[px[1]] + tr[px[2]]);
}

template <int PixelBytes>
void convert_ycc(const JpegColourTables &t, const uint8_t *px, int count, int step, int16_t *y,
                 int16_t *cb, int16_t *cr) {
  const uint64_t *tb = t.packed[0], *tg = t.packed[1], *tr = t.packed[2];
  if (step == 1) {
    for (int x = 0; x < count; ++x, px += PixelBytes) {
      uint64_t s = tb[px[0]] + tg[px[1]] + tr[px[2]];
      y[x] = y_of(s);
      cb[x] = cb_of(s);
      cr[x] = cr_of(s);
    }
    return;
  }
  for (int x = 0, c = 0; x < count; x += step, ++c) {
    const uint8_t *p = px + x * PixelBytes;
    uint64_t s = tb[p[0]] + tg[p[1]] + tr[p[2]];
    y[x] = y_of(s);
    cb[c] = cb_of(s);
    cr[c] = cr_of(s);
    for (int i = 1; i < step && x + i < count; ++i) {
      p += PixelBytes;
      y[x + i] = y_of(tb[p[0]] + tg[p[1]] + tr[p[2]]);
    }
  }
}

}  // namespace

void jpeg_colour_tables_build(JpegColourTables *t, bool red_first) {
  uint64_t *blue = t->packed[red_first ? 2 : 0], *red = t->packed[red_first ? 0 : 2];
  for (int v = 0; v < 256; ++v) {
    blue[v] = pack(product(0.114, v), product(0.5, v), -product(0.08131, v));
    t->packed[1][v] = pack(product(0.587, v), -product(0.33126, v), -product(0.41869, v));
    red[v] = pack(product(0.299, v), -product(0.16874, v), product(0.5, v));
  }
}

void jpeg_convert_bgr_row(const JpegColourTables &t, const uint8_t *px, int pixel_bytes, int count,
                          int step, int16_t *y, int16_t *cb, int16_t *cr) {
  if (cb == nullptr) {
    if (pixel_bytes == 4) convert_y<4>(t, px, count, y);
    else convert_y<3>(t, px, count, y);
    return;
  }
  if (pixel_bytes == 4) convert_ycc<4>(t, px, count, step, y, cb, cr);
  else convert_ycc<3>(t, px, count, step, y, cb, cr);
}

void jpeg_convert_k_row(const uint8_t *px, int count, int step, int16_t *k) {
  for (int x = 0, c = 0; x < count; x += step, ++c) k[c] = int16_t(127 - px[4 * x + 3]);
}

void jpeg_convert_grey_row(const uint8_t *g, int count, int16_t *y) {
  for (int x = 0; x < count; ++x) y[x] = int16_t(g[x] - 128);
}
