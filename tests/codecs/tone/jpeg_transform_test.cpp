// The vectorised stages against their portable forms: the decoder's inverse
// DCT on blocks that real 8-bit data produces (one and two at a time), its colour rows on every kind
// of chroma sharing, and the encoder's colour rows, sixteen-pixel groups and
// tails alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/tone/jpeg_decoder.h"
#include "codecs/tone/jpeg_encode_colour.h"
#include "codecs/tone/jpeg_fdct.h"
#include "codecs/tone/jpeg_simd.h"

namespace {

// Dequantised coefficients of a block of samples: the forward transform
// (sixteen times the coefficients), rounded to a quantiser step of q.
void coefficients_of(const int16_t samples[64], int q, int32_t coef[64]) {
  int16_t four[64];
  jpeg_fdct_reference(samples, four);
  for (int i = 0; i < 64; ++i) {
    int v = four[i];
    int steps = (v >= 0 ? v + 8 * q : v - 8 * q) / (16 * q);
    coef[i] = steps * q;
  }
}

TEST(JpegIdct, VectorisedTransformMatchesThePortableOne) {
  std::mt19937 rng(81);
  int32_t previous[64] = {};
  int previous_last = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    int16_t samples[64];
    int kind = trial % 5;
    for (int i = 0; i < 64; ++i) {
      int r = i / 8, c = i % 8;
      switch (kind) {
        case 0: samples[i] = int16_t(int(rng() % 256) - 128); break;           // noise
        case 1: samples[i] = int16_t(((r + c) & 1) ? 127 : -128); break;       // checkerboard
        case 2: samples[i] = int16_t(c < 4 ? -128 : 127); break;               // edge
        case 3: samples[i] = int16_t(trial % 256 - 128); break;                // flat: DC only
        default: samples[i] = int16_t((r * 8 + c) * 4 - 128 + int(rng() % 5)); // ramp
      }
    }
    int q = 1 + int(rng() % 40);
    int32_t coef[64];
    coefficients_of(samples, q, coef);
    int last = 0;
    for (int k = 1; k < 64; ++k)
      if (coef[k]) last = k;  // any non-zero index will do for the fast path
    uint8_t fast[8 * 11], portable[8 * 11];
    std::memset(fast, 0xAA, sizeof fast);
    std::memset(portable, 0xAA, sizeof portable);
    jpeg_idct_8(coef, last, fast, 11);
    jpeg_idct_8_scalar(coef, last, portable, 11);
    ASSERT_EQ(std::memcmp(fast, portable, sizeof fast), 0) << "trial " << trial;
    // Two blocks at once (those with AC coefficients), each into its own
    // stride, give the same samples as one at a time.
    if (last > 0 && previous_last > 0) {
      uint8_t a[8 * 13], b[8 * 11], a_portable[8 * 13];
      std::memset(a, 0xAA, sizeof a);
      std::memset(b, 0xAA, sizeof b);
      std::memset(a_portable, 0xAA, sizeof a_portable);
      jpeg_idct_8_pair(previous, a, 13, coef, b, 11);
      jpeg_idct_8_scalar(previous, previous_last, a_portable, 13);
      ASSERT_EQ(std::memcmp(a, a_portable, sizeof a), 0) << "pair, trial " << trial;
      ASSERT_EQ(std::memcmp(b, portable, sizeof b), 0) << "pair, trial " << trial;
    }
    std::memcpy(previous, coef, sizeof previous);
    previous_last = last;
  }
}

TEST(JpegColour, RowsMatchPixelByPixelConversion) {
  std::mt19937 rng(7);
  typedef void (*Row)(const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, int);
  const struct {
    Row row;
    int share;  // pixels per chroma sample
  } kinds[] = {{jpeg_ycc_to_bgr_h1, 1}, {jpeg_ycc_to_bgr_h2, 2}, {jpeg_ycc_to_bgr_h4, 4}};
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.share);
    for (int width : {1, 15, 16, 17, 33, 64, 99}) {
      std::vector<uint8_t> y(width + 64), cb(width + 64), cr(width + 64);
      for (auto *v : {&y, &cb, &cr})
        for (uint8_t &b : *v) b = uint8_t(rng());
      // Extremes of chroma and luma meet the clamps.
      cb[0] = 0, cr[0] = 255, y[0] = 255;
      std::vector<uint8_t> row(3 * width + 64, 0xEE), one(3 * k.share + 64);
      k.row(y.data(), cb.data(), cr.data(), row.data(), width);
      for (int x = 0; x < width; x += k.share) {
        int n = std::min(k.share, width - x);
        k.row(y.data() + x, cb.data() + x / k.share, cr.data() + x / k.share, one.data(), n);
        ASSERT_EQ(std::memcmp(row.data() + 3 * x, one.data(), size_t(3 * n)), 0)
            << "width " << width << " x " << x;
      }
      for (size_t i = size_t(3 * width); i < row.size(); ++i) ASSERT_EQ(row[i], 0xEE);
    }
  }
}

// Runs `body` once for every vector level the processor has.
template <typename Body>
void at_every_level(Body body) {
  for (int cap : {2, 1, 0}) {
    SCOPED_TRACE(testing::Message() << "vector level " << cap);
    jpeg_simd_cap = cap;
    body();
  }
  jpeg_simd_cap = 2;
}

