// Forward DCT and quantisation of 8 x 8 blocks for the baseline encoder.
//
// The transform is an 8-point factorisation in 10-bit fixed point applied to
// the rows, then to the columns, of the samples times four (two more bits
// for the rounding of every product to work on); its output holds sixteen
// times the standard DCT coefficients in natural (row-major) order, which
// the 16-bit lanes hold for every block of 8-bit samples. Quantisation
// divides by sixteen times the table entry and rounds to the nearest
// integer, halves away from zero (T.81 A.3.4).
#pragma once

#include <cstdint>

constexpr int kJpegFdctInputScale = 4;
constexpr int kJpegFdctScale = 16;  // output / standard coefficient

// Exact transform of one block of level-shifted samples (-128..127).
void jpeg_fdct_reference(const int16_t in[64], int16_t out[64]);

// Reciprocals that turn the rounded division by d = 16 x entry into an
// addition and two unsigned 16-bit high multiplications:
// q = (((|c| + d / 2) * mul) >> 16) * scale >> 16, exact for |c| < 2^15.
struct JpegQuantTable {
  uint16_t mul[64];
  uint16_t scale[64];
  uint16_t bias[64];  // d / 2
};
// table: 64 entries of 1..255 in natural order.
void jpeg_quant_prepare(const uint8_t table[64], JpegQuantTable *out);

// Largest magnitude the standard AC tables code (size category 10).
constexpr int kJpegAcLimit = 1023;

// Transform and quantise the block whose rows start `stride` samples apart:
// `out` gets the quantised coefficients in natural order, AC values clamped
// to +-kJpegAcLimit (the DC value is not clamped). Vectorised where the
// target has SSE2; same results as jpeg_fdct_reference followed by
// rounded division.
void jpeg_fdct_quantise(const int16_t *in, int stride, const JpegQuantTable *table,
                        int16_t out[64]);

// `count` blocks side by side (block i starts 8 samples after block i - 1),
// their coefficients one block after another in `out`: the same results as
// block by block, two at a time where the processor has 256-bit lanes.
void jpeg_fdct_quantise_blocks(const int16_t *in, int stride, int count,
                               const JpegQuantTable *table, int16_t *out);
