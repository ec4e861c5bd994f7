// Forward DCT (Lee's factorisation, 10-bit fixed point) and quantisation.
#include "codecs/tone/jpeg_fdct.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>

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
    for (int c = 0; c < 8; ++c) x[8 * r + c] = in[r * stride + c];
  pass(x, tmp);
  pass(tmp, out);
}

inline int quantise_one(int c, int mul, int scale) {
  int a = std::abs(c);
  int q = int((uint32_t((uint32_t(a) * uint32_t(mul)) >> 16) * uint32_t(scale)) >> 16);
  return c < 0 ? -q : q;
}

#if defined(__SSE2__)

// (C * v + 512) >> 10 per lane through one multiply-add per half:
// (v, 1) x (C, 512).
namespace sse2 {
template <int C>
inline __m128i fx(__m128i v) {
  const __m128i one = _mm_set1_epi16(1), k = jpeg_const_pair(C, 512);
  __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(v, one), k);
  __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(v, one), k);
  return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}
#include "codecs/tone/jpeg_fdct_lanes.inc"
}  // namespace sse2

// With SSSE3 the rounding high multiply does it in one instruction: for
// C = 1024 m + r, (C v + 512) >> 10 = m v + ((32 r v + 2^14) >> 15).
JPEG_SSSE3_BEGIN
namespace ssse3 {
template <int C>
inline __m128i fx(__m128i v) {
  __m128i r = _mm_mulhrs_epi16(v, _mm_set1_epi16(int16_t((C % 1024) * 32)));
  if (C >= 2048) r = _mm_add_epi16(r, _mm_add_epi16(v, v));
  else if (C >= 1024) r = _mm_add_epi16(r, v);
  return r;
}
#include "codecs/tone/jpeg_fdct_lanes.inc"
}  // namespace ssse3
JPEG_SSSE3_END

typedef void (*FdctQuantise)(const int16_t *, int, const JpegQuantTable *, int16_t *);

FdctQuantise choose_fdct() { return jpeg_have_ssse3() ? ssse3::fdct_quantise : sse2::fdct_quantise; }

#endif

}  // namespace

void jpeg_fdct_reference(const int16_t in[64], int16_t out[64]) {
  int res[64];
  fdct_scalar(in, 8, res);
  for (int i = 0; i < 64; ++i) out[i] = int16_t(res[i]);
}

void jpeg_quant_prepare(const uint8_t table[64], JpegQuantTable *out) {
  for (int i = 0; i < 64; ++i) {
    uint32_t d = 4u * (table[i] ? table[i] : 1);
    int s = 31 - __builtin_clz(d);  // 2^s <= d < 2^(s+1), s >= 2
    uint32_t mul;
    if ((d & (d - 1)) == 0) {
      mul = 1u << 15;  // exact halving, the rest in the second step
      --s;
    } else {
      mul = uint32_t(((uint64_t(1) << (16 + s)) + d - 1) / d);  // ceil, below 2^16
    }
    out->mul[i] = uint16_t(mul);
    out->scale[i] = uint16_t(1u << (16 - s));
  }
}

void jpeg_fdct_quantise(const int16_t *in, int stride, const JpegQuantTable *table,
                        int16_t out[64]) {
#if defined(__SSE2__)
  static const FdctQuantise run = choose_fdct();
  run(in, stride, table, out);
#else
  int res[64];
  fdct_scalar(in, stride, res);
  out[0] = int16_t(quantise_one(res[0], table->mul[0], table->scale[0]));
  for (int i = 1; i < 64; ++i) {
    int q = quantise_one(res[i], table->mul[i], table->scale[i]);
    if (q > kJpegAcLimit) q = kJpegAcLimit;
    if (q < -kJpegAcLimit) q = -kJpegAcLimit;
    out[i] = int16_t(q);
  }
#endif
}
