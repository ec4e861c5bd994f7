#include <gtest/gtest.h>

#include <cstring>

#include "core/decode_frame.h"

namespace {

BitmapHeaderBlock header_of(int bits) {
  BitmapHeaderBlock h{};
  h.size = 40;
  h.bits = static_cast<int16_t>(bits);
  return h;
}

TEST(Palette, BilevelIsAlwaysBlackThenWhite) {
  for (const char *kind : {"tiff", "332", "pcx", "bogus"}) {
    BitmapHeaderBlock h = header_of(1);
    palette_build(&h, kind);
    EXPECT_EQ(h.palette[0].red + h.palette[0].green + h.palette[0].blue, 0) << kind;
    EXPECT_EQ(h.palette[1].red & h.palette[1].green & h.palette[1].blue, 255) << kind;
  }
}

TEST(Palette, GreyRamps) {
  const int cases[][4] = {{4, 16, 16, 1}, {8, 256, 1, 1}, {16, 256, 1, 1}};
  for (const auto &c : cases) {
    BitmapHeaderBlock h = header_of(c[0]);
    palette_build(&h, "tiff");
    int n = c[1];
    EXPECT_EQ(h.palette[1].green, c[2]) << c[0];
    EXPECT_EQ(h.palette[n - 2].red, (n - 2) * (256 / n));
    EXPECT_EQ(h.palette[n - 1].blue, 255) << "the last entry is white";
  }
}

TEST(Palette, CubeAndSixteenColours) {
  BitmapHeaderBlock h = header_of(8);
  palette_build(&h, "332");
  // index 0b101'110'11: red 5, green 6, blue 3
  const PaletteEntry &e = h.palette[0xBB];
  EXPECT_EQ(e.red, 5 * 255 / 7);
  EXPECT_EQ(e.green, 6 * 255 / 7);
  EXPECT_EQ(e.blue, 255);
  BitmapHeaderBlock t = header_of(8);
  palette_build(&t, "targa");
  EXPECT_EQ(t.palette[0xBB].red, e.red);

  BitmapHeaderBlock p = header_of(4);
  palette_build(&p, "pcx");
  EXPECT_EQ(p.palette[1].red, 128);
  EXPECT_EQ(p.palette[1].blue, 0);
  EXPECT_EQ(p.palette[4].blue, 128);
  EXPECT_EQ(p.palette[15].green, 255);
  BitmapHeaderBlock d = header_of(4);
  palette_build(&d, "dither");
  EXPECT_EQ(d.palette[2].green, 200);
  EXPECT_EQ(d.palette[10].green, 255);
}

TEST(Palette, SmallPalettesAreNotOverrun) {
  BitmapHeaderBlock h = header_of(4);
  h.palette[16] = {7, 7, 7, 7};
  palette_build(&h, "332");
  EXPECT_EQ(h.palette[16].blue, 7);
}

TEST(Palette, DitherModeTwoUsesTheFixedTable) {
  dither_mode() = 2;
  uint8_t b, g, r;
  dither_palette_entry(9, &b, &g, &r);  // a6caf0
  EXPECT_EQ(r, 0xa6);
  EXPECT_EQ(g, 0xca);
  EXPECT_EQ(b, 0xf0);
  dither_palette_entry(246, &b, &g, &r);  // fffbf0
  EXPECT_EQ(g, 0xfb);
  dither_mode() = 1;
  dither_palette_entry(255, &b, &g, &r);
  EXPECT_EQ(r + g + b, 3 * 255);
}

TEST(CmykRows, CopiesBgrxAndConvertsInk) {
  const uint8_t bgrx[] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[6];
  cmyk_to_rgb_row(bgrx, out, 8, IMG_COMPRESSION_BGRX);
  const uint8_t expect[] = {1, 2, 3, 5, 6, 7};
  EXPECT_EQ(std::memcmp(out, expect, 6), 0);

  // C M Y K: no ink is white, full black is black, full cyan keeps green and blue.
  uint8_t row[] = {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 128, 128, 128, 0};
  cmyk_to_rgb_row(row, row, 16, 0);
  EXPECT_EQ(row[0] + row[1] + row[2], 3 * 255);
  EXPECT_EQ(row[3] + row[4] + row[5], 0);
  EXPECT_EQ(row[6], 255);  // blue
  EXPECT_EQ(row[7], 255);  // green
  EXPECT_EQ(row[8], 0);    // red
  EXPECT_NEAR(row[9], 127, 2);
}

}  // namespace
