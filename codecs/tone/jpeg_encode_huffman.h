// Entropy coding for the baseline JPEG encoder: the standard Huffman
// tables, a 64-bit bit writer with 0xFF byte stuffing and the coding of one
// quantised block.
#pragma once

#include <cstdint>

// The T.81 Annex K tables as DHT carries them: 16 code counts, then symbols.
struct JpegHuffmanSpec {
  uint8_t counts[16];
  const uint8_t *symbols;
  int symbol_count;
};
// kind: 0 DC luminance, 1 AC luminance, 2 DC chrominance, 3 AC chrominance.
const JpegHuffmanSpec &jpeg_standard_huffman(int kind);

// Code and length of every symbol; length 0 for a symbol the table lacks.
struct JpegHuffmanCodes {
  uint16_t code[256];
  uint8_t length[256];
};
void jpeg_huffman_build(const JpegHuffmanSpec &spec, JpegHuffmanCodes *out);

// Natural-order index of each zigzag position.
extern const uint8_t kJpegZigzag[64];

// Bits are gathered in a 64-bit accumulator and leave it 64 at a time, so
// that most puts take no branch but the one that sees room.
struct JpegBitWriter {
  uint64_t acc = 0;
  int bits = 0;          // pending bits in the low end of acc (below 64)
  uint8_t *out = nullptr;  // next output byte
};

// Eight bytes, most significant first, each byte FF followed by a zero.
inline void jpeg_emit_64(JpegBitWriter *w, uint64_t word) {
  uint64_t inv = ~word;
  if (((inv - 0x0101010101010101u) & ~inv & 0x8080808080808080u) == 0) {
    uint64_t be = __builtin_bswap64(word);
    __builtin_memcpy(w->out, &be, 8);
    w->out += 8;
    return;
  }
  for (int shift = 56; shift >= 0; shift -= 8) {
    uint8_t b = uint8_t(word >> shift);
    *w->out++ = b;
    if (b == 0xFF) *w->out++ = 0;
  }
}

// value < 2^size, size <= 32. Bits above the pending ones in acc are left
// as they are: every later use shifts them out.
inline void jpeg_put_bits(JpegBitWriter *w, uint32_t value, int size) {
  int total = w->bits + size;
  if (total < 64) {
    w->acc = (w->acc << size) | value;
    w->bits = total;
    return;
  }
  int over = total - 64;  // bits of value that do not fit (bits >= 32 here)
  jpeg_emit_64(w, (w->acc << (64 - w->bits)) | (uint64_t(value) >> over));
  w->acc = value;
  w->bits = over;
}

// Completes the last byte with 1-bits and writes out every pending byte.
void jpeg_flush_bits(JpegBitWriter *w);

// Largest DC difference the standard DC tables code (size category 11).
constexpr int kJpegDcLimit = 2047;

// Codes one block of quantised coefficients in natural order. `predictor`
// is the component's previous DC value; a difference beyond the DC tables
// is clamped and the predictor follows what was coded; AC values beyond
// +-1023 are coded as +-1023. Writes at most 450
// bytes.
void jpeg_encode_block(JpegBitWriter *w, const int16_t coef[64], int *predictor,
                       const JpegHuffmanCodes &dc, const JpegHuffmanCodes &ac);
