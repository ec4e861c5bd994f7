#include "imaging/geometry/row_scale.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// ---- scale_step -------------------------------------------------------------

TEST(ScaleStep, FixedPointRatios) {
  struct Case {
    int64_t old_size, new_size;
    ScaleStep step;
  };
  const Case cases[] = {
      {100, 50, 0x20000},
      {1, 2, 0x8000},
      {7, 7, 0x10000},
      {3, 2, 0x18000},
      {40000, 20000, 0x20000},             // 40000 << 16 does not fit 32 bits
      {int64_t(1) << 20, 1, int64_t(1) << 36},
      {0, 5, 0},
      {3, 0, 0},
      {3, -1, 0},
      {-1, 2, 0},
      {INT64_MAX, 1, 0},                   // would overflow the shift
  };
  for (const Case &c : cases) {
    EXPECT_EQ(scale_step(c.old_size, c.new_size), c.step) << c.old_size << "->" << c.new_size;
  }
}

// ---- Scalers: every depth at 1x, 2x and 0.5x -----------------------------------

// Pixel k of a packed row of the given depth, as an integer.
uint32_t pixel_at(const Bytes &row, int bits, int k) {
  switch (bits) {
    case 1:
      return (row[k >> 3] >> (7 - (k & 7))) & 1u;
    case 4:
      return (k & 1) ? (row[k >> 1] & 0x0F) : (row[k >> 1] >> 4);
    default: {
      const int n = bits / 8;
      uint32_t v = 0;
      for (int j = 0; j < n; ++j) v = (v << 8) | row[size_t(k) * n + j];
      return v;
    }
  }
}

typedef std::function<void(const uint8_t *, uint8_t *, ScaleStep, int)> Scaler;

struct DepthCase {
  int bits;
  Scaler scale;
};

std::vector<DepthCase> all_depths() {
  return {
      {1, [](const uint8_t *s, uint8_t *d, ScaleStep st, int n) { scale_row_1bit(s, d, st, n, 0); }},
      {4, scale_row_4bit},
      {8, scale_row_8bit},
      {16, scale_row_16bit},
      {24, scale_row_24bit},
      {32, scale_row_32bit},
  };
}

// A 16-pixel source in which neighbouring pixels differ (mostly, at 1 bit).
Bytes source_row(int bits) {
  if (bits == 1) return {0xB4, 0x6D};
  if (bits == 4) return {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const int n = bits / 8;
  Bytes row(16 * n);
  for (int k = 0; k < 16; ++k)
    for (int j = 0; j < n; ++j) row[k * n + j] = uint8_t(k * 16 + j + 1);
  return row;
}

TEST(ScaleRow, EveryDepthAtOneTwoAndHalf) {
  struct Factor {
    const char *name;
    int64_t old_size, new_size;
    int (*source_of)(int);
  };
  const Factor factors[] = {
      {"1x", 16, 16, [](int i) { return i; }},
      {"2x", 8, 16, [](int i) { return i / 2; }},
      {"0.5x", 16, 8, [](int i) { return i * 2; }},
  };
  for (const DepthCase &d : all_depths()) {
    for (const Factor &f : factors) {
      const Bytes src = source_row(d.bits);
      const int count = int(f.new_size);
      Bytes dst((size_t(count) * d.bits + 7) / 8 + 4, 0xEE);
      d.scale(src.data(), dst.data(), scale_step(f.old_size, f.new_size), count);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(pixel_at(dst, d.bits, i), pixel_at(src, d.bits, f.source_of(i)))
            << d.bits << " bits " << f.name << " pixel " << i;
      }
      // Nothing past the row is written.
      const size_t used = (size_t(count) * d.bits + 7) / 8;
      for (size_t b = used; b < dst.size(); ++b) ASSERT_EQ(dst[b], 0xEE) << d.bits << " bits";
    }
  }
}

TEST(ScaleRow, EightBitSteps) {
  struct Case {
    ScaleStep step;
    int count;
    Bytes src, expected;
  };
  const Case cases[] = {
      {0x20000, 3, {10, 20, 30, 40, 50, 60}, {10, 30, 50}},
      {0x8000, 4, {10, 20}, {10, 10, 20, 20}},
      {0x18000, 4, {10, 20, 30, 40, 50, 60}, {10, 20, 40, 50}},  // 1.5: 0, 1.5, 3, 4.5
      {0, 3, {7, 8}, {7, 7, 7}},
  };
  for (const Case &c : cases) {
    Bytes dst(c.expected.size(), 0);
    scale_row_8bit(c.src.data(), dst.data(), c.step, c.count);
    EXPECT_EQ(dst, c.expected) << "step " << std::hex << c.step;
  }
}

