// The EPS reader on our own EPS files, on files an image editor writes,
// and on small hand-made pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/documents/postscript/ps_test_util.h"

namespace {

using namespace save_fixture;

// Colour of pixel (x, y) of any slot, run slots included.
Rgb colour_at(int handle, int x, int y) {
  const BitmapHeaderBlock *dib = slot_dib(handle);
  std::vector<uint8_t> row(size_t(dib_bytes_per_line(dib->width, dib->bits)) + 8);
  IMGLOW_get_raster(handle, row.data(), y, 0);
  PaletteEntry palette[256] = {};
  if (dib->bits <= 8) IMGLOW_get_palette(handle, palette);
  auto entry = [&](int i) { return Rgb{palette[i].red, palette[i].green, palette[i].blue}; };
  switch (dib->bits) {
    case 1: return entry((row[size_t(x / 8)] >> (7 - x % 8)) & 1);
    case 4: return entry(x & 1 ? row[size_t(x / 2)] & 15 : row[size_t(x / 2)] >> 4);
    case 8: return entry(row[size_t(x)]);
    case 24: return Rgb{row[3 * size_t(x) + 2], row[3 * size_t(x) + 1], row[3 * size_t(x)]};
    default: {
      // CMYK samples compared as they are.
      const uint8_t *p = &row[4 * size_t(x)];
      return Rgb{p[0], p[1], p[2] << 8 | p[3]};
    }
  }
}

int worst_difference(int a, int b) {
  const BitmapHeaderBlock *da = slot_dib(a), *db = slot_dib(b);
  EXPECT_EQ(da->width, db->width);
  EXPECT_EQ(da->height, db->height);
  if (da->width != db->width || da->height != db->height) return 1 << 20;
  int worst = 0;
  for (int y = 0; y < da->height; ++y)
    for (int x = 0; x < da->width; ++x) {
      Rgb p = colour_at(a, x, y), q = colour_at(b, x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

int decode_file(const std::string &path) { return IMG_decompress_bitmap(path.c_str()); }

// Our own EPS files come back as they were saved: exactly, or as the JPEG
// data of the page decodes.
TEST(EpsRead, ReadsOurOwnPages) {
  const std::string folder = temp_folder("eps_read_own");
  struct Case {
    int code, bits;
    uint32_t compression;
    bool grey;
    bool exact;
  } cases[] = {{14, 1, 0, false, true},  {14, 8, 0, false, true},  {14, 24, 0, false, true},
               {14, 32, 0, false, true}, {63, 1, 0, false, true},  {63, 8, 0, true, false},
               {63, 24, 0, false, false}, {63, 32, 0, false, false}, {64, 1, 0, false, true},
               {64, 24, 0, false, false}, {69, 1, 0, false, true},  {69, 8, 0, true, true},
               {69, 24, 0, false, true},  {69, 32, 0, false, true}, {69, 4, 0, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.bits));
    int handle = make_slot(45, 21, c.bits, c.compression, c.grey, 72, 72);
    int rc = 0;
    std::string name = "p" + std::to_string(c.code) + "_" + std::to_string(c.bits) + ".eps";
    ps_test::save_file(handle, c.code, folder, name.c_str(), &rc);
    ASSERT_EQ(rc, 0);
    int back = decode_file(folder + "/" + name);
    ASSERT_GE(back, 0);
    if (c.exact) {
      EXPECT_EQ(worst_difference(handle, back), 0);
    } else {
      // The page's JPEG data saved as a JPEG file decodes the same way.
      int twin = make_slot(45, 21, c.bits, c.compression, c.grey, 72, 72);
      ps_test::save_file(twin, 13, folder, (name + ".jpg").c_str(), &rc);
      int jpeg = decode_file(folder + "/" + name + ".jpg");
      ASSERT_GE(jpeg, 0);
      EXPECT_EQ(worst_difference(jpeg, back), 0);
      IMG_delete_bitmap(jpeg);
      IMG_delete_bitmap(twin);
    }
    IMG_delete_bitmap(back);
    IMG_delete_bitmap(handle);
  }
}

// The editor's layouts: direct colour, grey of 8 and 1 bits, colour map.
TEST(EpsRead, ReadsEditorFiles) {
  if (!have_tool("gm") || !have_tool("pnmtopng")) GTEST_SKIP() << "graphicsmagick or netpbm missing";
  const std::string folder = temp_folder("eps_read_editor");
  struct Case {
    const char *name;
    int bits;
    bool grey;
    const char *options;
  } cases[] = {{"direct", 24, false, ""},        {"grey", 8, true, ""},
               {"mono", 1, false, ""},           {"map", 8, false, "-type Palette"},
               {"direct_rle", 24, false, "-compress RLE"}, {"map_rle", 8, false, "-type Palette -compress RLE"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int handle = make_slot(29, 13, c.bits, 0, c.grey);
    int rc = 0;
    const std::string png = folder + "/" + c.name + ".png", eps = folder + "/" + c.name + ".eps";
    ps_test::save_file(handle, 43, folder, (std::string(c.name) + ".png").c_str(), &rc);
    ASSERT_EQ(rc, 0);
    std::string cmd = std::string("gm convert ") + c.options + " '" + png + "' eps:'" + eps + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int back = decode_file(eps);
    ASSERT_GE(back, 0);
    EXPECT_EQ(worst_difference(handle, back), 0);
    IMG_delete_bitmap(back);
    IMG_delete_bitmap(handle);
  }
}

}  // namespace
