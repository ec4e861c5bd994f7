// The software device contexts: raster operations, DIB transfers with
// scaling, clipping and palettes, read-back, and the mapping modes.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "tests/core/save_fixture.h"

namespace {

// A packed DIB in memory: header, table and rows bottom-up.
struct Dib {
  // One allocation holds the header block followed at once by the pixel rows. The pointers are
  // worked out afresh from the vector on each call, so they stay right after a Dib is returned or
  // moved, but a pointer kept across a resize of the block would dangle.
  std::vector<uint8_t> block;
  BitmapHeaderBlock *header() { return reinterpret_cast<BitmapHeaderBlock *>(block.data()); }
  uint8_t *bits() { return block.data() + sizeof(BitmapHeaderBlock); }
  // Rows are padded to a multiple of four bytes: 10 pixels at 24 bits are 240 bits, which round up
  // to 8 words, or 32 bytes.
  int stride() { return ((header()->width * header()->bits + 31) / 32) * 4; }
};

// Pixel (x, y) from the top of a 24-bit DIB is (x * 9, y * 7, x + y).
Dib rgb_dib(int w, int h) {
  Dib d;
  // The row size here must agree with stride(), which can't be used yet because it reads the
  // header that is filled in below. Zero filling also gives the row padding a known value, which
  // the read-back test compares.
  d.block.assign(sizeof(BitmapHeaderBlock) + size_t((w * 3 + 3) / 4 * 4) * h, 0);
  BitmapHeaderBlock *b = d.header();
  b->size = IMG_HEADER_BYTES, b->width = w, b->height = h, b->planes = 1, b->bits = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Image row y is stored as row h - 1 - y, so the bottom row of the image comes first in
      // memory.
      uint8_t *p = d.bits() + size_t(h - 1 - y) * d.stride() + 3 * x;
      // Bytes lie in blue, green, red order. The casts wrap large products: at x = 29 red is 261,
      // stored as 5, and expected_rgb wraps the same way.
      p[0] = uint8_t(x + y), p[1] = uint8_t(y * 7), p[2] = uint8_t(x * 9);
    }
  return d;
}

PlatRgb expected_rgb(int x, int y) { return PlatRgb{uint8_t(x * 9), uint8_t(y * 7), uint8_t(x + y)}; }

bool same(PlatRgb a, PlatRgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// A device context with its own bitmap selected, both owned by this object. It must not be copied,
// since both copies would delete the same handles.
struct MemoryDc {
  PlatDc *dc;
  PlatBitmap *bitmap;
  MemoryDc(int w, int h, int bits, const PlatRgb *table = nullptr, int entries = 0) {
    dc = plat_dc_create_compatible(nullptr);
    bitmap = plat_bitmap_create(w, h, bits, table, entries);
    plat_select_bitmap(dc, bitmap);
  }
  ~MemoryDc() {
    // The context goes first, so the bitmap is no longer selected into a live context when it is
    // deleted.
    plat_dc_delete(dc);
    plat_bitmap_delete(bitmap);
  }
};

}  // namespace

TEST(PlatGdi, RasterOperationsFollowTheirTruthTables) {
  // In each byte these constants run through all eight combinations of a pattern, source and
  // destination bit, so one call checks an operation's whole truth table. For P & S the result
  // byte is F0 & CC = C0.
  const uint32_t P = 0xF0F0F0F0u, S = 0xCCCCCCCCu, D = 0xAAAAAAAAu;
  struct Case {
    uint32_t rop, want;
    bool source, pattern;
  } cases[] = {
      {PLAT_SRCCOPY, S, true, false},           {PLAT_SRCAND, S & D, true, false},
      {PLAT_SRCPAINT, S | D, true, false},      {PLAT_SRCINVERT, S ^ D, true, false},
      {PLAT_SRCERASE, S & ~D, true, false},     {PLAT_NOTSRCCOPY, ~S, true, false},
      {PLAT_NOTSRCERASE, ~(S | D), true, false}, {PLAT_MERGECOPY, P & S, true, true},
      {PLAT_MERGEPAINT, ~S | D, true, false},   {PLAT_PATCOPY, P, false, true},
      {PLAT_PATPAINT, P | ~S | D, true, true},  {PLAT_PATINVERT, P ^ D, false, true},
      {PLAT_DSTINVERT, ~D, false, false},       {PLAT_BLACKNESS, 0, false, false},
      {PLAT_WHITENESS, ~0u, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rop);
    EXPECT_EQ(plat_rop3(c.rop, P, S, D), c.want);
    // The two flags tell whether the result depends on that operand. PLAT_PATCOPY needs no source,
    // which is why the masked copy test can pass a null source context with it.
    EXPECT_EQ(plat_rop_uses_source(c.rop), c.source);
    EXPECT_EQ(plat_rop_uses_pattern(c.rop), c.pattern);
  }
}

