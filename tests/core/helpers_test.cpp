#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/helpers.h"

namespace {

TEST(ByteOrder, LittleEndianBytesGiveTheHostValue) {
  const uint8_t b16[2] = {0x34, 0x12};
  const uint8_t b32[4] = {0x78, 0x56, 0x34, 0x12};
  uint16_t v16;
  uint32_t v32;
  std::memcpy(&v16, b16, 2);
  std::memcpy(&v32, b32, 4);
  EXPECT_EQ(host_order16(v16), 0x1234);
  EXPECT_EQ(host_order32(v32), 0x12345678u);
}

TEST(ByteOrder, SwapArrays) {
  uint16_t a16[3] = {0x1234, 0xABCD, 0x00FF};
  swap16_array(a16, 3);
  EXPECT_EQ(a16[0], 0x3412);
  EXPECT_EQ(a16[1], 0xCDAB);
  EXPECT_EQ(a16[2], 0xFF00);
  swap16_array(a16, 0);
  swap16_array(a16, -4);
  EXPECT_EQ(a16[0], 0x3412);

  uint32_t a32[2] = {0x12345678u, 0xFF000001u};
  swap32_array(a32, 2);
  EXPECT_EQ(a32[0], 0x78563412u);
  EXPECT_EQ(a32[1], 0x010000FFu);
  swap32_array(a32, -1);
  EXPECT_EQ(a32[0], 0x78563412u);
}

TEST(ByteOrder, TranslateMapsThenSwapsPairsAndOnlyMapsAnOddTail) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i + 1);
  uint8_t bytes[5] = {1, 2, 3, 4, 9};
  swap16_translate(bytes, table, 5);
  const uint8_t expected[5] = {3, 2, 5, 4, 10};
  EXPECT_EQ(std::memcmp(bytes, expected, 5), 0);
  swap16_translate(bytes, table, 0);
  swap16_translate(bytes, table, -3);
  EXPECT_EQ(std::memcmp(bytes, expected, 5), 0);
}

TEST(TextFormat, ReturnsTheLengthWrittenClampedToTheBuffer) {
  char buf[8];
  EXPECT_EQ(text_format(buf, sizeof buf, "%d-%s", 42, "ab"), 5);
  EXPECT_STREQ(buf, "42-ab");
  EXPECT_EQ(text_format(buf, sizeof buf, "%s", "0123456789"), 7);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(text_format(buf, 0, "%d", 1), 0);
  EXPECT_EQ(text_format(nullptr, 10, "%d", 1), 0);
}

TEST(TextFormatReals, DoublesAndIntegersAreTakenByConversion) {
  struct Case {
    const char *format;
    double r[4];
    int64_t i[4];
    const char *expected;
  } cases[] = {
      {"%.2f %d", {1.5}, {7}, "1.50 7"},
      {"%d %.1f %d %.1f", {1.5, 2.5}, {7, -3}, "7 1.5 -3 2.5"},
      {"%e", {1.5}, {}, "1.500000e+00"},
      {"%G|%g", {1.5, 2.5}, {}, "1.5|2.5"},
      {"%5.1f|%-4d|%04x", {1.5}, {7, -3}, "  1.5|7   |fffffffd"},
      {"%04X|%u", {}, {255, -1}, "00FF|4294967295"},
      {"%hd %hhu %lld %llx", {}, {65543, -3, 65536, 4294967296LL}, "7 253 65536 100000000"},
      {"%ld %c %i", {}, {7, 65, 4294967298LL}, "7 A 2"},
      {"%d", {}, {4294967296LL}, "0"},
      {"100%%", {}, {}, "100%"},
      {"%s and %n", {}, {1, 2}, "%s and %n"},
      {"%p", {}, {1}, "%p"},
      {"%d %d %d %d %d", {}, {1, 2, 3, 4}, "1 2 3 4 %d"},
      {"%.0f %.0f %.0f %.0f %f", {1, 2, 3, 4}, {}, "1 2 3 4 %f"},
      {"%Lf", {1.5}, {}, "1.500000"},
      {"%99999d", {}, {1}, "%99999d"},
      {"%*d", {}, {1, 2}, "%*d"},
      {"end %", {}, {}, "end %"},
  };
  for (const Case &c : cases) {
    char buf[128];
    int n = text_format_reals(buf, sizeof buf, c.format, c.r[0], c.r[1], c.r[2], c.r[3], c.i[0],
                              c.i[1], c.i[2], c.i[3]);
    EXPECT_STREQ(buf, c.expected) << c.format;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.format;
  }
}

TEST(TextFormatReals, TruncatesToTheBuffer) {
  char buf[6];
  EXPECT_EQ(text_format_reals(buf, sizeof buf, "ab%dcdef", 0, 0, 0, 0, 12345, 0, 0, 0), 5);
  EXPECT_STREQ(buf, "ab123");
  EXPECT_EQ(text_format_reals(buf, sizeof buf, "%f", 3.25, 0, 0, 0, 0, 0, 0, 0), 5);
  EXPECT_STREQ(buf, "3.250");
  EXPECT_EQ(text_format_reals(buf, 1, "%d", 0, 0, 0, 0, 9, 0, 0, 0), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(text_format_reals(buf, 0, "%d", 0, 0, 0, 0, 9, 0, 0, 0), 0);
}

TEST(HexDigit, DigitsAndOutOfRange) {
  const std::string digits = "0123456789ABCDEF";
  for (int v = 0; v < 16; ++v) EXPECT_EQ(hex_digit(v), digits[static_cast<size_t>(v)]) << v;
  EXPECT_EQ(hex_digit(16), 0);
  EXPECT_EQ(hex_digit(-1), 0);
  EXPECT_EQ(hex_digit(255), 0);
}

}  // namespace
