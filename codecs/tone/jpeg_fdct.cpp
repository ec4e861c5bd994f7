// Forward DCT (Lee's factorisation, 10-bit fixed point) and quantisation.
#include "codecs/tone/jpeg_fdct.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#include <immintrin.h>

#include "codecs/tone/jpeg_simd.h"
#endif

namespace {

// 10-bit fixed-point product with rounding.
inline int fx(int c, int v) { return (c * v + 512) >> 10; }

// One 8-point transform; results are twice the standard 1-D coefficients.
inline void fdct8(const int *x, int *res) {
  res[0] = ((x[0] + x[1] + x[2] + x[3] + x[4] + x[5] + x[6] + x[7]) * 362 + 256) >> 9;
  int l = fx(922, x[2] - x[5]);
  int m = fx(616, x[1] - x[6]);
  int o = fx(1338, m - l);
  int p = fx(2624, x[3] - x[4]);
  int t = fx(522, x[0] - x[7]);
  int u = fx(553, t - p);
  int v = fx(724, u - o);
  res[1] = t + p + m + l + o + v + u;
  int w = fx(1338, x[1] + x[6] - x[2] - x[5]);
  int a = fx(553, x[0] + x[7] - x[3] - x[4]);
  int b = fx(724, a - w);
  res[2] = a + w + b;
  int q = fx(724, t + p - m - l);
  res[3] = q + o + v + u;
  res[4] = fx(724, x[0] + x[3] + x[4] + x[7] - x[1] - x[2] - x[5] - x[6]);
  res[5] = q + v;
  res[6] = b;
  res[7] = v;
}

// Rows of `in` go through the transform and down the columns of `out`.
void pass(const int *in, int *out) {
  int res[8];
  for (int r = 0; r < 8; ++r) {
    fdct8(in + 8 * r, res);
    for (int k = 0; k < 8; ++k) out[8 * k + r] = res[k];
  }
}

void fdct_scalar(const int16_t *in, int stride, int out[64]) {
  int x[64], tmp[64];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) x[8 * r + c] = in[r * stride + c] * kJpegFdctInputScale;
  pass(x, tmp);
  pass(tmp, out);
}

#if !defined(__SSE2__)
inline int quantise_one(int c, int mul, int scale, int bias) {
  int a = std::abs(c) + bias;
  int q = int((uint32_t((uint32_t(a) * uint32_t(mul)) >> 16) * uint32_t(scale)) >> 16);
  return c < 0 ? -q : q;
}
#endif

#if defined(__SSE2__)

inline __m128i vquantise(__m128i c, __m128i mul, __m128i scale, __m128i bias, __m128i lo,
                         __m128i hi) {
  __m128i sign = _mm_srai_epi16(c, 15);
  __m128i a = _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(c, sign), sign), bias);
  __m128i q = _mm_mulhi_epu16(_mm_mulhi_epu16(a, mul), scale);
  q = _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
  return _mm_min_epi16(_mm_max_epi16(q, lo), hi);
}

// Limits of the quantised values of one row of coefficients: AC values to
// what the tables code; row 0 carries the DC value, which is not clamped.
inline void quant_limits(int row, __m128i *lo, __m128i *hi) {
  *lo = _mm_set1_epi16(-kJpegAcLimit);
  *hi = _mm_set1_epi16(kJpegAcLimit);
  if (row == 0) {
    *lo = _mm_insert_epi16(*lo, -32768, 0);
    *hi = _mm_insert_epi16(*hi, 32767, 0);
  }
}

// (C * v + 512) >> 10 per lane through one multiply-add per half:
// (v, 1) x (C, 512).
namespace sse2 {
typedef __m128i V;
inline V add(V a, V b) { return _mm_add_epi16(a, b); }
inline V sub(V a, V b) { return _mm_sub_epi16(a, b); }
template <int C>
inline V fx(V v) {
  const __m128i one = _mm_set1_epi16(1), k = jpeg_const_pair(C, 512);
  __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(v, one), k);
  __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(v, one), k);
  return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}
#include "codecs/tone/jpeg_fdct_lanes.inc"
#include "codecs/tone/jpeg_fdct_block.inc"
}  // namespace sse2

// With SSSE3 the rounding high multiply does it in one instruction: for
// C = 1024 m + r, (C v + 512) >> 10 = m v + ((32 r v + 2^14) >> 15).
JPEG_SSSE3_BEGIN
namespace ssse3 {
typedef __m128i V;
inline V add(V a, V b) { return _mm_add_epi16(a, b); }
inline V sub(V a, V b) { return _mm_sub_epi16(a, b); }
template <int C>
inline V fx(V v) {
  V r = _mm_mulhrs_epi16(v, _mm_set1_epi16(int16_t((C % 1024) * 32)));
  if (C >= 2048) r = _mm_add_epi16(r, _mm_add_epi16(v, v));
  else if (C >= 1024) r = _mm_add_epi16(r, v);
  return r;
}
#include "codecs/tone/jpeg_fdct_lanes.inc"
#include "codecs/tone/jpeg_fdct_block.inc"
}  // namespace ssse3
JPEG_SSSE3_END