TEST(ScaleRow, FourBitClearsLowNibbleOfLastOddPixel) {
  const Bytes src = {0x12, 0x34};
  Bytes dst = {0xFF, 0xFF, 0xFF};
  scale_row_4bit(src.data(), dst.data(), 0x10000, 3);
  EXPECT_EQ(dst, (Bytes{0x12, 0x30, 0xFF}));

  // 2x: source pixels 0,0,1,1,2,2 fill whole bytes.
  Bytes wide(3, 0xFF);
  scale_row_4bit(src.data(), wide.data(), 0x8000, 6);
  EXPECT_EQ(wide, (Bytes{0x11, 0x22, 0x33}));
}

TEST(ScaleRow, OneBitStartBitAndPartialByte) {
  struct Case {
    Bytes src;
    int start_bit, count;
    ScaleStep step;
    Bytes before, after;
  };
  const Case cases[] = {
      // 0x1E = 0001 1110: bits 3..6 are 1111; the low 4 bits keep their value.
      {{0x1E}, 3, 4, 0x10000, {0x05, 0xAA}, {0xF5, 0xAA}},
      {{0x1E}, 3, 4, 0x10000, {0xFA, 0xAA}, {0xFA, 0xAA}},
      {{0x1E}, 0, 4, 0x10000, {0xFF}, {0x1F}},
      // Crossing a source byte: bits 6.. of 0x03 0x80 are 1,1,1,0.
      {{0x03, 0x80}, 6, 4, 0x10000, {0x00}, {0xE0}},
      // A whole byte then three bits: 0xA5 at 1x is copied, 0x40.. -> 010.
      {{0xA5, 0x40}, 0, 11, 0x10000, {0x00, 0x1F}, {0xA5, 0x5F}},
      // 2x of 10 gives 1100; start bit 7 of 0x01 0x00.
      {{0x01, 0x00}, 7, 4, 0x8000, {0x00}, {0xC0}},
  };
  for (const Case &c : cases) {
    Bytes dst = c.before;
    scale_row_1bit(c.src.data(), dst.data(), c.step, c.count, c.start_bit);
    EXPECT_EQ(dst, c.after) << "start " << c.start_bit << " count " << c.count;
  }
}

TEST(ScaleRow, FortyThousandPixelsHalvedPickEverySecond) {
  const int old_size = 40000, new_size = 20000;
  const ScaleStep step = scale_step(old_size, new_size);
  ASSERT_EQ(step, 0x20000);

  Bytes src8(old_size);
  for (int k = 0; k < old_size; ++k) src8[k] = uint8_t(k * 7 + (k >> 8));
  Bytes dst8(new_size);
  scale_row_8bit(src8.data(), dst8.data(), step, new_size);
  for (int i = 0; i < new_size; ++i) ASSERT_EQ(dst8[i], src8[2 * i]) << i;

  Bytes src24(size_t(old_size) * 3);
  for (int k = 0; k < old_size; ++k) {
    src24[k * 3] = uint8_t(k);
    src24[k * 3 + 1] = uint8_t(k >> 8);
    src24[k * 3 + 2] = uint8_t(k * 3);
  }
  Bytes dst24(size_t(new_size) * 3);
  scale_row_24bit(src24.data(), dst24.data(), step, new_size);
  for (int i = 0; i < new_size; ++i) {
    ASSERT_EQ(pixel_at(dst24, 24, i), pixel_at(src24, 24, 2 * i)) << i;
  }
}

TEST(ScaleRow, BadArgumentsWriteNothing) {
  const Bytes src(64, 0x5A);
  for (const DepthCase &d : all_depths()) {
    Bytes dst(64, 0xEE);
    d.scale(src.data(), dst.data(), 0x10000, 0);
    d.scale(src.data(), dst.data(), 0x10000, -5);
    d.scale(nullptr, dst.data(), 0x10000, 4);
    d.scale(src.data(), dst.data(), -0x10000, 4);
    d.scale(src.data(), nullptr, 0x10000, 4);  // must not crash
    EXPECT_EQ(dst, Bytes(64, 0xEE)) << d.bits << " bits";
  }
  Bytes dst(4, 0xEE);
  scale_row_1bit(src.data(), dst.data(), 0x10000, 8, 8);
  scale_row_1bit(src.data(), dst.data(), 0x10000, 8, -1);
  EXPECT_EQ(dst, Bytes(4, 0xEE));
}