TEST(PlatGdi, StretchCopiesScalesMirrorsAndClips) {
  Dib src = rgb_dib(10, 6);
  {
    // One to one, the DIB's bottom-up rows land upright.
    MemoryDc m(10, 6, 24);
    // The return value is the number of rows, 6 here.
    EXPECT_EQ(plat_stretch_dib(m.dc, 0, 0, 10, 6, 0, 0, 10, 6, src.bits(), src.header(),
                               PLAT_DIB_RGB_COLORS, PLAT_SRCCOPY), 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_TRUE(same(plat_dc_pixel(m.dc, x, y), expected_rgb(x, y)));
  }
  {
    // Twice the size: every source pixel becomes a 2 x 2 block.
    MemoryDc m(20, 12, 32);
    plat_stretch_dib(m.dc, 0, 0, 20, 12, 0, 0, 10, 6, src.bits(), src.header(), 0, PLAT_SRCCOPY);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_TRUE(same(plat_dc_pixel(m.dc, x, y), expected_rgb(x / 2, y / 2)));
  }
  {
    // A source rectangle counts its y from the DIB's bottom; a negative
    // destination width mirrors; a negative origin clips.
    MemoryDc m(4, 2, 24);
    plat_stretch_dib(m.dc, 0, 0, 4, 2, 3, 1, 4, 2, src.bits(), src.header(), 0, PLAT_SRCCOPY);
    // Bottom-up rows 1..2 are image rows 4..3 from the top.
    EXPECT_TRUE(same(plat_dc_pixel(m.dc, 0, 0), expected_rgb(3, 3)));
    // Destination (3, 1) is source column 3 + 3 = 6 and the lower of the two rows, image row 4.
    EXPECT_TRUE(same(plat_dc_pixel(m.dc, 3, 1), expected_rgb(6, 4)));
    // The rectangle runs from x = 4 leftward to 0, so pixel 0 shows the last source column, 3 + 3
    // = 6.
    plat_stretch_dib(m.dc, 4, 0, -4, 2, 3, 1, 4, 2, src.bits(), src.header(), 0, PLAT_SRCCOPY);
    EXPECT_TRUE(same(plat_dc_pixel(m.dc, 0, 0), expected_rgb(6, 3)));
    // Two of the four columns fall left of the surface, so pixel 0 shows source column 3 + 2 = 5.
    // Clipping must not shift or rescale the picture.
    plat_stretch_dib(m.dc, -2, 0, 4, 2, 3, 1, 4, 2, src.bits(), src.header(), 0, PLAT_SRCCOPY);
    EXPECT_TRUE(same(plat_dc_pixel(m.dc, 0, 0), expected_rgb(5, 3)));
    // Columns -9 to -6 all miss the surface, and the call reports 0 rows.
    EXPECT_EQ(plat_stretch_dib(m.dc, -9, 0, 4, 2, 0, 0, 4, 2, src.bits(), src.header(), 0, PLAT_SRCCOPY), 0);
  }
  // One to one with the source rectangle running off the DIB at either
  // side: the columns it has no pixels for are left as they were.
  for (int src_x : {-3, 5}) {
    // With -3, columns 0 to 2 have no source and columns 3 to 9 show source 0 to 6. With 5,
    // columns 0 to 4 show source 5 to 9 and the rest have none.
    SCOPED_TRACE(src_x);
    MemoryDc m(10, 6, 24);
    plat_stretch_dib(m.dc, 0, 0, 10, 6, src_x, 0, 10, 6, src.bits(), src.header(), 0, PLAT_SRCCOPY);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const int sx = src_x + x;
        // Black stands for "untouched" here, which relies on a new bitmap starting out as zeros.
        const PlatRgb want = sx >= 0 && sx < 10 ? expected_rgb(sx, y) : PlatRgb{0, 0, 0};
        ASSERT_TRUE(same(plat_dc_pixel(m.dc, x, y), want)) << x << "," << y;
      }
  }
}

