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

// Bits are gathered in a 64-bit accumulator and leave it 32 at a time.
struct JpegBitWriter {
  uint64_t acc = 0;
  int bits = 0;          // pending bits in the low end of acc
  uint8_t *out = nullptr;  // next output byte
};

inline void jpeg_emit_word(JpegBitWriter *w, uint32_t word) {
  uint32_t inv = ~word;
  if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
    w->out[0] = uint8_t(word >> 24);
    w->out[1] = uint8_t(word >> 16);
    w->out[2] = uint8_t(word >> 8);
    w->out[3] = uint8_t(word);
    w->out += 4;
    return;
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    uint8_t b = uint8_t(word >> shift);
    *w->out++ = b;
    if (b == 0xFF) *w->out++ = 0;
  }
}

// size <= 32; at most 31 bits stay pending.
inline void jpeg_put_bits(JpegBitWriter *w, uint32_t value, int size) {
  w->acc = (w->acc << size) | value;
  w->bits += size;
  if (w->bits >= 32) {
    w->bits -= 32;
    jpeg_emit_word(w, uint32_t(w->acc >> w->bits));
  }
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
