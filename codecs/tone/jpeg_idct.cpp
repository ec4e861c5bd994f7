// Inverse DCT of one 8x8 block: the integer factorisation of Loeffler,
// Ligtenberg and Moschytz with 13-bit constants, two passes (columns, rows).
#include <algorithm>

#include "codecs/tone/jpeg_decoder.h"

namespace {

constexpr int kConstBits = 13;
typedef int64_t acc_t;  // wide enough for any clamped coefficient

constexpr acc_t k0_298631336 = 2446, k0_390180644 = 3196, k0_541196100 = 4433,
                k0_765366865 = 6270, k0_899976223 = 7373, k1_175875602 = 9633,
                k1_501321110 = 12299, k1_847759065 = 15137, k1_961570560 = 16069,
                k2_053119869 = 16819, k2_562915447 = 20995, k3_072711026 = 25172;

inline acc_t descale(acc_t x, int n) { return (x + (acc_t(1) << (n - 1))) >> n; }

// One 8-point transform of in[0], in[step], ...; results scaled by 2^13.
inline void idct_1d(acc_t i0, acc_t i1, acc_t i2, acc_t i3, acc_t i4, acc_t i5, acc_t i6,
                    acc_t i7, acc_t *o) {
  acc_t z1 = (i2 + i6) * k0_541196100;
  acc_t t2 = z1 - i6 * k1_847759065;
  acc_t t3 = z1 + i2 * k0_765366865;
  acc_t t0 = (i0 + i4) * (acc_t(1) << kConstBits);
  acc_t t1 = (i0 - i4) * (acc_t(1) << kConstBits);
  acc_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;

  acc_t a = i7, b = i5, c = i3, d = i1;
  acc_t s1 = a + d, s2 = b + c, s3 = a + c, s4 = b + d;
  acc_t s5 = (s3 + s4) * k1_175875602;
  a *= k0_298631336;
  b *= k2_053119869;
  c *= k3_072711026;
  d *= k1_501321110;
  s1 *= -k0_899976223;
  s2 *= -k2_562915447;
  s3 = s3 * -k1_961570560 + s5;
  s4 = s4 * -k0_390180644 + s5;
  a += s1 + s3;
  b += s2 + s4;
  c += s2 + s3;
  d += s1 + s4;
  o[0] = e10 + d;
  o[7] = e10 - d;
  o[1] = e11 + c;
  o[6] = e11 - c;
  o[2] = e12 + b;
  o[5] = e12 - b;
  o[3] = e13 + a;
  o[4] = e13 - a;
}

// Column pass into ws (scaled by 2^pass1).
template <int Pass1>
void columns(const int32_t *coef, acc_t *ws) {
  for (int col = 0; col < 8; ++col) {
    const int32_t *in = coef + col;
    acc_t *w = ws + col;
    if (!(in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56])) {
      acc_t dc = acc_t(in[0]) * (1 << Pass1);
      for (int r = 0; r < 8; ++r) w[r * 8] = dc;
      continue;
    }
    acc_t o[8];
    idct_1d(in[0], in[8], in[16], in[24], in[32], in[40], in[48], in[56], o);
    for (int r = 0; r < 8; ++r) w[r * 8] = descale(o[r], kConstBits - Pass1);
  }
}

// Row pass: level-shifted, clamped samples through `store`.
template <int Pass1, typename Store>
void rows(const acc_t *ws, Store store) {
  constexpr int kShift = kConstBits + Pass1 + 3;
  for (int r = 0; r < 8; ++r) {
    const acc_t *w = ws + r * 8;
    if (!(w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7])) {
      acc_t v = descale(w[0], Pass1 + 3);
      for (int c = 0; c < 8; ++c) store(r, c, v);
      continue;
    }
    acc_t o[8];
    idct_1d(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], o);
    for (int c = 0; c < 8; ++c) store(r, c, descale(o[c], kShift));
  }
}

inline uint8_t clamp8(acc_t v) { return uint8_t(v < -128 ? 0 : v > 127 ? 255 : v + 128); }

}  // namespace

void jpeg_idct_8(const int32_t *coef, int last, uint8_t *out, int stride) {
  if (last == 0) {
    uint8_t v = clamp8(descale(acc_t(coef[0]), 3));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) out[r * stride + c] = v;
    return;
  }
  acc_t ws[64];
  columns<2>(coef, ws);
  rows<2>(ws, [&](int r, int c, acc_t v) { out[r * stride + c] = clamp8(v); });
}

void jpeg_idct_12(const int32_t *coef, int last, int16_t *out, int stride) {
  (void)last;
  acc_t ws[64];
  columns<1>(coef, ws);
  rows<1>(ws, [&](int r, int c, acc_t v) {
    out[r * stride + c] = int16_t(std::min<acc_t>(2047, std::max<acc_t>(-2047, v)));
  });
}
