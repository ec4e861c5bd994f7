// Colour conversion of decoded JPEG rows to the bitmap's pixel bytes.
// Samples arrive level-shifted back to 0..255; chroma terms come from
// constant tables indexed by the chroma sample, in 16.16 fixed point and
// rounded to nearest (the green term rounds the sum of its two parts).
#include "codecs/tone/jpeg_decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>

#include "codecs/tone/jpeg_simd.h"
#endif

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

#if defined(__SSE2__)

// The table arithmetic on sixteen pixels at a time, exactly: each term is a
// 32-bit multiply-add of (scaled) chroma pairs with 16-bit halves of the
// 16.16 constants, rounded and shifted as the tables are.
struct ChromaTerms {
  __m128i r, g, b;  // 16-bit terms of eight pixels
};

inline __m128i shift16(__m128i lo, __m128i hi) {
  const __m128i round = _mm_set1_epi32(32768);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 16),
                         _mm_srai_epi32(_mm_add_epi32(hi, round), 16));
}

inline __m128i madd_pairs(__m128i a, __m128i b, __m128i k, bool high) {
  return _mm_madd_epi16(high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b), k);
}

// cb, cr: eight signed chroma samples (-128..127) as 16-bit lanes.
inline ChromaTerms chroma_terms(__m128i cb, __m128i cr) {
  const __m128i kr = jpeg_const_pair(30000, 31881);    // 2*30000 + 31881 = 91881
  const __m128i kb = jpeg_const_pair(29032, 29033);    // 2*(29032 + 29033) = 116130
  const __m128i kg = jpeg_const_pair(-22554, -23401);  // cb*-22554 + 2*cr*-23401
  __m128i cr2 = _mm_add_epi16(cr, cr), cb2 = _mm_add_epi16(cb, cb);
  ChromaTerms t;
  t.r = shift16(madd_pairs(cr2, cr, kr, false), madd_pairs(cr2, cr, kr, true));
  t.b = shift16(madd_pairs(cb2, cb2, kb, false), madd_pairs(cb2, cb2, kb, true));
  t.g = shift16(madd_pairs(cb, cr2, kg, false), madd_pairs(cb, cr2, kg, true));
  return t;
}

// Four pixels of B, G, R, 0 bytes in 32-bit lanes stored as 12 bytes, in
// two 8-byte stores; the two bytes written past them are the next pixel's.
inline void store_four(__m128i p, uint8_t *out) {
  const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i high = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                     static_cast<int>(0xFF000000u));
  __m128i t = _mm_or_si128(_mm_and_si128(p, low), _mm_and_si128(_mm_srli_epi64(p, 8), high));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out), t);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 6), _mm_srli_si128(t, 8));
}

// Blue, green and red bytes of sixteen pixels from their luminance bytes
// and the chroma terms of pixels 0-7 and 8-15.
struct Bgr16 {
  __m128i b, g, r;
};
inline Bgr16 bgr16(__m128i y, const ChromaTerms t[2]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i bgr[2][3];
  for (int half = 0; half < 2; ++half) {
    __m128i y16 = half ? _mm_unpackhi_epi8(y, zero) : _mm_unpacklo_epi8(y, zero);
    bgr[half][0] = _mm_add_epi16(y16, t[half].b);
    bgr[half][1] = _mm_add_epi16(y16, t[half].g);
    bgr[half][2] = _mm_add_epi16(y16, t[half].r);
  }
  return {_mm_packus_epi16(bgr[0][0], bgr[1][0]), _mm_packus_epi16(bgr[0][1], bgr[1][1]),
          _mm_packus_epi16(bgr[0][2], bgr[1][2])};
}

// Stores sixteen pixels as 48 bytes and two bytes more (the next pixel's).
inline void store48_spare(const Bgr16 &p, uint8_t *out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i bg_lo = _mm_unpacklo_epi8(p.b, p.g), bg_hi = _mm_unpackhi_epi8(p.b, p.g);
  __m128i r_lo = _mm_unpacklo_epi8(p.r, zero), r_hi = _mm_unpackhi_epi8(p.r, zero);
  store_four(_mm_unpacklo_epi16(bg_lo, r_lo), out);
  store_four(_mm_unpackhi_epi16(bg_lo, r_lo), out + 12);
  store_four(_mm_unpacklo_epi16(bg_hi, r_hi), out + 24);
  store_four(_mm_unpackhi_epi16(bg_hi, r_hi), out + 36);
}