// A destination far larger than the surface: only the surface's pixels are
// visited, so the time follows the surface, and they get the pixels the
// whole rectangle shows there.
TEST(PlatGdi, StretchVisitsOnlyTheSurface) {
  Dib src = rgb_dib(10, 6);
  MemoryDc m(16, 16, 24);
  const int width = 2000000000, height = 1200000000;  // 200000000 device pixels a source pixel
  // The origin puts source pixel boundaries inside the surface. Device x = 0 lies 600000000 - 8
  // into the rectangle, still source column 2, and x = 8 starts column 3. Likewise row 1 gives way
  // to row 2 at y = 4.
  const int left = -3 * 200000000 + 8, top = -2 * 200000000 + 4;
  const auto started = std::chrono::steady_clock::now();
  // The result is the full requested height, although just 16 rows are on the surface.
  EXPECT_EQ(plat_stretch_dib(m.dc, left, top, width, height, 0, 0, 10, 6, src.bits(), src.header(), 0,
                             PLAT_SRCCOPY), height);
  // The bound is generous for 16 x 16 pixels but out of reach for a loop over the whole rectangle,
  // which has 2.4e18.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_TRUE(same(plat_dc_pixel(m.dc, x, y), expected_rgb(x < 8 ? 2 : 3, y < 4 ? 1 : 2))) << x << "," << y;
  // Corners at the ends of the range stay in it.
  EXPECT_EQ(plat_stretch_dib(m.dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 10, 6, src.bits(),
                             src.header(), 0, PLAT_SRCCOPY), 0);
}

TEST(PlatGdi, StretchMatchesNearestSampling) {
  if (!save_fixture::have_tool("convert")) GTEST_SKIP() << "imagemagick is not installed";
  std::string d = save_fixture::temp_folder("gdi_sample");
  Dib src = rgb_dib(37, 23);
  // The same pixels as a PPM, scaled by ImageMagick's point sampling.
  std::string ppm = "P6\n37 23\n255\n";
  // A PPM runs from the top row down in red, green, blue order with no padding, unlike the DIB, so
  // it is built from expected_rgb instead of from the DIB's bytes.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      PlatRgb c = expected_rgb(x, y);
      ppm += char(c.red), ppm += char(c.green), ppm += char(c.blue);
    }
  save_fixture::write_file(d + "/in.ppm", ppm);
  // The sizes enlarge both ways, shrink both ways, and stretch the height alone with the width
  // kept. The widths differ, so the trace tells them apart.
  for (auto size : {std::pair<int, int>{80, 50}, {20, 9}, {37, 61}}) {
    SCOPED_TRACE(size.first);
    std::string out = d + "/out.ppm";
    // The "!" makes convert take the size exactly instead of keeping the proportions. Each pass
    // overwrites the same output file.
    ASSERT_EQ(std::system(("convert '" + d + "/in.ppm' -sample " + std::to_string(size.first) + "x" +
                           std::to_string(size.second) + "! '" + out + "'").c_str()), 0);
    save_fixture::Pnm want;
    ASSERT_TRUE(save_fixture::read_with_tool("pnmtopnm", out, &want)) << want.errors;
    MemoryDc m(size.first, size.second, 24);
    plat_stretch_dib(m.dc, 0, 0, size.first, size.second, 0, 0, 37, 23, src.bits(), src.header(), 0,
                     PLAT_SRCCOPY);
    for (int y = 0; y < size.second; ++y)
      for (int x = 0; x < size.first; ++x) {
        save_fixture::Rgb w = want.at(x, y);
        PlatRgb got = plat_dc_pixel(m.dc, x, y);
        ASSERT_TRUE(got.red == w.r && got.green == w.g && got.blue == w.b) << x << "," << y;
      }
  }
}

