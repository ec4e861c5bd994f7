// Standard Huffman tables, code construction and block coding.
#include "codecs/tone/jpeg_encode_huffman.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

const uint8_t kAcLuminanceSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

const uint8_t kAcChrominanceSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

const JpegHuffmanSpec kStandard[4] = {
    {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcSymbols, 12},
    {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, kAcLuminanceSymbols, 162},
    {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcSymbols, 12},
    {{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kAcChrominanceSymbols, 162},
};

constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Bits needed for a magnitude (0 for 0).
inline int bit_length(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

// Size category plus the low bits of a value (negative values as value - 1).
inline void put_value(JpegBitWriter *w, const JpegHuffmanCodes &t, int symbol, int v, int size) {
  uint32_t extra = uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1);
  jpeg_put_bits(w, (uint32_t(t.code[symbol]) << size) | extra, t.length[symbol] + size);
}

// Zigzag position of each natural position.
struct NaturalToZigzag {
  uint8_t at[64];
  constexpr NaturalToZigzag() : at() {
    for (int k = 0; k < 64; ++k) at[kZigzag[k]] = uint8_t(k);
  }
};
constexpr NaturalToZigzag kNaturalToZigzag;

// For each row of the block and each pattern of non-zero coefficients in
// it, those coefficients' bits in the zigzag-order mask.
struct RowToZigzag {
  uint64_t mask[8][256];
  constexpr RowToZigzag() : mask() {
    for (int r = 0; r < 8; ++r)
      for (int pattern = 0; pattern < 256; ++pattern)
        for (int c = 0; c < 8; ++c)
          if (pattern >> c & 1) mask[r][pattern] |= uint64_t(1) << kNaturalToZigzag.at[8 * r + c];
  }
};
constexpr RowToZigzag kRowToZigzag;

// What the coder needs of each coefficient, in natural order: the value
// bits it writes (negative values as value - 1, cut to the size) and
// 2^size - 1. AC values are held to +-kAcLimit first. Returns the mask of
// non-zero coefficients by zigzag position.
constexpr int kAcLimit = 1023;

inline uint64_t block_terms(const int16_t coef[64], uint16_t bits[64], uint16_t ones[64]) {
  uint64_t natural = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i hi = _mm_set1_epi16(kAcLimit), lo = _mm_set1_epi16(-kAcLimit);
  for (int i = 0; i < 8; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + 8 * i));
    v = _mm_max_epi16(_mm_min_epi16(v, hi), lo);
    __m128i sign = _mm_srai_epi16(v, 15);
    __m128i m = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    m = _mm_or_si128(m, _mm_srli_epi16(m, 1));
    m = _mm_or_si128(m, _mm_srli_epi16(m, 2));
    m = _mm_or_si128(m, _mm_srli_epi16(m, 4));
    m = _mm_or_si128(m, _mm_srli_epi16(m, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ones + 8 * i), m);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(bits + 8 * i),
                     _mm_add_epi16(v, _mm_and_si128(m, sign)));
    if (i & 1) {
      __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + 8 * i - 8));
      __m128i packed = _mm_packs_epi16(_mm_cmpeq_epi16(prev, zero), _mm_cmpeq_epi16(v, zero));
      natural |= uint64_t(uint32_t(_mm_movemask_epi8(packed))) << (8 * (i - 1));
    }
  }
  natural = ~natural;
#else
  for (int i = 0; i < 64; ++i) {
    int v = coef[i];
    v = v > kAcLimit ? kAcLimit : v < -kAcLimit ? -kAcLimit : v;
    uint32_t a = uint32_t(v < 0 ? -v : v);
    uint32_t m = a ? (2u << (31 - __builtin_clz(a))) - 1 : 0;
    ones[i] = uint16_t(m);
    bits[i] = uint16_t(v < 0 ? v + int(m) : v);
    if (v) natural |= uint64_t(1) << i;
  }