// Chroma terms of eight chroma bytes (the low half of cb and cr).
inline ChromaTerms terms8(__m128i cb, __m128i cr) {
  const __m128i zero = _mm_setzero_si128(), k128 = _mm_set1_epi16(128);
  return chroma_terms(_mm_sub_epi16(_mm_unpacklo_epi8(cb, zero), k128),
                      _mm_sub_epi16(_mm_unpacklo_epi8(cr, zero), k128));
}

// Sixteen chroma samples for pixels x..x+15 when each covers 2^Shift pixels.
template <int Shift>
inline __m128i chroma16(const uint8_t *c, int x) {
  if (Shift == 0) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + x));
  if (Shift == 1) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c + (x >> 1)));
    return _mm_unpacklo_epi8(v, v);
  }
  int32_t four;
  __builtin_memcpy(&four, c + (x >> 2), 4);
  __m128i v = _mm_cvtsi32_si128(four);
  v = _mm_unpacklo_epi8(v, v);
  return _mm_unpacklo_epi16(v, v);
}

// Chroma terms of pixels x..x+7 and x+8..x+15. Where a chroma sample
// covers two pixels, the terms of eight samples serve both of each pair.
template <int Shift>
inline void terms16(const uint8_t *cb, const uint8_t *cr, int x, ChromaTerms t[2]) {
  if (Shift == 1) {
    ChromaTerms c = terms8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb + (x >> 1))),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr + (x >> 1))));
    t[0] = {_mm_unpacklo_epi16(c.r, c.r), _mm_unpacklo_epi16(c.g, c.g), _mm_unpacklo_epi16(c.b, c.b)};
    t[1] = {_mm_unpackhi_epi16(c.r, c.r), _mm_unpackhi_epi16(c.g, c.g), _mm_unpackhi_epi16(c.b, c.b)};
    return;
  }
  __m128i b = chroma16<Shift>(cb, x), r = chroma16<Shift>(cr, x);
  t[0] = terms8(b, r);
  t[1] = terms8(_mm_srli_si128(b, 8), _mm_srli_si128(r, 8));
}

// Where the processor shuffles bytes (SSSE3): the 48 bytes of sixteen
// pixels in three shuffled stores, none past them.
JPEG_SSSE3_BEGIN
namespace ssse3 {

struct Interleave {
  alignas(16) int8_t pick[3][3][16];  // [output piece][channel b, g, r][byte]
  Interleave() {
    for (int piece = 0; piece < 3; ++piece)
      for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 16; ++i) {
          int at = 16 * piece + i;
          pick[piece][ch][i] = int8_t(at % 3 == ch ? at / 3 : -1);
        }
  }
};

inline void store48(const Bgr16 &p, uint8_t *out) {
  static const Interleave k;
  const __m128i *m = reinterpret_cast<const __m128i *>(k.pick);
  for (int piece = 0; piece < 3; ++piece) {
    __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p.b, _mm_load_si128(m + 3 * piece)),
                                          _mm_shuffle_epi8(p.g, _mm_load_si128(m + 3 * piece + 1))),
                             _mm_shuffle_epi8(p.r, _mm_load_si128(m + 3 * piece + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * piece), v);
  }
}

// Pixels converted from the start of the row (a multiple of sixteen).
template <int Shift>
int ycc_row(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out, int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16, out += 48) {
    ChromaTerms t[2];
    terms16<Shift>(cb, cr, x, t);
    store48(bgr16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x)), t), out);
  }
  return x;
}

}  // namespace ssse3
JPEG_SSSE3_END

#endif

template <int Shift>
inline void ycc_row(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out,
                    int width) {
  const ColourTables &t = tables();
  const uint8_t *L = t.limit + 512;
  int x = 0;
#if defined(__SSE2__)
  if (jpeg_simd_level() >= 1) {
    x = ssse3::ycc_row<Shift>(y, cb, cr, out, width);
    out += 3 * x;
  }
  // Groups of sixteen while the stores' two spare bytes stay in the row.
  for (; x + 17 <= width; x += 16, out += 48) {
    ChromaTerms t[2];
    terms16<Shift>(cb, cr, x, t);
    store48_spare(bgr16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x)), t), out);
  }
#endif
  for (; x < width; ++x, out += 3) {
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
