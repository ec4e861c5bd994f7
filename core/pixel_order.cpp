// Red and blue exchange of 3-byte pixels, sixteen bytes at a time where the
// processor can shuffle bytes.
#include "core/pixel_order.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define KORV_SHUFFLE_BYTES 1
#endif

namespace {

void swap_rb24_plain(const uint8_t *src, uint8_t *dst, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t first = src[3 * i], middle = src[3 * i + 1], last = src[3 * i + 2];
    dst[3 * i] = last;
    dst[3 * i + 1] = middle;
    dst[3 * i + 2] = first;
  }
}

#ifdef KORV_SHUFFLE_BYTES
// Five pixels per 16-byte load; the sixteenth byte is stored as it was read
// and rewritten by the next step, so the steps stop where a whole load no
// longer fits and the last pixels go the plain way. Safe in place: every
// byte is read before any step stores over it.
__attribute__((target("ssse3"))) size_t swap_rb24_shuffled(const uint8_t *src, uint8_t *dst,
                                                           size_t pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t done = 0;
  while (3 * done + 16 <= 3 * pixels) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * done));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 3 * done), _mm_shuffle_epi8(v, order));
    done += 5;
  }
  return done;
}

bool can_shuffle() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

void swap_rb24(const uint8_t *src, uint8_t *dst, size_t pixels) {
  size_t done = 0;
#ifdef KORV_SHUFFLE_BYTES
  if (can_shuffle()) done = swap_rb24_shuffled(src, dst, pixels);
#endif
  swap_rb24_plain(src + 3 * done, dst + 3 * done, pixels - done);
}