#endif
  // Row by row (a byte of the mask each) through the table, without a loop
  // whose end the processor has to guess.
  uint64_t zz = 0;
  for (int r = 0; r < 8; ++r) zz |= kRowToZigzag.mask[r][(natural >> (8 * r)) & 0xFF];
  return zz;
}

}  // namespace

const uint8_t kJpegZigzag[64] = {
#define Z(i) kZigzag[i]
    Z(0),  Z(1),  Z(2),  Z(3),  Z(4),  Z(5),  Z(6),  Z(7),  Z(8),  Z(9),  Z(10), Z(11), Z(12),
    Z(13), Z(14), Z(15), Z(16), Z(17), Z(18), Z(19), Z(20), Z(21), Z(22), Z(23), Z(24), Z(25),
    Z(26), Z(27), Z(28), Z(29), Z(30), Z(31), Z(32), Z(33), Z(34), Z(35), Z(36), Z(37), Z(38),
    Z(39), Z(40), Z(41), Z(42), Z(43), Z(44), Z(45), Z(46), Z(47), Z(48), Z(49), Z(50), Z(51),
    Z(52), Z(53), Z(54), Z(55), Z(56), Z(57), Z(58), Z(59), Z(60), Z(61), Z(62), Z(63)
#undef Z
};

const JpegHuffmanSpec &jpeg_standard_huffman(int kind) { return kStandard[kind & 3]; }

void jpeg_huffman_build(const JpegHuffmanSpec &spec, JpegHuffmanCodes *out) {
  std::memset(out, 0, sizeof *out);
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < spec.counts[len - 1] && k < spec.symbol_count; ++i, ++k) {
      out->code[spec.symbols[k]] = uint16_t(code++);
      out->length[spec.symbols[k]] = uint8_t(len);
    }
    code <<= 1;
  }
}

void jpeg_flush_bits(JpegBitWriter *w) {
  int pad = (8 - (w->bits & 7)) & 7;
  if (pad) jpeg_put_bits(w, (1u << pad) - 1, pad);
  while (w->bits >= 8) {
    w->bits -= 8;
    uint8_t b = uint8_t(w->acc >> w->bits);
    *w->out++ = b;
    if (b == 0xFF) *w->out++ = 0;
  }
  w->acc = 0;
}

void jpeg_encode_block(JpegBitWriter *writer, const int16_t coef[64], int *predictor,
                       const JpegHuffmanCodes &dc, const JpegHuffmanCodes &ac) {
  // The writer's state stays in registers for the block.
  JpegBitWriter local = *writer;
  JpegBitWriter *w = &local;
  alignas(16) uint16_t bits[64], ones[64];
  uint64_t nonzero = block_terms(coef, bits, ones) >> 1;  // bit k - 1: position k

  int diff = coef[0] - *predictor;
  if (diff > kJpegDcLimit) diff = kJpegDcLimit;
  if (diff < -kJpegDcLimit) diff = -kJpegDcLimit;
  *predictor += diff;
  int size = bit_length(uint32_t(diff < 0 ? -diff : diff));
  put_value(w, dc, size, diff, size);

  int k = 0;  // the last position coded (0: the DC)
  while (nonzero) {
    int run = __builtin_ctzll(nonzero);  // zeros before the next value
    k += run + 1;
    nonzero = (nonzero >> run) >> 1;
    for (; run >= 16; run -= 16) jpeg_put_bits(w, ac.code[0xF0], ac.length[0xF0]);
    int n = kZigzag[k];
    int s = 32 - __builtin_clz(uint32_t(ones[n]));
    int symbol = (run << 4) | s;
    jpeg_put_bits(w, (uint32_t(ac.code[symbol]) << s) | bits[n], ac.length[symbol] + s);
  }
  if (k != 63) jpeg_put_bits(w, ac.code[0x00], ac.length[0x00]);
  *writer = local;
}
