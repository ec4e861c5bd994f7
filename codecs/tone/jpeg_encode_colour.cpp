// Colour conversion of the baseline encoder.
#include "codecs/tone/jpeg_encode_colour.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

#include "codecs/tone/jpeg_simd.h"
#endif

namespace {

// The conversion matrix in 15-bit fixed point, each row's weights summing
// exactly to 32768 (Y) or 0 (Cb, Cr), so that grey stays grey and white
// white. A sample is its weighted sum rounded once:
// (sum + 2^14) >> 15.
constexpr int kYr = 9798, kYg = 19235, kYb = 3735;
constexpr int kCbR = -5529, kCbG = -10855, kCbB = 16384;
constexpr int kCrR = 16384, kCrG = -13720, kCrB = -2664;
static_assert(kYr + kYg + kYb == 32768 && kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0,
              "rows of the matrix");

inline int weigh(int kr, int kg, int kb, int r, int g, int b) {
  return (kr * r + kg * g + kb * b + (1 << 14)) >> 15;
}
inline int16_t y_of(int r, int g, int b) { return int16_t(weigh(kYr, kYg, kYb, r, g, b) - 128); }
inline int16_t cb_of(int r, int g, int b) { return int16_t(weigh(kCbR, kCbG, kCbB, r, g, b)); }
inline int16_t cr_of(int r, int g, int b) { return int16_t(weigh(kCrR, kCrG, kCrB, r, g, b)); }

// Red, green and blue of a pixel whose first three bytes are blue, green,
// red (or red first).
struct Rgb {
  int r, g, b;
};
inline Rgb rgb_of(const uint8_t *p, bool red_first) {
  return red_first ? Rgb{p[0], p[1], p[2]} : Rgb{p[2], p[1], p[0]};
}

template <int PixelBytes>
void convert_y(const JpegColourTables &t, const uint8_t *px, int count, int16_t *y) {
  for (int x = 0; x < count; ++x, px += PixelBytes) {
    const Rgb c = rgb_of(px, t.red_first);
    y[x] = y_of(c.r, c.g, c.b);
  }
}

// Mean of n samples whose sum is `sum`, halves rounded up: floor(sum / n + 1/2).
inline int16_t group_mean(int sum, int n) {
  const int num = 2 * sum + n, den = 2 * n;
  return int16_t(num >= 0 ? num / den : -((-num + den - 1) / den));
}

template <int PixelBytes>
void convert_ycc(const JpegColourTables &t, const uint8_t *px, int count, int step, int16_t *y,
                 int16_t *cb, int16_t *cr) {
  for (int x = 0, c = 0; x < count; x += step, ++c) {
    // Chroma is the mean of the group's pixels (the row's last group may
    // be short), rounded: a sample of one pixel would alias fine detail.
    const uint8_t *p = px + x * PixelBytes;
    int sum_b = 0, sum_r = 0, n = 0;
    for (; n < step && x + n < count; ++n, p += PixelBytes) {
      const Rgb v = rgb_of(p, t.red_first);
      y[x + n] = y_of(v.r, v.g, v.b);
      sum_b += cb_of(v.r, v.g, v.b);
      sum_r += cr_of(v.r, v.g, v.b);
    }
    cb[c] = step == 1 ? int16_t(sum_b) : group_mean(sum_b, n);
    cr[c] = step == 1 ? int16_t(sum_r) : group_mean(sum_r, n);
  }
}

#if defined(__SSE2__)

// Sixteen pixels at a time where the processor shuffles bytes (SSSE3),
// with the same weighted sums: red and green weighed as pairs of 16-bit
// lanes, blue paired with the rounding term.

// The weighted sums of eight pixels' red, green and blue lanes.
inline __m128i weigh8(__m128i r, __m128i g, __m128i b, int kr, int kg, int kb) {
  const __m128i rg = _mm_set1_epi32(int32_t(uint32_t(uint16_t(kr)) | uint32_t(uint16_t(kg)) << 16));
  const __m128i b1 = _mm_set1_epi32(int32_t(uint32_t(uint16_t(kb)) | uint32_t(1 << 14) << 16));
  const __m128i one = _mm_set1_epi16(1);
  __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), rg),
                             _mm_madd_epi16(_mm_unpacklo_epi16(b, one), b1));
  __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), rg),
                             _mm_madd_epi16(_mm_unpackhi_epi16(b, one), b1));
  return _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15));
}

