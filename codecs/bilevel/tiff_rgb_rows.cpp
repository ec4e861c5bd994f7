// 8-bit RGB rows of a TIFF page into bitmap rows of blue, green and red,
// horizontal differences (predictor 2) summed in the same pass.
#include <cstddef>
#include <cstdint>

#include "codecs/bilevel/tiff_read.h"
#include "core/pixel_order.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define TIFF_RGB_VECTORS 1
#endif

namespace {

// Pixels from byte `i` of the row on (i a multiple of 3), one at a time,
// each adding the bitmap's previous pixel.
void sum_tail(const uint8_t *in, uint8_t *out, size_t i, size_t n) {
  for (; i + 3 <= n; i += 3) {
    uint8_t red = in[i], green = in[i + 1], blue = in[i + 2];
    if (i) {
      red = uint8_t(red + out[i - 1]);
      green = uint8_t(green + out[i - 2]);
      blue = uint8_t(blue + out[i - 3]);
    }
    out[i] = blue;
    out[i + 1] = green;
    out[i + 2] = red;
  }
}

#ifdef TIFF_RGB_VECTORS
// Five pixels a step: sixteen bytes in and out, the sixteenth written again
// by the next step. The sums run over each block (shifts of one, two and
// four pixels), then take the block before's last pixel. The first byte
// not written.
__attribute__((target("ssse3"))) size_t sum_vector(const uint8_t *in, uint8_t *out, size_t n) {
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  const __m128i last = _mm_setr_epi8(12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12);
  __m128i carry = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 15) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 12));
    v = _mm_add_epi8(v, carry);
    carry = _mm_shuffle_epi8(v, last);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_shuffle_epi8(v, swap));
  }
  return i;
}

bool have_ssse3() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return yes;
}
#endif

}  // namespace

extern "C" void tiff_rgb8_to_bgr(const uint8_t *in, uint8_t *out, uint32_t pixels, bool differenced) {
  if (!differenced) {
    swap_rb24(in, out, pixels);
    return;
  }
  const size_t n = size_t(pixels) * 3;
  size_t i = 0;
#ifdef TIFF_RGB_VECTORS
  if (have_ssse3()) i = sum_vector(in, out, n);
#endif
  sum_tail(in, out, i, n);
}