// ---- bytes_remap ------------------------------------------------------------

TEST(BytesRemap, MapsEachByteInPlace) {
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = uint8_t(255 - v);
  Bytes buf = {0, 1, 0x80, 0xFF, 0x10};
  bytes_remap(buf.data(), table, 4);
  EXPECT_EQ(buf, (Bytes{0xFF, 0xFE, 0x7F, 0x00, 0x10}));  // the fifth byte is past n

  bytes_remap(buf.data(), table, 0);
  bytes_remap(buf.data(), table, -3);
  bytes_remap(buf.data(), nullptr, 4);
  bytes_remap(nullptr, table, 4);
  EXPECT_EQ(buf, (Bytes{0xFF, 0xFE, 0x7F, 0x00, 0x10}));
}

// ---- Gatherers --------------------------------------------------------------

class Gather : public ::testing::Test {
 protected:
  // Pixel k of the source is the three bytes 10k+1, 10k+2, 10k+3.
  Gather() : src_(30) {
    for (int k = 0; k < 10; ++k)
      for (int j = 0; j < 3; ++j) src_[k * 3 + j] = uint8_t(10 * k + j + 1);
  }
  const uint8_t *px(int k) const { return &src_[size_t(k) * 3]; }
  Bytes src_;
};

TEST_F(Gather, Row24) {
  const uint8_t *table[] = {px(4), px(0), px(4), px(9)};
  Bytes out(13, 0xEE);
  gather_row_24bit(table, out.data(), 4);
  EXPECT_EQ(out, (Bytes{41, 42, 43, 1, 2, 3, 41, 42, 43, 91, 92, 93, 0xEE}));
}

TEST_F(Gather, Column24PositiveAndNegativeStride) {
  const uint8_t *table[] = {px(1), px(2), px(3)};
  {
    // Start at pixel 1, a pixel gap between each: offsets 3, 9, 15.
    Bytes out(19, 0);
    gather_column_24bit(table, out.data(), 3, 6, 1);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 11, 12, 13, 0, 0, 0, 21, 22, 23, 0, 0, 0, 31, 32, 33, 0}));
  }
  {
    // Walking back from pixel 2: offsets 6, 3, 0.
    Bytes out(10, 0xEE);
    gather_column_24bit(table, out.data(), 3, -3, 2);
    EXPECT_EQ(out, (Bytes{31, 32, 33, 21, 22, 23, 11, 12, 13, 0xEE}));
  }
}

TEST_F(Gather, Row8AndColumn8) {
  const uint8_t *table[] = {&src_[5], &src_[0], &src_[29]};
  Bytes row(4, 0xEE);
  gather_row_8bit(table, row.data(), 3);
  EXPECT_EQ(row, (Bytes{src_[5], src_[0], src_[29], 0xEE}));

  Bytes fwd(7, 0);
  gather_column_8bit(table, fwd.data(), 3, 3, 0);
  EXPECT_EQ(fwd, (Bytes{src_[5], 0, 0, src_[0], 0, 0, src_[29]}));

  Bytes back(4, 0xEE);
  gather_column_8bit(table, back.data(), 3, -1, 3);
  EXPECT_EQ(back, (Bytes{0xEE, src_[29], src_[0], src_[5]}));
}

TEST_F(Gather, BadArgumentsWriteNothing) {
  const uint8_t *table[] = {px(1), nullptr, px(2)};
  Bytes out(12, 0xEE);
  gather_row_24bit(table, out.data(), 0);
  gather_row_24bit(table, out.data(), -1);
  gather_row_24bit(nullptr, out.data(), 3);
  gather_row_24bit(table, nullptr, 3);
  gather_column_24bit(nullptr, out.data(), 3, 3, 0);
  gather_column_24bit(table, nullptr, 3, 3, 0);
  gather_row_8bit(nullptr, out.data(), 3);
  gather_column_8bit(table, out.data(), -2, 1, 0);
  EXPECT_EQ(out, Bytes(12, 0xEE));

  // A null entry leaves its pixel as it was.
  gather_row_24bit(table, out.data(), 3);
  EXPECT_EQ(out, (Bytes{11, 12, 13, 0xEE, 0xEE, 0xEE, 21, 22, 23, 0xEE, 0xEE, 0xEE}));
}

}  // namespace