// Sums of neighbouring pairs of 16-bit lanes as 32-bit lanes.
inline __m128i pair_sums(__m128i v) { return _mm_madd_epi16(v, _mm_set1_epi16(1)); }

// Means of `step` neighbouring samples of sixteen (halves 0-7 and 8-15),
// rounded as group_mean: (sum + step / 2) >> log2(step).
inline __m128i group_means(int step, const __m128i v[2]) {
  __m128i p0 = pair_sums(v[0]), p1 = pair_sums(v[1]);
  if (step == 2) {
    const __m128i one = _mm_set1_epi32(1);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(p0, one), 1),
                           _mm_srai_epi32(_mm_add_epi32(p1, one), 1));
  }
  // Step 4: lanes 0 and 2 of p + (p shifted by one lane) hold the sums.
  __m128i q0 = _mm_shuffle_epi32(_mm_add_epi32(p0, _mm_srli_si128(p0, 4)), _MM_SHUFFLE(2, 0, 2, 0));
  __m128i q1 = _mm_shuffle_epi32(_mm_add_epi32(p1, _mm_srli_si128(p1, 4)), _MM_SHUFFLE(2, 0, 2, 0));
  __m128i sums = _mm_unpacklo_epi64(q0, q1);
  __m128i means = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(2)), 2);
  return _mm_packs_epi32(means, means);
}

// Stores the chroma of sixteen pixels (halves 0-7 and 8-15) from column x,
// the mean of every `step` pixels.
inline void store_chroma(int step, int x, const __m128i cbs[2], const __m128i crs[2], int16_t *cb,
                         int16_t *cr) {
  if (step == 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cb + x), cbs[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cb + x + 8), cbs[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cr + x), crs[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cr + x + 8), crs[1]);
    return;
  }
  __m128i b2 = group_means(step, cbs), r2 = group_means(step, crs);
  if (step == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cb + x / 2), b2);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cr + x / 2), r2);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(cb + x / 4), b2);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(cr + x / 4), r2);
  }
}

JPEG_SSSE3_BEGIN
namespace ssse3 {

// Shuffle controls that gather byte `first` of every PixelBytes-byte pixel
// among sixteen from the row's 16-byte pieces.
template <int PixelBytes>
struct Gather {
  alignas(16) int8_t pick[3][PixelBytes][16];
  Gather() {
    for (int first = 0; first < 3; ++first)
      for (int part = 0; part < PixelBytes; ++part)
        for (int i = 0; i < 16; ++i) {
          int at = i * PixelBytes + first - 16 * part;
          pick[first][part][i] = int8_t(at >= 0 && at < 16 ? at : -1);
        }
  }
};

template <int PixelBytes>
inline __m128i channel(const __m128i *piece, const int8_t (*pick)[16]) {
  __m128i out = _mm_shuffle_epi8(piece[0], _mm_load_si128(reinterpret_cast<const __m128i *>(pick[0])));
  for (int part = 1; part < PixelBytes; ++part)
    out = _mm_or_si128(out, _mm_shuffle_epi8(piece[part],
                                             _mm_load_si128(reinterpret_cast<const __m128i *>(pick[part]))));
  return out;
}

template <int PixelBytes>
int convert(const uint8_t *px, int count, int step, bool red_first, int16_t *y, int16_t *cb,
            int16_t *cr) {
  if (step != 1 && step != 2 && step != 4) return 0;
  static const Gather<PixelBytes> gather;
  const __m128i zero = _mm_setzero_si128(), k128 = _mm_set1_epi16(128);
  int x = 0;
  for (; x + 16 <= count; x += 16, px += 16 * PixelBytes) {
    __m128i piece[PixelBytes];
    for (int i = 0; i < PixelBytes; ++i)
      piece[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + 16 * i));
    __m128i bytes_b = channel<PixelBytes>(piece, gather.pick[red_first ? 2 : 0]);
    __m128i bytes_g = channel<PixelBytes>(piece, gather.pick[1]);
    __m128i bytes_r = channel<PixelBytes>(piece, gather.pick[red_first ? 0 : 2]);
    __m128i ys[2], cbs[2], crs[2];
    for (int half = 0; half < 2; ++half) {
      __m128i b = half ? _mm_unpackhi_epi8(bytes_b, zero) : _mm_unpacklo_epi8(bytes_b, zero);
      __m128i g = half ? _mm_unpackhi_epi8(bytes_g, zero) : _mm_unpacklo_epi8(bytes_g, zero);
      __m128i r = half ? _mm_unpackhi_epi8(bytes_r, zero) : _mm_unpacklo_epi8(bytes_r, zero);
      ys[half] = _mm_sub_epi16(weigh8(r, g, b, kYr, kYg, kYb), k128);
      if (cb) {
        cbs[half] = weigh8(r, g, b, kCbR, kCbG, kCbB);
        crs[half] = weigh8(r, g, b, kCrR, kCrG, kCrB);
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(y + x), ys[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(y + x + 8), ys[1]);
    if (cb) store_chroma(step, x, cbs, crs, cb, cr);
  }
  return x;
}

}  // namespace ssse3
JPEG_SSSE3_END

// The same arithmetic on sixteen pixels in one 256-bit vector (AVX2).
JPEG_AVX2_BEGIN
namespace avx2 {

// weigh8 on sixteen pixels.
inline __m256i weigh16(__m256i r, __m256i g, __m256i b, int kr, int kg, int kb) {
  const __m256i rg = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(kr)) | uint32_t(uint16_t(kg)) << 16));
  const __m256i b1 = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(kb)) | uint32_t(1 << 14) << 16));
  const __m256i one = _mm256_set1_epi16(1);
  __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r, g), rg),
                                _mm256_madd_epi16(_mm256_unpacklo_epi16(b, one), b1));
  __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r, g), rg),
                                _mm256_madd_epi16(_mm256_unpackhi_epi16(b, one), b1));
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, 15), _mm256_srai_epi32(hi, 15));
}

