// The TIFF reader against the independent tools: fixtures made by
// tests/data/tiff/make_fixtures.sh decode pixel-equal to what the tools
// read; hand-built files for the directory, bound and sink-stop cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/bilevel/tiff_read.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"

namespace {

const std::string kData = std::string(KORV_TEST_DATA) + "/tiff/";

bool have(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Any PNM on a pipe, samples scaled to 8 bits (16-bit samples by their high
// byte, as the reader keeps them).
bool read_pnm_pipe(const std::string &command, RgbImage *out) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return false;
  std::vector<uint8_t> data;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) data.insert(data.end(), buf, buf + n);
  if (pclose(p) != 0 || data.size() < 3 || data[0] != 'P') return false;
  const char kind = char(data[1]);
  size_t pos = 2;
  int fields[3] = {0, 0, 1};
  const int wanted = kind == '4' ? 2 : 3;
  for (int f = 0; f < wanted; ++f) {
    while (pos < data.size() && (isspace(data[pos]) || data[pos] == '#')) {
      if (data[pos] == '#')
        while (pos < data.size() && data[pos] != '\n') ++pos;
      else
        ++pos;
    }
    fields[f] = std::atoi(reinterpret_cast<const char *>(data.data()) + pos);
    while (pos < data.size() && isdigit(data[pos])) ++pos;
  }
  ++pos;
  out->width = fields[0];
  out->height = fields[1];
  const int maxval = fields[2];
  const int channels = kind == '6' ? 3 : 1;
  const int bytes = maxval > 255 ? 2 : 1;
  out->rgb.assign(size_t(out->width) * out->height * 3, 0);
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x)
      for (int c = 0; c < 3; ++c) {
        int v;
        if (kind == '4') {
          size_t at = pos + size_t(y) * ((out->width + 7) / 8) + size_t(x / 8);
          if (at >= data.size()) return false;
          v = (data[at] >> (7 - x % 8)) & 1 ? 0 : 255;
        } else {
          size_t at = pos + ((size_t(y) * out->width + x) * channels + (channels == 3 ? c : 0)) * bytes;
          if (at + bytes > data.size()) return false;
          v = bytes == 2 ? data[at] : data[at] * 255 / maxval;
        }
        out->rgb[(size_t(y) * out->width + x) * 3 + c] = uint8_t(v);
      }
  return true;
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// The largest channel difference, or -1 when the sizes differ.
int max_difference(const RgbImage &a, const RgbImage &b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// The raw bytes of a 32-bit slot's rows, top row first, 4 bytes a pixel.
std::vector<uint8_t> slot_cmyk(int handle) {
  const ImageSlot *s = slot_get(handle);
  std::vector<uint8_t> out;
  for (int y = 0; y < s->height; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    out.insert(out.end(), row.begin(), row.begin() + 4 * s->width);
  }
  return out;
}

struct ToolCase {
  const char *file;
  const char *reference;  // the tool pipeline; %s is the file
  int tolerance;
};

TEST(TiffRead, FixturesDecodeLikeTheTools) {
  if (!have("tifftopnm") || !have("tiff2rgba")) GTEST_SKIP() << "libtiff tools missing";
  const char *pnm = "tifftopnm %s 2>/dev/null";
  const char *rgba = "t=$(mktemp --suffix=.tif); tiff2rgba -c none %s $t 2>/dev/null && "
                     "tifftopnm $t 2>/dev/null | pamchannel -tupletype RGB 0 1 2 2>/dev/null | "
                     "pamtopnm; rm -f $t";
  // The netpbm reader takes floating-point samples for integers.
  const char *floats = "convert %s -depth 8 pgm:- 2>/dev/null";
  const ToolCase cases[] = {
      {"rgb.tif", pnm, 0},
      {"rgb_lzw.tif", pnm, 0},
      {"rgb_lzw_p2.tif", pnm, 0},
      {"rgb_packbits.tif", pnm, 0},
      {"rgb_zip.tif", pnm, 0},
      {"rgb_zip_p2.tif", pnm, 0},
      {"rgb_r1.tif", pnm, 0},
      {"rgb_r16_lzw.tif", pnm, 0},
      {"rgb_planar.tif", pnm, 0},
      {"rgb_planar_lzw_p2.tif", pnm, 0},
      {"rgb_be.tif", pnm, 0},
      {"rgb_be_lzw_p2.tif", pnm, 0},
      {"rgb16.tif", pnm, 0},
      {"rgb16_zip_p2.tif", pnm, 0},
      {"bilevel.tif", pnm, 0},
      {"bilevel_lsb.tif", pnm, 0},
      {"bilevel_lsb_lzw.tif", pnm, 0},
      {"bilevel_lsb_packbits.tif", pnm, 0},
      {"bilevel_white.tif", pnm, 0},
      {"bilevel_g3.tif", pnm, 0},
      {"bilevel_g3_fill.tif", pnm, 0},
      {"bilevel_g3_2d.tif", pnm, 0},
      {"bilevel_g4.tif", pnm, 0},
      {"bilevel_g4_r8.tif", pnm, 0},
      {"bilevel_g3_2d_r8_lsb.tif", pnm, 0},
      {"grey2.tif", pnm, 0},
      {"grey4.tif", pnm, 0},
      {"grey4_packbits.tif", pnm, 0},
      {"grey8.tif", pnm, 0},
      {"grey8_white.tif", pnm, 0},
      {"grey16.tif", pnm, 0},
      {"grey16_lzw_p2.tif", pnm, 0},
      {"grey16_be_zip_p2.tif", pnm, 0},
      {"grey_float.tif", floats, 1},
      {"grey_float_be.tif", floats, 1},
      {"palette.tif", pnm, 0},
      {"palette_lzw.tif", pnm, 0},
      {"ycbcr_1x1.tif", rgba, 3},
      {"ycbcr_2x1.tif", rgba, 3},
      {"ycbcr_2x2.tif", rgba, 3},
  };
  for (const ToolCase &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = kData + c.file;
    char command[1024];
    std::snprintf(command, sizeof command, c.reference, quoted(path).c_str());
    RgbImage want;
    ASSERT_TRUE(read_pnm_pipe(command, &want)) << command;
    const int handle = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(handle, 0);
    const RgbImage got = slot_rgb(handle);
    IMG_delete_bitmap(handle);
    const int worst = max_difference(got, want);
    EXPECT_GE(worst, 0) << "size " << got.width << "x" << got.height;
    EXPECT_LE(worst, c.tolerance) << first_difference(got, want);
  }
}

TEST(TiffRead, CmykKeepsTheInksOfTheFile) {
  if (!have("convert")) GTEST_SKIP() << "convert missing";
  for (const char *file : {"cmyk.tif", "cmyk_lzw.tif"}) {
    SCOPED_TRACE(file);
    const std::string path = kData + file;
    FILE *p = popen(("convert " + quoted(path) + " -depth 8 cmyk:- 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> want(37 * 23 * 4);
    ASSERT_EQ(std::fread(want.data(), 1, want.size(), p), want.size());
    pclose(p);
    const int handle = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(handle, 0);
    BitmapHeaderBlock h;
    IMGLOW_get_bitmap_header(handle, &h);
    EXPECT_EQ(h.bits, 32);
    EXPECT_EQ(h.compression, 0u);  // CMYK, not blue-green-red
    EXPECT_EQ(slot_cmyk(handle), want);
    IMG_delete_bitmap(handle);
  }
}

TEST(TiffRead, CieLabBecomesRgb) {
  const int handle = IMG_decompress_bitmap((kData + "lab.tif").c_str());
  ASSERT_GE(handle, 0);
  const RgbImage img = slot_rgb(handle);
  IMG_delete_bitmap(handle);
  ASSERT_EQ(img.width, 5);
  auto px = [&](int x) { return img.at(x, 0); };  // red, green, blue
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(px(0)[c], 20) << "black";
    EXPECT_GT(px(1)[c], 250) << "white";
    EXPECT_NEAR(px(2)[c], px(2)[0], 4) << "grey stays neutral";
  }
  EXPECT_GT(px(2)[0], px(0)[0] + 60);
  EXPECT_LT(px(2)[0], px(1)[0] - 60);
  EXPECT_GT(px(3)[0], px(3)[2] + 40) << "positive a and b: red over blue";
  EXPECT_GT(px(4)[2], px(4)[0] + 40) << "negative b: blue over red";
}

TEST(TiffRead, PagesOfAChainAndOfThePageIndex) {
  if (!have("tifftopnm")) GTEST_SKIP() << "tifftopnm missing";
  const std::string three = kData + "three_pages.tif";
  EXPECT_EQ(IMG_decompress_bitmap_page(three.c_str(), 3), IMG_ERR_PAGE);
  int handle = IMG_decompress_bitmap_page(three.c_str(), 2);
  ASSERT_GE(handle, 0);
  RgbImage want;
  ASSERT_TRUE(read_pnm_pipe("tifftopnm " + quoted(kData + "palette.tif") + " 2>/dev/null", &want));
  EXPECT_EQ(first_difference(slot_rgb(handle), want), "");
  IMG_delete_bitmap(handle);

  // The index reaches page 1 although the first directory links nowhere.
  const std::string indexed = kData + "page_index.tif";
  handle = IMG_decompress_bitmap_page(indexed.c_str(), 1);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(read_pnm_pipe("tifftopnm " + quoted(kData + "page_index_p1.tif") + " 2>/dev/null", &want));
  EXPECT_EQ(first_difference(slot_rgb(handle), want), "");
  IMG_delete_bitmap(handle);
  EXPECT_EQ(IMG_decompress_bitmap_page(indexed.c_str(), 2), IMG_ERR_PAGE);
}

}  // namespace
