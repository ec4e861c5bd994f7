// Inverse DCT of one 8x8 block: the integer factorisation of Loeffler,
// Ligtenberg and Moschytz with 13-bit constants, two passes (columns, rows).
#include <algorithm>

#include "codecs/tone/jpeg_decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "codecs/tone/jpeg_simd.h"
#endif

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

void jpeg_idct_8_scalar(const int32_t *coef, int last, uint8_t *out, int stride) {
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

#if defined(__SSE2__)

namespace {

// Eight lanes of the same transform in 16-bit samples and 32-bit products:
// each rotation is one multiply-add of interleaved input pairs with a pair
// of constants, which gives the scalar transform's sums exactly.
struct Wide {
  __m128i lo, hi;
};

inline Wide madd(__m128i a, __m128i b, __m128i k) {
  return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k)};
}
inline Wide add(Wide a, Wide b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
inline Wide sub(Wide a, Wide b) { return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }

template <int Shift>
inline __m128i narrow(Wide v) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v.lo, round), Shift),
                         _mm_srai_epi32(_mm_add_epi32(v.hi, round), Shift));
}

// x[k]: input k of every lane; o[k]: result k, descaled by Shift.
template <int Shift>
inline void idct8_lanes(const __m128i *x, __m128i *o) {
  constexpr int one = 1 << kConstBits;
  // Even part.
  Wide t3 = madd(x[2], x[6], jpeg_const_pair(int(k0_541196100 + k0_765366865), int(k0_541196100)));
  Wide t2 = madd(x[2], x[6], jpeg_const_pair(int(k0_541196100), int(k0_541196100 - k1_847759065)));
  Wide t0 = madd(x[0], x[4], jpeg_const_pair(one, one));
  Wide t1 = madd(x[0], x[4], jpeg_const_pair(one, -one));
  Wide e10 = add(t0, t3), e13 = sub(t0, t3), e11 = add(t1, t2), e12 = sub(t1, t2);
  // Odd part: inputs 7, 5, 3, 1.
  __m128i z3 = _mm_add_epi16(x[7], x[3]), z4 = _mm_add_epi16(x[5], x[1]);
  Wide z3w = madd(z3, z4, jpeg_const_pair(int(k1_175875602 - k1_961570560), int(k1_175875602)));
  Wide z4w = madd(z3, z4, jpeg_const_pair(int(k1_175875602), int(k1_175875602 - k0_390180644)));
  Wide a = add(madd(x[7], x[1], jpeg_const_pair(int(k0_298631336 - k0_899976223), int(-k0_899976223))), z3w);
  Wide d = add(madd(x[7], x[1], jpeg_const_pair(int(-k0_899976223), int(k1_501321110 - k0_899976223))), z4w);
  Wide b = add(madd(x[5], x[3], jpeg_const_pair(int(k2_053119869 - k2_562915447), int(-k2_562915447))), z4w);
  Wide c = add(madd(x[5], x[3], jpeg_const_pair(int(-k2_562915447), int(k3_072711026 - k2_562915447))), z3w);
  o[0] = narrow<Shift>(add(e10, d));
  o[7] = narrow<Shift>(sub(e10, d));
  o[1] = narrow<Shift>(add(e11, c));
  o[6] = narrow<Shift>(sub(e11, c));
  o[2] = narrow<Shift>(add(e12, b));
  o[5] = narrow<Shift>(sub(e12, b));
  o[3] = narrow<Shift>(add(e13, a));
  o[4] = narrow<Shift>(sub(e13, a));
}

}  // namespace

// The same results as the scalar transform: coefficients that valid 8-bit
// data produces fit 16 bits (larger ones saturate, as corrupt data may).
void jpeg_idct_8(const int32_t *coef, int last, uint8_t *out, int stride) {
  if (last == 0) {
    const __m128i flat = _mm_set1_epi8(char(clamp8(descale(acc_t(coef[0]), 3))));
    for (int r = 0; r < 8; ++r) _mm_storel_epi64(reinterpret_cast<__m128i *>(out + r * stride), flat);
    return;
  }
  const __m128i *in = reinterpret_cast<const __m128i *>(coef);
  __m128i x[8], y[8];
  for (int r = 0; r < 8; ++r)
    x[r] = _mm_packs_epi32(_mm_loadu_si128(in + 2 * r), _mm_loadu_si128(in + 2 * r + 1));
  // Columns: lanes are columns, x[k] the vertical frequency k.
  idct8_lanes<kConstBits - 2>(x, y);
  jpeg_transpose8(y);
  // Rows: lanes are rows, y[k] the horizontal frequency k.
  idct8_lanes<kConstBits + 2 + 3>(y, x);
  jpeg_transpose8(x);
  const __m128i shift = _mm_set1_epi16(128);
  for (int r = 0; r < 8; r += 2) {
    __m128i two = _mm_packus_epi16(_mm_add_epi16(x[r], shift), _mm_add_epi16(x[r + 1], shift));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + r * stride), two);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + (r + 1) * stride), _mm_srli_si128(two, 8));
  }
}

#else

void jpeg_idct_8(const int32_t *coef, int last, uint8_t *out, int stride) {
  jpeg_idct_8_scalar(coef, last, out, stride);
}

#endif

void jpeg_idct_12(const int32_t *coef, int last, int16_t *out, int stride) {
  (void)last;
  acc_t ws[64];
  columns<1>(coef, ws);
  rows<1>(ws, [&](int r, int c, acc_t v) {
    out[r * stride + c] = int16_t(std::min<acc_t>(2047, std::max<acc_t>(-2047, v)));
  });
}
