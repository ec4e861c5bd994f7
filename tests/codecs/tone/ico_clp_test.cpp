// ICO and CLP: icons netpbm and ImageMagick write against the pixels
// winicontopam and convert read from them, hand-built icons and clipboard
// files, page counts, and the writers read back.
#include <gtest/gtest.h>

#include "core/readers.h"
#include "tests/codecs/tone/tone_fixture.h"

using namespace tone_fixture;

namespace {

// A packed bitmap: 40-byte header, palette, rows bottom-up.
std::vector<uint8_t> packed(int32_t width, int32_t header_height, int bits,
                            const std::vector<uint8_t> &palette, const std::vector<uint8_t> &rows,
                            uint32_t colours_used = 0) {
  std::vector<uint8_t> b;
  put32(b, 40);
  put32(b, uint32_t(width));
  put32(b, uint32_t(header_height));
  put16(b, 1);
  put16(b, uint32_t(bits));
  for (uint32_t v : {0u, uint32_t(rows.size()), 0u, 0u, colours_used, 0u}) put32(b, v);
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

// An icon file of the given entries (width, height, bitmap).
struct IconImage {
  int width, height;
  std::vector<uint8_t> bitmap;
};

std::vector<uint8_t> icon_file(const std::vector<IconImage> &images) {
  std::vector<uint8_t> b = {0, 0, 1, 0};
  put16(b, uint32_t(images.size()));
  uint32_t at = 6 + 16 * uint32_t(images.size());
  for (const IconImage &i : images) {
    b.insert(b.end(), {uint8_t(i.width), uint8_t(i.height), 0, 0});
    put16(b, 1);
    put16(b, 0);
    put32(b, uint32_t(i.bitmap.size()));
    put32(b, at);
    at += uint32_t(i.bitmap.size());
  }
  for (const IconImage &i : images) b.insert(b.end(), i.bitmap.begin(), i.bitmap.end());
  return b;
}

// A clipboard file of (format id, data) entries.
std::vector<uint8_t> clip_file(const std::vector<std::pair<int, std::vector<uint8_t>>> &entries) {
  std::vector<uint8_t> b = {0x50, 0xC3};
  put16(b, uint32_t(entries.size()));
  uint32_t at = 4 + 89 * uint32_t(entries.size());
  for (const auto &e : entries) {
    put16(b, uint32_t(e.first));
    put32(b, uint32_t(e.second.size()));
    put32(b, at);
    b.resize(b.size() + 79, 0);
    at += uint32_t(e.second.size());
  }
  for (const auto &e : entries) b.insert(b.end(), e.second.begin(), e.second.end());
  return b;
}

const std::vector<uint8_t> kWhiteBlack = {255, 255, 255, 0, 0, 0, 0, 0};

// The first icon as netpbm reads it (winicontoppm fails on bilevel icons:
// winicontopam, its alpha dropped).
bool netpbm_pixels(const std::string &ico, RgbImage *img) {
  const std::string out = ico + ".nb.ppm";
  return ppm_from("winicontopam '" + ico + "' | pamtopnm > '" + out + "'", out, img);
}

}  // namespace

TEST(IcoFixtures, NetpbmAndImageMagickIconsDecodeToTheirPixels) {
  if (!have("ppmtowinicon") || !have("convert")) GTEST_SKIP() << "netpbm or imagemagick missing";
  std::string dir = save_fixture::temp_folder("ico_fixtures");
  save_fixture::write_file(dir + "/two.ppm", few_colours_ppm(32, 32, 2));
  save_fixture::write_file(dir + "/nine.ppm", few_colours_ppm(32, 32, 9));
  save_fixture::write_file(dir + "/many.ppm", pattern_pnm(16, 16, false));
  save_fixture::write_file(dir + "/rgb.ppm", pattern_pnm(48, 48, false));
  const char *cases[][2] = {
      {"nb_1", "ppmtowinicon two.ppm"},    {"nb_4", "ppmtowinicon nine.ppm"},
      {"nb_8", "ppmtowinicon many.ppm"},   {"im_32", "convert rgb.ppm ico:-"},
      {"im_8", "convert nine.ppm -type palette -define icon:auto-resize=32 ico:-"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c[0]);
    const std::string ico = dir + "/" + c[0] + ".ico";
    ASSERT_TRUE(run("cd " + dir + " && " + c[1] + " > " + ico));
    RgbImage theirs;
    ASSERT_TRUE(netpbm_pixels(ico, &theirs));
    expect_decodes_as(ico, theirs);
    RgbImage im;
    ASSERT_TRUE(convert_pixels(ico, &im));
    expect_decodes_as(ico, im);
  }
  // Several icons: one page each.
  const std::string multi = dir + "/multi.ico";
  ASSERT_TRUE(run("cd " + dir + " && ppmtowinicon two.ppm many.ppm > " + multi));
  EXPECT_EQ(IMGLOW_get_pages(multi.c_str()), 2);
  const int second = IMG_decompress_bitmap_page(multi.c_str(), 1);
  ASSERT_GE(second, 0);
  RgbImage want;
  ASSERT_TRUE(read_ppm(dir + "/many.ppm", &want));
  EXPECT_EQ(first_difference(slot_rgb(second), want), "");
  IMG_delete_bitmap(second);
  EXPECT_EQ(IMG_decompress_bitmap_page(multi.c_str(), 2), IMG_ERR_PAGE);
}

TEST(IcoRead, HeightComesFromTheEntryAndWhiteFirstPalettesTurn) {
  // A 32 x 16 icon whose header counts 32 rows (colour and mask).
  std::vector<uint8_t> rows(16 * 4, 0x0F), mask(16 * 4, 0);
  rows[0] = 0xAA;  // the bottom row
  rows.insert(rows.end(), mask.begin(), mask.end());
  Capture cap;
  ASSERT_EQ(read_with(ico_read, icon_file({{32, 16, packed(32, 32, 1, kWhiteBlack, rows)}}), &cap), 1);
  EXPECT_EQ(cap.header.width, 32);
  EXPECT_EQ(cap.header.height, 16);
  EXPECT_EQ(cap.rows.size(), 16u);
  EXPECT_EQ(cap.indices.front(), 15);
  EXPECT_EQ(cap.rows.front()[0], 0x55);  // inverted with the palette
  EXPECT_EQ(cap.header.palette[0].red, 0);
  EXPECT_EQ(cap.header.palette[1].red, 255);
  // 16-bit pixels become 24-bit, 32-bit ones blue, green, red, x.
  std::vector<uint8_t> deep;
  for (int i = 0; i < 16 * 16; ++i) put16(deep, 0x7C00);
  Capture d;
  ASSERT_EQ(read_with(ico_read, icon_file({{16, 16, packed(16, 32, 16, {}, deep)}}), &d), 1);
  EXPECT_EQ(d.header.bits, 24);
  EXPECT_EQ(d.rows[0][2], 248);
  // Cut colour rows are refused before the header.
  rows.resize(30);
  Capture cut;
  EXPECT_EQ(read_with(ico_read, icon_file({{32, 16, packed(32, 32, 1, kWhiteBlack, rows)}}), &cut),
            IMG_ERR_READ);
  EXPECT_EQ(cut.header_calls, 0);
}

TEST(ClpRead, TheBitmapEntryIsFoundAndRead) {
  const std::vector<uint8_t> rows = {0xF0, 0, 0, 0, 0x0F, 0, 0, 0};
  const std::vector<uint8_t> file =
      clip_file({{1, {'t', 'e', 'x', 't'}}, {8, packed(8, 2, 1, kWhiteBlack, rows, 2)}});
  Capture cap;
  ASSERT_EQ(read_with(clp_read, file, &cap), 1);
  EXPECT_EQ(cap.header.height, 2);
  EXPECT_EQ(cap.indices, (std::vector<int>{1, 0}));
  EXPECT_EQ(cap.rows[0][0], 0x0F);  // palette white, black turned round
  EXPECT_EQ(cap.header.palette[0].red, 0);
  // A palette shorter than the depth's, by its colours-used count.
  const std::vector<uint8_t> palette = {1, 2, 3, 0, 4, 5, 6, 0};
  Capture small;
  ASSERT_EQ(read_with(clp_read, clip_file({{8, packed(4, 1, 8, palette, {1, 0, 1, 0}, 2)}}), &small), 1);
  EXPECT_EQ(small.header.palette[1].red, 6);
  EXPECT_EQ(small.rows[0], (std::vector<uint8_t>{1, 0, 1, 0}));
  Capture none;
  EXPECT_EQ(read_with(clp_read, clip_file({{1, {1, 2}}}), &none), IMG_ERR_UNKNOWN);
}

TEST(IcoClpWrite, SavedFilesReadBackInNetpbmImageMagickAndHere) {
  std::string dir = save_fixture::temp_folder("ico_write");
  for (int bits : {1, 4}) {
    SCOPED_TRACE(bits);
    const int slot = save_fixture::make_slot(16, 16, bits);
    const std::string path = dir + "/" + std::to_string(bits) + ".ico";
    ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), IMG_SAVE_ICO), 0);
    const std::vector<uint8_t> f = read_file(path);
    const uint32_t mask_row = 4, colour_row = bits == 1 ? 4 : 8;
    ASSERT_EQ(f.size(), 22u + 40 + (4u << bits) + (colour_row + mask_row) * 16);
    EXPECT_EQ(f[30], 32);  // the information height counts the mask rows
    EXPECT_EQ(f[54], 1u << bits);
    EXPECT_EQ(f.back(), 0);  // an opaque mask
    const RgbImage want = slot_rgb(slot);
    expect_decodes_as(path, want);
    if (have("winicontopam")) {
      RgbImage theirs;
      ASSERT_TRUE(netpbm_pixels(path, &theirs));
      EXPECT_EQ(first_difference(theirs, want), "");
    }
    if (have("convert")) {
      RgbImage im;
      ASSERT_TRUE(convert_pixels(path, &im));
      EXPECT_EQ(first_difference(im, want), "");
    }
    IMG_delete_bitmap(slot);
  }
  struct Refused {
    int width, bits, rc;
  } refused[] = {{16, 8, IMG_ERR_DEPTH}, {24, 4, IMG_ERR_UNKNOWN}};
  for (const Refused &r : refused) {
    const int slot = save_fixture::make_slot(r.width, 16, r.bits);
    EXPECT_EQ(IMG_save_bitmap(slot, (dir + "/no.ico").c_str(), IMG_SAVE_ICO), r.rc);
    IMG_delete_bitmap(slot);
  }
  for (int bits : {1, 4, 8, 16, 24, 32, 0}) {  // 0: 32-bit CMYK
    SCOPED_TRACE(bits);
    const int slot = save_fixture::make_slot(13, 5, bits ? bits : 32, bits ? 200 : 0);
    const std::string path = dir + "/" + std::to_string(bits) + ".clp";
    ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), IMG_SAVE_CLP), 0);
    expect_decodes_as(path, slot_rgb(slot));
    IMG_delete_bitmap(slot);
  }
}