TEST(PlatGdi, PalettesMapColoursAndIndices) {
  const PlatRgb table[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
  MemoryDc m(3, 1, 8, table, 4);
  // Colours go to the nearest entry of the destination's table.
  Dib src = rgb_dib(3, 1);
  uint8_t *p = src.bits();
  // Bytes are blue, green, red, so this pixel is red 240 with blue 10. The DIB has a single row,
  // so row order plays no part.
  p[0] = 10, p[1] = 0, p[2] = 240;   // near red
  p[3] = 250, p[4] = 5, p[5] = 0;    // near blue
  p[6] = 250, p[7] = 250, p[8] = 250;
  plat_stretch_dib(m.dc, 0, 0, 3, 1, 0, 0, 3, 1, src.bits(), src.header(), 0, PLAT_SRCCOPY);
  // The raw bytes of the row are compared because an 8-bit bitmap stores table indices, here 1 for
  // red.
  EXPECT_EQ(plat_bitmap_row(m.bitmap, 0)[0], 1);
  EXPECT_EQ(plat_bitmap_row(m.bitmap, 0)[1], 2);
  EXPECT_EQ(plat_bitmap_row(m.bitmap, 0)[2], 3);

  // A table of indices into the selected palette.
  const PlatRgb logical[3] = {{0, 255, 0}, {255, 255, 0}, {255, 0, 255}};
  PlatPalette *pal = plat_palette_create(logical, 3);
  PlatDc *screen = plat_dc_create(PLAT_DC_SCREEN, PlatDeviceCaps{16, 16, 8, 1, 96, 96, 256});
  EXPECT_EQ(plat_dc_caps(screen, PLAT_CAP_BITSPIXEL), 8);
  EXPECT_EQ(plat_dc_caps(screen, PLAT_CAP_NUMCOLORS), 256);
  // The call hands back the palette selected before, and a new context reports none.
  EXPECT_EQ(plat_select_palette(screen, pal, false), nullptr);
  EXPECT_EQ(plat_realize_palette(screen), 3);
  // Two 8-bit pixels take two bytes, padded to a four-byte row.
  std::vector<uint8_t> block(sizeof(BitmapHeaderBlock) + 4, 0);
  auto *h = reinterpret_cast<BitmapHeaderBlock *>(block.data());
  h->size = IMG_HEADER_BYTES, h->width = 2, h->height = 1, h->planes = 1, h->bits = 8;
  // With PLAT_DIB_PAL_COLORS the table after the header holds 16-bit palette indices in place of
  // colours. Pixel value 0 goes to table entry 0, which is 2, and so to logical[2].
  auto *indices = reinterpret_cast<uint16_t *>(h->palette);
  indices[0] = 2, indices[1] = 1;
  uint8_t *bits = block.data() + sizeof(BitmapHeaderBlock);
  bits[0] = 0, bits[1] = 1;
  plat_stretch_dib(screen, 0, 0, 2, 1, 0, 0, 2, 1, bits, h, PLAT_DIB_PAL_COLORS, PLAT_SRCCOPY);
  EXPECT_TRUE(same(plat_dc_pixel(screen, 0, 0), logical[2]));
  EXPECT_TRUE(same(plat_dc_pixel(screen, 1, 0), logical[1]));
  // The context is deleted before the palette that is still selected into it.
  plat_dc_delete(screen);
  plat_palette_delete(pal);
}

TEST(PlatGdi, MaskedCopyLeavesTheBackgroundWhereTheMaskIsWhite) {
  // The transparency sequence: image AND mask, destination AND inverse
  // mask, then the image ORed in.
  MemoryDc dest(4, 1, 24), image(4, 1, 24), mask(4, 1, 24);
  PlatRgb grey{100, 100, 100}, red{200, 0, 0};
  plat_dc_set_brush(dest.dc, grey);
  plat_bitblt(dest.dc, 0, 0, 4, 1, nullptr, 0, 0, PLAT_PATCOPY);
  plat_dc_set_brush(image.dc, red);
  plat_bitblt(image.dc, 0, 0, 4, 1, nullptr, 0, 0, PLAT_PATCOPY);
  plat_dc_set_brush(mask.dc, PlatRgb{255, 255, 255});
  plat_bitblt(mask.dc, 0, 0, 4, 1, nullptr, 0, 0, PLAT_PATCOPY);
  // The mask is white at pixels 0 and 3 and black at 1 and 2 until it is inverted below.
  plat_dc_set_brush(mask.dc, PlatRgb{0, 0, 0});
  plat_bitblt(mask.dc, 1, 0, 2, 1, nullptr, 0, 0, PLAT_PATCOPY);  // pixels 1, 2 transparent
  // This must come before the inversion: it keeps red at pixels 0 and 3 and blackens 1 and 2, so
  // that the final OR adds nothing there.
  plat_bitblt(image.dc, 0, 0, 4, 1, mask.dc, 0, 0, PLAT_SRCAND);
  plat_bitblt(mask.dc, 0, 0, 4, 1, nullptr, 0, 0, PLAT_DSTINVERT);
  // The inverted mask clears pixels 0 and 3 of the destination and keeps the grey at 1 and 2,
  // leaving black for the red to be ORed into. Without it the OR would mix red with grey.
  plat_bitblt(dest.dc, 0, 0, 4, 1, mask.dc, 0, 0, PLAT_SRCAND);
  plat_bitblt(dest.dc, 0, 0, 4, 1, image.dc, 0, 0, PLAT_SRCPAINT);
  EXPECT_TRUE(same(plat_dc_pixel(dest.dc, 0, 0), red));
  EXPECT_TRUE(same(plat_dc_pixel(dest.dc, 1, 0), grey));
  EXPECT_TRUE(same(plat_dc_pixel(dest.dc, 2, 0), grey));
  EXPECT_TRUE(same(plat_dc_pixel(dest.dc, 3, 0), red));
}

TEST(PlatGdi, BitmapsReadBackAsDibs) {
  Dib src = rgb_dib(9, 5);
  PlatDc *screen = plat_dc_create(PLAT_DC_SCREEN, PlatDeviceCaps{});
  PlatBitmap *b = plat_bitmap_create_from_dib(screen, src.header(), src.bits(), 0);
  ASSERT_NE(b, nullptr);
  PlatBitmapInfo info;
  ASSERT_TRUE(plat_bitmap_info(b, &info));
  EXPECT_EQ(info.width, 9);
  EXPECT_EQ(info.bits, 24);
  Dib back = rgb_dib(9, 5);
  // The copy is made for its header; its pixels are cleared so that the comparison can't pass on
  // what rgb_dib wrote. The padding bytes are zero on both sides and are compared too.
  std::memset(back.bits(), 0, size_t(back.stride()) * 5);
  EXPECT_EQ(plat_get_dibits(screen, b, 0, 5, back.bits(), back.header(), 0), 5);
  EXPECT_EQ(std::memcmp(back.bits(), src.bits(), size_t(src.stride()) * 5), 0);
  // Read as 1 bit: the nearest of black and white.
  std::vector<uint8_t> mono(sizeof(BitmapHeaderBlock) + 4 * 5, 0);
  auto *mh = reinterpret_cast<BitmapHeaderBlock *>(mono.data());
  mh->bits = 1;
  mh->height = 5;
  EXPECT_EQ(plat_get_dibits(screen, b, 0, 5, mono.data() + sizeof(BitmapHeaderBlock), mh, 0), 5);
  // The block started as zeros, so a 255 here shows that the call filled in the colour table.
  EXPECT_EQ(mh->palette[1].red, 255);
  plat_bitmap_delete(b);
  plat_dc_delete(screen);
}

TEST(PlatGdi, MappingModesAndSavedStates) {
  PlatDc *printer = plat_dc_create(PLAT_DC_PRINTER, PlatDeviceCaps{2550, 3300, 24, 1, 300, 300, 0});
  EXPECT_EQ(plat_dc_caps(printer, PLAT_CAP_LOGPIXELSX), 300);
  EXPECT_EQ(plat_dc_caps(printer, PLAT_CAP_TECHNOLOGY), 2);
  // The first save on a context gives level 1, kept for the restore by number further down.
  const int level = plat_save_dc(printer);
  EXPECT_EQ(level, 1);
  // The call returns the mode it replaces.
  EXPECT_EQ(plat_set_map_mode(printer, PLAT_MM_LOMETRIC), PLAT_MM_TEXT);
  PlatPoint p[2] = {{254, -508}, {0, 0}};
  ASSERT_TRUE(plat_lp_to_dp(printer, p, 2));
  EXPECT_EQ(p[0].x, 300);  // one inch
  EXPECT_EQ(p[0].y, 600);  // two inches down, y grows upward in the units
  // This second save holds the metric mode, which the relative restore below brings back.
  plat_save_dc(printer);
  plat_set_map_mode(printer, PLAT_MM_ANISOTROPIC);
  plat_set_window_ext(printer, 100, 100);
  plat_set_viewport_ext(printer, 300, -150);
  plat_set_viewport_org(printer, 10, 1000);
  // Window units scale by viewport over window extent, then the viewport origin is added: 20 * 300
  // / 100 + 10 = 70 and 40 * -150 / 100 + 1000 = 940.
  PlatPoint q{20, 40};
  plat_lp_to_dp(printer, &q, 1);
  EXPECT_EQ(q.x, 70);
  EXPECT_EQ(q.y, 940);
  plat_set_map_mode(printer, PLAT_MM_ISOTROPIC);
  plat_set_window_ext(printer, 100, 100);
  plat_set_viewport_ext(printer, 300, 150);
  // The extents ask for factors of 3 across and 1.5 down. The isotropic mode uses the smaller for
  // both axes, so 100 becomes 150 each way.
  PlatPoint r{100, 100};
  plat_set_viewport_org(printer, 0, 0);
  plat_lp_to_dp(printer, &r, 1);
  EXPECT_EQ(r.x, 150);
  EXPECT_EQ(r.y, 150);
  // A negative number counts back from the latest save, so -1 undoes one level, while a positive
  // number names a level.
  EXPECT_TRUE(plat_restore_dc(printer, -1));
  EXPECT_EQ(plat_get_map_mode(printer), PLAT_MM_LOMETRIC);
  EXPECT_TRUE(plat_restore_dc(printer, level));
  EXPECT_EQ(plat_get_map_mode(printer), PLAT_MM_TEXT);
  // Restoring level 1 used it up, so a second restore to it fails.
  EXPECT_FALSE(plat_restore_dc(printer, 1));

  // A rectangle given upward in y-up units paints upright.
  plat_set_map_mode(printer, PLAT_MM_LOMETRIC);
  Dib src = rgb_dib(4, 4);
  // 254 units are one inch, so the picture covers 300 x 300 device pixels, 75 to a source pixel,
  // and device pixel 299 falls in source pixel 3. The negative height runs down the page because y
  // grows upward in this mode, so it does not mirror.
  plat_stretch_dib(printer, 0, 0, 254, -254, 0, 0, 4, 4, src.bits(), src.header(), 0, PLAT_SRCCOPY);
  EXPECT_TRUE(same(plat_dc_pixel(printer, 0, 0), expected_rgb(0, 0)));
  EXPECT_TRUE(same(plat_dc_pixel(printer, 299, 299), expected_rgb(3, 3)));
  std::string d = save_fixture::temp_folder("gdi_png");
  EXPECT_EQ(plat_dc_write_png(printer, (d + "/printer.png").c_str()), 0);
  // A missing pngcheck drops just this check, not the test; the write itself has already been
  // checked by its zero result.
  if (save_fixture::have_tool("pngcheck")) {
    EXPECT_EQ(std::system(("pngcheck -q '" + d + "/printer.png'").c_str()), 0);
  }
  plat_dc_delete(printer);
}
