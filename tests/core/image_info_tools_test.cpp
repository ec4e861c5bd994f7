// Image information on files made by independent tools: embedded profiles,
// page counts, palettes and transparent colours, and the TIFF queries
// (tags set with tiffset), checked against what the tools themselves report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/image_info.h"
#include "core/readers.h"
#include "korvex.h"
#include "save_fixture.h"

// The TIFF routines the queries hand TIFF files to, present once the TIFF
// reader is part of the build.
#pragma weak tiff_get_tag
#pragma weak tiff_orientation
#pragma weak tiff_orientation_page
#pragma weak tiff_get_icc_profile
#pragma weak tiff_page_count

namespace {

const char kProfile[] = "/usr/share/color/icc/sRGB.icc";

bool run(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

std::string bytes_of(const std::string &path) { return save_fixture::read_file(path); }

void *library_block(const std::string &bytes) {
  void *block = IMGLOW_global_alloc(bytes.size());
  if (block) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!save_fixture::have_tool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    folder_ = save_fixture::temp_folder("image-info-tools");
  }
  std::string make(const char *name, const std::string &args) {
    const std::string path = folder_ + "/" + name;
    EXPECT_TRUE(run("convert " + args + " '" + path + "'")) << args;
    return path;
  }
  std::string folder_;
};

TEST_F(ToolFiles, EmbeddedProfilesOfJpegOnly) {
  if (access(kProfile, R_OK) != 0) GTEST_SKIP() << "no sRGB profile installed";
  const std::string with = std::string("-size 16x8 xc:red -profile ") + kProfile;
  const std::string jpg = make("p.jpg", with);
  const std::string png = make("p.png", with);
  const std::string gif = make("p.gif", "-size 16x8 xc:red");
  // What ImageMagick itself finds embedded in its JPEG.
  const std::string extracted = folder_ + "/p.icc";
  ASSERT_TRUE(run("convert '" + jpg + "' '" + extracted + "'"));
  const std::string want = bytes_of(extracted);
  ASSERT_FALSE(want.empty());

  int length = 0;
  void *profile = IMG_get_profile(jpg.c_str(), 0, &length);
  ASSERT_NE(profile, nullptr);
  ASSERT_EQ(length, int(want.size()));
  EXPECT_EQ(std::memcmp(profile, want.data(), want.size()), 0);
  IMGLOW_global_free(profile);
  for (const std::string &other : {png, gif}) {
    length = 7;
    EXPECT_EQ(IMG_get_profile(other.c_str(), 0, &length), nullptr) << other;
    EXPECT_EQ(length, 0);
  }
}

TEST_F(ToolFiles, PageCountsOfSingleImageFormats) {
  // GIF counts as one page however many frames it holds.
  const std::string files[] = {
      make("one.png", "-size 9x5 xc:blue"),
      make("one.jpg", "-size 9x5 xc:blue"),
      make("frames.gif", "-size 9x5 xc:blue xc:red xc:green"),
      make("one.bmp", "-size 9x5 xc:blue"),
  };
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 1);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(IMGLOW_get_pages_fd(fd), 1);
    close(fd);
    void *block = library_block(bytes_of(path));
    EXPECT_EQ(IMGLOW_get_pages_mem(block), 1);
    IMGLOW_global_free(block);
    // Orientation, tags and tiles are not told by these formats.
    EXPECT_EQ(IMGLOW_get_image_orientation(path.c_str()), IMG_ERR_UNKNOWN);
    int value = 0;
    char buffer[16];
    EXPECT_EQ(IMGLOW_get_tiff_tag(256, sizeof buffer, &value, path.c_str(), buffer),
              IMG_ERR_UNKNOWN);
    TileInfo info{};
    EXPECT_EQ(IMGLOW_get_tile_info(path.c_str(), &info, 0), IMG_ERR_UNKNOWN);
    EXPECT_EQ(IMGLOW_is_tiled_image(path.c_str()), 0);
  }
}

TEST_F(ToolFiles, GifPaletteAndTransparentColourAgreeWithPillow) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string gif =
      make("t.gif", "-size 6x4 xc:red -fill blue -draw 'point 1,1' -fill lime -draw 'point 4,2' -transparent red");
  const std::string report = folder_ + "/t.txt";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image\n"
                  "im = Image.open('" + gif + "')\n"
                  "p = im.getpalette()\n"
                  "print(im.info['transparency'], len(p) // 3, *p, *im.getdata())\" > '" + report +
                         "' 2>/dev/null").c_str()),
            0)
      << "Pillow could not read the file";
  std::istringstream in(bytes_of(report));
  int transparent = -1, entries = 0;
  in >> transparent >> entries;
  ASSERT_GT(entries, 0);
  std::vector<int> palette(size_t(entries) * 3), pixels(24);
  for (int &v : palette) in >> v;
  for (int &v : pixels) in >> v;
  ASSERT_TRUE(bool(in));

  const int slot = IMG_decompress_bitmap(gif.c_str());
  ASSERT_GE(slot, 100);
  // The slot keeps the colours-used word as the reader marked it.
  EXPECT_EQ(IMGLOW_get_transp_color(slot), transparent | int(IMG_TRANSPARENT_FLAG));
  int width = 0, height = 0, bits = 0;
  ASSERT_GT(IMG_bitmap_info(slot, &width, &height, &bits), 0);
  ASSERT_EQ(bits, 8);
  std::vector<uint8_t> ours(1024);
  ASSERT_EQ(IMGLOW_get_palette(slot, ours.data()), 0);
  for (int i = 0; i < entries; ++i) {
    EXPECT_EQ(ours[size_t(4 * i + 2)], palette[size_t(3 * i)]) << "red of " << i;
    EXPECT_EQ(ours[size_t(4 * i + 1)], palette[size_t(3 * i + 1)]) << "green of " << i;
    EXPECT_EQ(ours[size_t(4 * i)], palette[size_t(3 * i + 2)]) << "blue of " << i;
  }
  for (int y = 0; y < 4; ++y) {
    uint8_t row[8] = {};
    ASSERT_EQ(IMGLOW_get_raster(slot, row, y, 0), 8);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(row[x], pixels[size_t(6 * y + x)]) << x << "," << y;
  }
  int x = -1, y = -1, w = -1, h = -1;
  ASSERT_EQ(IMG_get_croprect(slot, &x, &y, &w, &h), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  IMG_delete_bitmap(slot);
}