template <int PixelBytes>
int convert(const uint8_t *px, int count, int step, bool red_first, int16_t *y, int16_t *cb,
            int16_t *cr) {
  if (step != 1 && step != 2 && step != 4) return 0;
  static const ssse3::Gather<PixelBytes> gather;
  const __m256i k128 = _mm256_set1_epi16(128);
  int x = 0;
  for (; x + 16 <= count; x += 16, px += 16 * PixelBytes) {
    __m128i piece[PixelBytes];
    for (int i = 0; i < PixelBytes; ++i)
      piece[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + 16 * i));
    __m256i b = _mm256_cvtepu8_epi16(ssse3::channel<PixelBytes>(piece, gather.pick[red_first ? 2 : 0]));
    __m256i g = _mm256_cvtepu8_epi16(ssse3::channel<PixelBytes>(piece, gather.pick[1]));
    __m256i r = _mm256_cvtepu8_epi16(ssse3::channel<PixelBytes>(piece, gather.pick[red_first ? 0 : 2]));
    __m256i ys = _mm256_sub_epi16(weigh16(r, g, b, kYr, kYg, kYb), k128);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + x), ys);
    if (!cb) continue;
    __m256i cbs = weigh16(r, g, b, kCbR, kCbG, kCbB);
    __m256i crs = weigh16(r, g, b, kCrR, kCrG, kCrB);
    __m128i cb2[2] = {_mm256_castsi256_si128(cbs), _mm256_extracti128_si256(cbs, 1)};
    __m128i cr2[2] = {_mm256_castsi256_si128(crs), _mm256_extracti128_si256(crs, 1)};
    store_chroma(step, x, cb2, cr2, cb, cr);
  }
  return x;
}

}  // namespace avx2
JPEG_AVX2_END

#endif

}  // namespace

void jpeg_colour_tables_build(JpegColourTables *t, bool red_first) { t->red_first = red_first; }

void jpeg_convert_bgr_row(const JpegColourTables &t, const uint8_t *px, int pixel_bytes, int count,
                          int step, int16_t *y, int16_t *cb, int16_t *cr) {
#if defined(__SSE2__)
  int level = jpeg_simd_level();
  if (level >= 1) {
    int done = level >= 2 ? (pixel_bytes == 4 ? avx2::convert<4>(px, count, step, t.red_first, y, cb, cr)
                                              : avx2::convert<3>(px, count, step, t.red_first, y, cb, cr))
               : pixel_bytes == 4 ? ssse3::convert<4>(px, count, step, t.red_first, y, cb, cr)
                                  : ssse3::convert<3>(px, count, step, t.red_first, y, cb, cr);
    if (done) {
      px += done * pixel_bytes;
      count -= done;
      y += done;
      if (cb) {
        cb += done / step;
        cr += done / step;
      }
    }
  }
#endif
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