// With AVX2 two neighbouring blocks go through together, one in each half
// of the 256-bit lanes (whose unpacks work within each half).
JPEG_AVX2_BEGIN
namespace avx2 {
typedef __m256i V;
inline V add(V a, V b) { return _mm256_add_epi16(a, b); }
inline V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
template <int C>
inline V fx(V v) {
  V r = _mm256_mulhrs_epi16(v, _mm256_set1_epi16(int16_t((C % 1024) * 32)));
  if (C >= 2048) r = _mm256_add_epi16(r, _mm256_add_epi16(v, v));
  else if (C >= 1024) r = _mm256_add_epi16(r, v);
  return r;
}
#include "codecs/tone/jpeg_fdct_lanes.inc"

void pair(const int16_t *in, int stride, const JpegQuantTable *table, int16_t *out) {
  V x[8], c[8];
  for (int r = 0; r < 8; ++r)
    x[r] = _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const V *>(in + r * stride)), 2);
  jpeg_transpose8_halves(x);
  vfdct8(x, c);
  jpeg_transpose8_halves(c);
  vfdct8(c, x);
  const __m128i *mul = reinterpret_cast<const __m128i *>(table->mul);
  const __m128i *scale = reinterpret_cast<const __m128i *>(table->scale);
  const __m128i *bias = reinterpret_cast<const __m128i *>(table->bias);
  for (int r = 0; r < 8; ++r) {
    __m128i lo, hi;
    quant_limits(r, &lo, &hi);
    V m = _mm256_broadcastsi128_si256(_mm_loadu_si128(mul + r));
    V s = _mm256_broadcastsi128_si256(_mm_loadu_si128(scale + r));
    V b = _mm256_broadcastsi128_si256(_mm_loadu_si128(bias + r));
    V l = _mm256_broadcastsi128_si256(lo), h = _mm256_broadcastsi128_si256(hi);
    V sign = _mm256_srai_epi16(x[r], 15);
    V a = _mm256_add_epi16(_mm256_sub_epi16(_mm256_xor_si256(x[r], sign), sign), b);
    V q = _mm256_mulhi_epu16(_mm256_mulhi_epu16(a, m), s);
    q = _mm256_sub_epi16(_mm256_xor_si256(q, sign), sign);
    q = _mm256_min_epi16(_mm256_max_epi16(q, l), h);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * r), _mm256_castsi256_si128(q));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 64 + 8 * r), _mm256_extracti128_si256(q, 1));
  }
}

void blocks(const int16_t *in, int stride, int count, const JpegQuantTable *t, int16_t *out) {
  int i = 0;
  for (; i + 2 <= count; i += 2) pair(in + 8 * i, stride, t, out + 64 * i);
  if (i < count) ssse3::blocks(in + 8 * i, stride, 1, t, out + 64 * i);
}
}  // namespace avx2
JPEG_AVX2_END


#endif

}  // namespace

int jpeg_simd_cap = 2;

void jpeg_fdct_reference(const int16_t in[64], int16_t out[64]) {
  int res[64];
  fdct_scalar(in, 8, res);
  for (int i = 0; i < 64; ++i) out[i] = int16_t(res[i]);
}

void jpeg_quant_prepare(const uint8_t table[64], JpegQuantTable *out) {
  for (int i = 0; i < 64; ++i) {
    uint32_t d = uint32_t(kJpegFdctScale) * (table[i] ? table[i] : 1);
    int s = 31 - __builtin_clz(d);  // 2^s <= d < 2^(s+1), s >= 4
    uint32_t mul;
    if ((d & (d - 1)) == 0) {
      mul = 1u << 15;  // exact halving, the rest in the second step
      --s;
    } else {
      mul = uint32_t(((uint64_t(1) << (16 + s)) + d - 1) / d);  // ceil, below 2^16
    }
    out->mul[i] = uint16_t(mul);
    out->scale[i] = uint16_t(1u << (16 - s));
    out->bias[i] = uint16_t(d / 2);
  }
}

void jpeg_fdct_quantise(const int16_t *in, int stride, const JpegQuantTable *table,
                        int16_t out[64]) {
#if defined(__SSE2__)
  jpeg_fdct_quantise_blocks(in, stride, 1, table, out);
#else
  int res[64];
  fdct_scalar(in, stride, res);
  out[0] = int16_t(quantise_one(res[0], table->mul[0], table->scale[0], table->bias[0]));
  for (int i = 1; i < 64; ++i) {
    int q = quantise_one(res[i], table->mul[i], table->scale[i], table->bias[i]);
    if (q > kJpegAcLimit) q = kJpegAcLimit;
    if (q < -kJpegAcLimit) q = -kJpegAcLimit;
    out[i] = int16_t(q);
  }
#endif
}

void jpeg_fdct_quantise_blocks(const int16_t *in, int stride, int count,
                               const JpegQuantTable *table, int16_t *out) {
#if defined(__SSE2__)
  switch (jpeg_simd_level()) {
    case 2: avx2::blocks(in, stride, count, table, out); break;
    case 1: ssse3::blocks(in, stride, count, table, out); break;
    default: sse2::blocks(in, stride, count, table, out); break;
  }
#else
  for (int i = 0; i < count; ++i) jpeg_fdct_quantise(in + 8 * i, stride, table, out + 64 * i);
#endif
}
