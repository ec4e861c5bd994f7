// Inverse DCT of one 8x8 block: the integer factorisation of Loeffler,
// Ligtenberg and Moschytz with 13-bit constants, two passes (columns, rows).
#include <algorithm>

#include "codecs/tone/jpeg_decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>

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
typedef __m128i V;
struct Wide {
  __m128i lo, hi;
};

inline V pair(int a, int b) { return jpeg_const_pair(a, b); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }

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

#include "codecs/tone/jpeg_idct_lanes.inc"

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

// Two blocks at once in the two halves of 256-bit vectors: the same
// arithmetic lane for lane.
JPEG_AVX2_BEGIN
namespace {
namespace avx2 {

typedef __m256i V;
struct Wide {
  __m256i lo, hi;
};

inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }

inline __m256i pair(int a, int b) {
  return _mm256_set1_epi32(int((uint32_t(uint16_t(b)) << 16) | uint16_t(a)));
}
inline Wide madd(__m256i a, __m256i b, __m256i k) {
  return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k),
          _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k)};
}
inline Wide add(Wide a, Wide b) { return {_mm256_add_epi32(a.lo, b.lo), _mm256_add_epi32(a.hi, b.hi)}; }
inline Wide sub(Wide a, Wide b) { return {_mm256_sub_epi32(a.lo, b.lo), _mm256_sub_epi32(a.hi, b.hi)}; }

template <int Shift>
inline __m256i narrow(Wide v) {
  const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(v.lo, round), Shift),
                            _mm256_srai_epi32(_mm256_add_epi32(v.hi, round), Shift));
}

#include "codecs/tone/jpeg_idct_lanes.inc"

void idct_pair(const int32_t *ca, uint8_t *oa, int sa, const int32_t *cb, uint8_t *ob, int sb) {
  const __m128i *ia = reinterpret_cast<const __m128i *>(ca);
  const __m128i *ib = reinterpret_cast<const __m128i *>(cb);
  __m256i x[8], y[8];
  for (int r = 0; r < 8; ++r) {
    __m256i p = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(ia + 2 * r)),
                                        _mm_loadu_si128(ib + 2 * r), 1);
    __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(ia + 2 * r + 1)),
                                        _mm_loadu_si128(ib + 2 * r + 1), 1);
    x[r] = _mm256_packs_epi32(p, q);
  }
  idct8_lanes<kConstBits - 2>(x, y);
  jpeg_transpose8_halves(y);
  idct8_lanes<kConstBits + 2 + 3>(y, x);
  jpeg_transpose8_halves(x);
  const __m256i shift = _mm256_set1_epi16(128);
  for (int r = 0; r < 8; r += 2) {
    __m256i two = _mm256_packus_epi16(_mm256_add_epi16(x[r], shift), _mm256_add_epi16(x[r + 1], shift));
    __m128i a = _mm256_castsi256_si128(two), b = _mm256_extracti128_si256(two, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(oa + r * sa), a);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(oa + (r + 1) * sa), _mm_srli_si128(a, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(ob + r * sb), b);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(ob + (r + 1) * sb), _mm_srli_si128(b, 8));
  }
}

}  // namespace avx2
}  // namespace
JPEG_AVX2_END

bool jpeg_idct_8_pairs() { return jpeg_simd_level() >= 2; }

void jpeg_idct_8_pair(const int32_t *a, uint8_t *out_a, int stride_a, const int32_t *b,
                      uint8_t *out_b, int stride_b) {
  if (jpeg_simd_level() >= 2) {
    avx2::idct_pair(a, out_a, stride_a, b, out_b, stride_b);
    return;
  }
  jpeg_idct_8(a, 1, out_a, stride_a);
  jpeg_idct_8(b, 1, out_b, stride_b);
}

#else

void jpeg_idct_8(const int32_t *coef, int last, uint8_t *out, int stride) {
  jpeg_idct_8_scalar(coef, last, out, stride);
}

bool jpeg_idct_8_pairs() { return false; }

void jpeg_idct_8_pair(const int32_t *a, uint8_t *out_a, int stride_a, const int32_t *b,
                      uint8_t *out_b, int stride_b) {
  jpeg_idct_8(a, 1, out_a, stride_a);
  jpeg_idct_8(b, 1, out_b, stride_b);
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
