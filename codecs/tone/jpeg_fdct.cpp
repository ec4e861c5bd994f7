// Forward DCT (Lee's factorisation, 10-bit fixed point) and quantisation.
#include "codecs/tone/jpeg_fdct.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>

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

// r(c * v) on eight 16-bit lanes: (c * v + 512) >> 10 through one
// multiply-add per half, (v, 1) x (c, 512).
__attribute__((always_inline)) inline __m128i vfx(__m128i v, __m128i c512) {
  const __m128i one = _mm_set1_epi16(1);
  __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(v, one), c512);
  __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(v, one), c512);
  return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}

inline __m128i pair(int c, int add) { return _mm_set1_epi32(int((uint32_t(add) << 16) | uint16_t(c))); }

// The 8-point transform on eight independent lanes: x[k] holds input k of
// each lane's row, res[k] its result k.
__attribute__((always_inline)) inline void vfdct8(const __m128i *x, __m128i *res) {
  const __m128i k362 = pair(362, 256), k922 = pair(922, 512), k616 = pair(616, 512),
                k1338 = pair(1338, 512), k2624 = pair(2624, 512), k522 = pair(522, 512),
                k553 = pair(553, 512), k724 = pair(724, 512);
  __m128i s07 = _mm_add_epi16(x[0], x[7]), s16 = _mm_add_epi16(x[1], x[6]);
  __m128i s25 = _mm_add_epi16(x[2], x[5]), s34 = _mm_add_epi16(x[3], x[4]);
  __m128i sum = _mm_add_epi16(_mm_add_epi16(s07, s16), _mm_add_epi16(s25, s34));
  {
    const __m128i one = _mm_set1_epi16(1);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(sum, one), k362);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(sum, one), k362);
    res[0] = _mm_packs_epi32(_mm_srai_epi32(lo, 9), _mm_srai_epi32(hi, 9));
  }
  __m128i l = vfx(_mm_sub_epi16(x[2], x[5]), k922);
  __m128i m = vfx(_mm_sub_epi16(x[1], x[6]), k616);
  __m128i o = vfx(_mm_sub_epi16(m, l), k1338);
  __m128i p = vfx(_mm_sub_epi16(x[3], x[4]), k2624);
  __m128i t = vfx(_mm_sub_epi16(x[0], x[7]), k522);
  __m128i u = vfx(_mm_sub_epi16(t, p), k553);
  __m128i v = vfx(_mm_sub_epi16(u, o), k724);
  __m128i tp = _mm_add_epi16(t, p), ml = _mm_add_epi16(m, l);
  __m128i ovu = _mm_add_epi16(_mm_add_epi16(o, v), u);
  res[1] = _mm_add_epi16(_mm_add_epi16(tp, ml), ovu);
  __m128i w = vfx(_mm_sub_epi16(s16, s25), k1338);
  __m128i a = vfx(_mm_sub_epi16(s07, s34), k553);
  __m128i b = vfx(_mm_sub_epi16(a, w), k724);
  res[2] = _mm_add_epi16(_mm_add_epi16(a, w), b);
  __m128i q = vfx(_mm_sub_epi16(tp, ml), k724);
  res[3] = _mm_add_epi16(q, ovu);
  res[4] = vfx(_mm_sub_epi16(_mm_add_epi16(s07, s34), _mm_add_epi16(s16, s25)), k724);
  res[5] = _mm_add_epi16(q, v);
  res[6] = b;
  res[7] = v;
}

// Both passes: a transpose puts each row's samples into lanes, the results
// come out as the rows of the next stage.
inline void vfdct(const int16_t *in, int stride, __m128i *out) {
  __m128i x[8], tmp[8];
  for (int r = 0; r < 8; ++r) x[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + r * stride));
  jpeg_transpose8(x);
  vfdct8(x, tmp);
  jpeg_transpose8(tmp);
  vfdct8(tmp, out);
}

inline __m128i vquantise(__m128i c, __m128i mul, __m128i scale, __m128i lo, __m128i hi) {
  __m128i sign = _mm_srai_epi16(c, 15);
  __m128i a = _mm_sub_epi16(_mm_xor_si128(c, sign), sign);
  __m128i q = _mm_mulhi_epu16(_mm_mulhi_epu16(a, mul), scale);
  q = _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
  return _mm_min_epi16(_mm_max_epi16(q, lo), hi);
}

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
  __m128i c[8];
  vfdct(in, stride, c);
  const __m128i lo = _mm_set1_epi16(-kJpegAcLimit), hi = _mm_set1_epi16(kJpegAcLimit);
  const __m128i *mul = reinterpret_cast<const __m128i *>(table->mul);
  const __m128i *scale = reinterpret_cast<const __m128i *>(table->scale);
  // Row 0 carries the DC value, which is not clamped.
  __m128i first = vquantise(c[0], _mm_loadu_si128(mul), _mm_loadu_si128(scale),
                            _mm_set_epi16(-kJpegAcLimit, -kJpegAcLimit, -kJpegAcLimit, -kJpegAcLimit,
                                          -kJpegAcLimit, -kJpegAcLimit, -kJpegAcLimit, -32768),
                            _mm_set_epi16(kJpegAcLimit, kJpegAcLimit, kJpegAcLimit, kJpegAcLimit,
                                          kJpegAcLimit, kJpegAcLimit, kJpegAcLimit, 32767));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), first);
  for (int r = 1; r < 8; ++r) {
    __m128i q = vquantise(c[r], _mm_loadu_si128(mul + r), _mm_loadu_si128(scale + r), lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * r), q);
  }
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