// ---- TIFF ------------------------------------------------------------------------

class TiffFiles : public ToolFiles {
 protected:
  void SetUp() override {
    if (!tiff_get_tag || !tiff_orientation || !tiff_page_count)
      GTEST_SKIP() << "the TIFF reader is not part of this build";
    if (!save_fixture::have_tool("tiffset")) GTEST_SKIP() << "libtiff-tools is not installed";
    ToolFiles::SetUp();
  }
};

TEST_F(TiffFiles, TagsOrientationPagesAndTiles) {
  const std::string strips = make("strips.tif", "-size 40x30 xc:white -compress none");
  ASSERT_TRUE(run("tiffset -s 274 6 '" + strips + "'"));
  ASSERT_TRUE(run("tiffset -s 315 'Test Artist' '" + strips + "'"));
  const std::string tiles =
      make("tiles.tif", "-size 40x30 xc:white -compress none -define tiff:tile-geometry=16x16");
  const std::string pages = make("pages.tif", "-size 8x8 xc:white xc:black xc:red");

  EXPECT_EQ(IMGLOW_get_pages(pages.c_str()), 3);
  EXPECT_EQ(IMGLOW_get_image_orientation(strips.c_str()), 90);
  EXPECT_EQ(IMGLOW_get_image_orientation_page(pages.c_str(), 2), 0);
  EXPECT_EQ(IMGLOW_get_image_orientation_page(pages.c_str(), 5), IMG_ERR_PAGE);

  int value = 0;
  char buffer[64] = {};
  EXPECT_EQ(IMGLOW_get_tiff_tag(256, sizeof buffer, &value, strips.c_str(), buffer), 0);
  EXPECT_EQ(value, 40);
  EXPECT_EQ(IMGLOW_get_tiff_tag(315, sizeof buffer, &value, strips.c_str(), buffer), 12);
  EXPECT_STREQ(buffer, "Test Artist");
  char small[4] = {};
  EXPECT_EQ(IMGLOW_get_tiff_tag(315, sizeof small, &value, strips.c_str(), small), 4)
      << "cut to the caller's buffer";
  EXPECT_EQ(IMGLOW_get_tiff_tag_page(257, sizeof buffer, &value, pages.c_str(), buffer, 1), 0);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(IMGLOW_get_tiff_tag(33432, sizeof buffer, &value, strips.c_str(), buffer),
            IMG_ERR_NOT_FOUND);

  TileInfo info{};
  EXPECT_EQ(IMGLOW_get_tile_info(tiles.c_str(), &info, 0), 0);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.height, 30);
  EXPECT_EQ(info.tile_width, 16);
  EXPECT_EQ(info.tile_height, 16);
  EXPECT_EQ(info.tile_count, 6);
  EXPECT_EQ(IMGLOW_is_tiled_image(tiles.c_str()), 1);
  EXPECT_EQ(IMGLOW_get_tile_info(strips.c_str(), &info, 0), IMG_ERR_NOT_TILED);
  EXPECT_EQ(IMGLOW_get_tile_info(pages.c_str(), &info, 1), IMG_ERR_PAGE);
  EXPECT_EQ(IMGLOW_is_tiled_image(strips.c_str()), 0);
}

TEST_F(TiffFiles, EmbeddedProfile) {
  if (!tiff_get_icc_profile) GTEST_SKIP() << "no TIFF profile query in this build";
  if (access(kProfile, R_OK) != 0) GTEST_SKIP() << "no sRGB profile installed";
  const std::string tif = make("p.tif", std::string("-size 8x8 xc:red -profile ") + kProfile);
  int length = 0;
  void *profile = IMG_get_profile(tif.c_str(), 0, &length);
  ASSERT_NE(profile, nullptr);
  const std::string want = bytes_of(kProfile);
  ASSERT_EQ(length, int(want.size()));
  EXPECT_EQ(std::memcmp(profile, want.data(), want.size()), 0);
  IMGLOW_global_free(profile);
}

}  // namespace
