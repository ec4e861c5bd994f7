// Vector helpers shared by the JPEG transforms and colour rows, and the
// choice of instruction set.
#pragma once

#include <cstdint>

// Vector levels: 0 SSE2 (or none), 1 SSSE3, 2 AVX2. The JPEG code uses the
// highest the processor has, capped by jpeg_simd_cap (which tests lower to
// reach every path).
extern int jpeg_simd_cap;

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>

// Transposes the 8 x 8 block of 16-bit values held as eight rows.
inline void jpeg_transpose8(__m128i *r) {
  __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Pairs (a, b) of 16-bit constants in every 32-bit lane, a in the low half:
// the second operand of a multiply-add over interleaved (x, y) pairs.
inline __m128i jpeg_const_pair(int a, int b) {
  return _mm_set1_epi32(int((uint32_t(uint16_t(b)) << 16) | uint16_t(a)));
}

// Code between these lines may use SSSE3 (AVX2); it runs only where
// jpeg_simd_level() is 1 (2) or more.
#if defined(__clang__)
#define JPEG_SSSE3_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)")
#define JPEG_SSSE3_END _Pragma("clang attribute pop")
#else
#define JPEG_SSSE3_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"ssse3\")")
#define JPEG_SSSE3_END _Pragma("GCC pop_options")
#endif

#if defined(__clang__)
#define JPEG_AVX2_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define JPEG_AVX2_END _Pragma("clang attribute pop")
#else
#define JPEG_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define JPEG_AVX2_END _Pragma("GCC pop_options")
#endif

JPEG_AVX2_BEGIN
// Transposes the two 8 x 8 blocks of 16-bit values held in the low and high
// halves of eight rows (the unpacks work within each half).
inline void jpeg_transpose8_halves(__m256i *r) {
  __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
  __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
  __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  r[0] = _mm256_unpacklo_epi64(b0, b4);
  r[1] = _mm256_unpackhi_epi64(b0, b4);
  r[2] = _mm256_unpacklo_epi64(b1, b5);
  r[3] = _mm256_unpackhi_epi64(b1, b5);
  r[4] = _mm256_unpacklo_epi64(b2, b6);
  r[5] = _mm256_unpackhi_epi64(b2, b6);
  r[6] = _mm256_unpacklo_epi64(b3, b7);
  r[7] = _mm256_unpackhi_epi64(b3, b7);
}
JPEG_AVX2_END

inline int jpeg_simd_level() {
  static const int cpu = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
  }();
  return cpu < jpeg_simd_cap ? cpu : jpeg_simd_cap;
}

#endif