TEST(JpegFdct, BlocksSideBySideMatchBlockByBlock) {
  std::mt19937 rng(3);
  uint8_t table[64];
  for (uint8_t &q : table) q = uint8_t(1 + rng() % 60);
  table[0] = 1;  // a DC value beyond the AC limit
  JpegQuantTable quant;
  jpeg_quant_prepare(table, &quant);
  const int count = 5, stride = 8 * count + 3;
  std::vector<int16_t> samples(size_t(stride) * 8);
  for (int16_t &v : samples) v = int16_t(int(rng() % 256) - 128);
  for (int x = 0; x < 8; ++x) samples[x] = 127;  // first block's top row: strong AC
  // The portable transform and a rounded division by sixteen times the
  // entry, AC values held to the tables' limit.
  std::vector<int16_t> want(64 * count);
  for (int i = 0; i < count; ++i) {
    int16_t block[64], four[64];
    for (int r = 0; r < 8; ++r)
      std::memcpy(block + 8 * r, &samples[size_t(r) * stride + 8 * i], 16);
    jpeg_fdct_reference(block, four);
    for (int k = 0; k < 64; ++k) {
      int d = kJpegFdctScale * table[k];
      int q = (four[k] < 0 ? four[k] - d / 2 : four[k] + d / 2) / d;
      if (k) q = std::max(-kJpegAcLimit, std::min(kJpegAcLimit, q));
      want[64 * i + k] = int16_t(q);
    }
  }
  at_every_level([&] {
    std::vector<int16_t> together(64 * count);
    jpeg_fdct_quantise_blocks(samples.data(), stride, count, &quant, together.data());
    EXPECT_EQ(together, want);
    int16_t one[64];
    jpeg_fdct_quantise(samples.data() + 8 * (count - 1), stride, &quant, one);
    EXPECT_EQ(std::memcmp(one, &want[64 * (count - 1)], sizeof one), 0);
  });
}

TEST(JpegEncodeColour, RowsMatchPixelByPixelConversion) {
  std::mt19937 rng(5);
  for (bool red_first : {false, true}) {
    JpegColourTables t;
    jpeg_colour_tables_build(&t, red_first);
    for (int bytes : {3, 4})
      for (int step : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << red_first << " " << bytes << " " << step);
        const int count = 4 * 3 * 7;  // whole chroma cells, groups and a tail
        std::vector<uint8_t> px(size_t(count) * bytes + 64);
        for (uint8_t &b : px) b = uint8_t(rng());
        px[0] = px[1] = px[2] = 255;
        std::vector<int16_t> y(count + 16), cb(count + 16), cr(count + 16);
        jpeg_convert_bgr_row(t, px.data(), bytes, count, step, y.data(), cb.data(), cr.data());
        // The same from the portable conversion.
        jpeg_simd_cap = 0;
        std::vector<int16_t> y0(count + 16), cb0(count + 16), cr0(count + 16);
        jpeg_convert_bgr_row(t, px.data(), bytes, count, step, y0.data(), cb0.data(), cr0.data());
        jpeg_simd_cap = 2;
        ASSERT_EQ(y, y0);
        ASSERT_EQ(cb, cb0);
        ASSERT_EQ(cr, cr0);
        for (int x = 0; x < count; x += step) {
          int16_t y1[4], cb1, cr1;
          jpeg_convert_bgr_row(t, px.data() + x * bytes, bytes, step, step, y1, &cb1, &cr1);
          for (int i = 0; i < step; ++i) ASSERT_EQ(y[x + i], y1[i]) << x;
          ASSERT_EQ(cb[x / step], cb1) << x;
          ASSERT_EQ(cr[x / step], cr1) << x;
          // A group's chroma is the rounded mean of its pixels' own.
          int16_t ys[4], cbs[4], crs[4];
          jpeg_convert_bgr_row(t, px.data() + x * bytes, bytes, step, 1, ys, cbs, crs);
          int sum_b = 0, sum_r = 0;
          for (int i = 0; i < step; ++i) sum_b += cbs[i], sum_r += crs[i];
          ASSERT_EQ(cb1, int(std::floor(sum_b / double(step) + 0.5))) << x;
          ASSERT_EQ(cr1, int(std::floor(sum_r / double(step) + 0.5))) << x;
          // Each pixel's values are its exact conversion, rounded once.
          for (int i = 0; i < step; ++i) {
            const uint8_t *q = px.data() + (x + i) * bytes;
            const double r = red_first ? q[0] : q[2], g = q[1], b = red_first ? q[2] : q[0];
            ASSERT_NEAR(ys[i], 0.299 * r + 0.587 * g + 0.114 * b - 128, 0.52) << x + i;
            ASSERT_NEAR(cbs[i], -0.16874 * r - 0.33126 * g + 0.5 * b, 0.52) << x + i;
            ASSERT_NEAR(crs[i], 0.5 * r - 0.41869 * g - 0.08131 * b, 0.52) << x + i;
          }
        }
        std::vector<int16_t> y_only(count + 16);
        jpeg_convert_bgr_row(t, px.data(), bytes, count, step, y_only.data(), nullptr, nullptr);
        for (int x = 0; x < count; ++x) ASSERT_EQ(y_only[x], y[x]);
      }
  }
}

}  // namespace
