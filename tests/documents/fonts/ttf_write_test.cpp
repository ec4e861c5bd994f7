// Byte writers and CFF DICT operand encoders of the font code.
#include <gtest/gtest.h>

#include <vector>

#include "documents/fonts/ttf_font.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a writer on a 64-byte buffer and returns as many bytes as it reports, so the cases check
// length and content together. A result of 0 or less gives an empty vector.
template <typename F>
Bytes written(F put) {
  uint8_t buf[64] = {0};
  int n = put(buf);
  return Bytes(buf, buf + (n > 0 ? n : 0));
}

// The cases sit on both sides of each change of form. Up to 107 either way takes one byte, 139 +
// v. For 1000, 1000 - 108 = 892 = 3 * 256 + 124 gives 247 + 3 and 124; -1000 uses 251 + 3. From
// 1132 on, 28 leads two bytes, and beyond 16 bits 29 leads four.
TEST(TtfWrite, CffIntegersTakeTheirShortestForm) {
  const struct {
    int32_t v;
    Bytes want;
  } cases[] = {
      {0, {139}},           {107, {246}},          {-107, {32}},          {108, {247, 0}},
      {1000, {250, 124}},   {-1000, {254, 124}},   {1131, {250, 255}},    {-1131, {254, 255}},
      {1132, {28, 4, 108}}, {-32768, {28, 128, 0}}, {32768, {29, 0, 0, 128, 0}},
      {100000, {29, 0, 1, 134, 160}},
  };
  for (const auto &c : cases) EXPECT_EQ(written([&](uint8_t *p) { return cff_put_int(p, c.v); }), c.want) << c.v;
}

// After the byte 30 come half-byte digits: a is the point, b is E, c is E-, e is minus and f ends
// the number, doubled where needed to fill the byte. So -2.25 is e2 a2 5f, and 0.5 drops its
// leading zero.
TEST(TtfWrite, CffRealsAndOperators) {
  const struct {
    double v;
    Bytes want;
  } reals[] = {
      {0.5, {30, 0xa5, 0xff}},       {-2.25, {30, 0xe2, 0xa2, 0x5f}}, {-0.5, {30, 0xea, 0x5f}},
      {1e-05, {30, 0x1c, 0x05, 0xff}}, {1e+06, {30, 0x1b, 0x06, 0xff}}, {10, {30, 0x10, 0xff}},
  };
  for (const auto &c : reals) EXPECT_EQ(written([&](uint8_t *p) { return cff_put_real(p, c.v); }), c.want) << c.v;
  EXPECT_EQ(written([](uint8_t *p) { return cff_put_operator(p, 17); }), (Bytes{17}));
  // A two-byte operator carries 12 in its high byte; a negative one writes nothing.
  EXPECT_EQ(written([](uint8_t *p) { return cff_put_operator(p, 0x0C07); }), (Bytes{12, 7}));
  EXPECT_EQ(written([](uint8_t *p) { return cff_put_operator(p, -1); }), Bytes{});
  EXPECT_EQ(written([](uint8_t *p) { return cff_put_int_op(p, 1000, 0x0C1E); }), (Bytes{250, 124, 12, 30}));
  EXPECT_EQ(written([](uint8_t *p) { return cff_put_real_op(p, 0.5, 5); }), (Bytes{30, 0xa5, 0xff, 5}));
  const int32_t values[] = {10, 20, 15};
  EXPECT_EQ(written([&](uint8_t *p) { return cff_put_int_array(p, 3, values, 5); }), (Bytes{149, 159, 154, 5}));
  // Deltas store the first value, then differences: 10, +10, -5 become 149, 149, 134.
  EXPECT_EQ(written([&](uint8_t *p) { return cff_put_delta_array(p, 3, values, 6); }), (Bytes{149, 149, 134, 6}));
}

TEST(TtfWrite, BigEndianWriters) {
  EXPECT_EQ(written([](uint8_t *p) { return put_u8(p, 0x1AB); }), (Bytes{0xAB}));
  EXPECT_EQ(written([](uint8_t *p) { return put_u16_be(p, 0x1234); }), (Bytes{0x12, 0x34}));
  EXPECT_EQ(written([](uint8_t *p) { return put_u24_be(p, 0x123456); }), (Bytes{0x12, 0x34, 0x56}));
  EXPECT_EQ(written([](uint8_t *p) { return put_u32_be(p, 0x12345678); }), (Bytes{0x12, 0x34, 0x56, 0x78}));
  // Only the low byte of the value survives, widened to four bytes.
  EXPECT_EQ(written([](uint8_t *p) { return put_u32_be_byte(p, 0x1FF); }), (Bytes{0, 0, 0, 0xFF}));
  EXPECT_EQ(written([](uint8_t *p) { return put_be_sized(p, 0xABCDEF, 3); }), (Bytes{0xAB, 0xCD, 0xEF}));
  // A width of 5 is refused and reports no bytes.
  EXPECT_EQ(written([](uint8_t *p) { return put_be_sized(p, 1, 5); }), Bytes{});
  EXPECT_EQ(written([](uint8_t *p) { return put_u16_be_copy(p, 0xBEEF); }), (Bytes{0xBE, 0xEF}));
  EXPECT_EQ(written([](uint8_t *p) { return put_u8_copy(p, 7); }), (Bytes{7}));
}

}  // namespace
