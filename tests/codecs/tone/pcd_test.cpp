// Photo CD reader: image packs written by ImageMagick decode levels 0-2 as
// its own reader does; residual-coded levels 3 and 4 on packs extended here
// with residual tables and rows; cut packs and bad tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/tone/pcd.h"
#include "core/readers.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/codecs/tone/reader_capture.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using reader_capture::Capture;

bool run(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

class PcdFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!save_fixture::have_tool("convert")) GTEST_SKIP() << "imagemagick is not installed";
    dir_ = save_fixture::temp_folder("pcd");
    // A smooth picture: PhotoYCC keeps chroma at a quarter of the pixels.
    std::string ppm = "P6\n768 512\n255\n";
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 768; ++x) {
        ppm.push_back(char(x / 3));
        ppm.push_back(char(y / 2));
        ppm.push_back(char(128 + (x - y) / 8));
      }
    save_fixture::write_file(dir_ + "/x.ppm", ppm);
    ASSERT_TRUE(run("convert '" + dir_ + "/x.ppm' 'pcd:" + dir_ + "/x.pcd'"));
    pack_ = read_file(dir_ + "/x.pcd");
  }
  std::string file(const std::string &name) const { return dir_ + "/" + name; }
  std::string dir_;
  std::vector<uint8_t> pack_;
};

int max_difference(const RgbImage &a, const RgbImage &b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// PhotoYCC to red, green, blue with the published coefficients.
void photo_ycc_to_rgb(RgbImage *img) {
  for (size_t i = 0; i < img->rgb.size(); i += 3) {
    const double y = 1.3584 * img->rgb[i], c1 = img->rgb[i + 1] - 156.0, c2 = img->rgb[i + 2] - 137.0;
    const double rgb[3] = {y + 1.8215 * c2, y - 0.4302 * c1 - 0.9271 * c2, y + 2.2179 * c1};
    for (int c = 0; c < 3; ++c) img->rgb[i + size_t(c)] = uint8_t(std::clamp(rgb[c], 0.0, 255.0));
  }
}

// convert's scenes 3, 2, 1 are the 768, 384 and 192 wide levels. Its own
// colour conversion is not PhotoYCC's: its luma and chroma planes (taken
// as they are) are converted here with the published coefficients.
TEST_F(PcdFiles, StoredLevelsDecodeAsConvertReadsThem) {
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    std::string want = file("level" + std::to_string(page) + ".ppm");
    ASSERT_TRUE(run("convert '" + file("x.pcd") + "[" + std::to_string(3 - page) +
                    "]' -set colorspace sRGB -depth 8 'ppm:" + want + "'"));
    RgbImage expected;
    ASSERT_TRUE(read_ppm(want, &expected));
    photo_ycc_to_rgb(&expected);
    int handle = IMG_decompress_bitmap_page(file("x.pcd").c_str(), page);
    ASSERT_GE(handle, 0);
    RgbImage got = slot_rgb(handle);
    EXPECT_EQ(got.width, 768 >> page);
    int diff = max_difference(got, expected);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 3);
    IMG_delete_bitmap(handle);
  }
}

TEST_F(PcdFiles, PagesOrientationAndCutPacks) {
  const std::string path = file("x.pcd");
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 5);
  EXPECT_EQ(IMG_decompress_bitmap_page(path.c_str(), 5), IMG_ERR_PAGE);
  // convert writes no residuals: the large levels are not in the pack.
  for (int page : {3, 4}) {
    Capture c;
    EXPECT_EQ(reader_capture::read_with(pcd_read, pack_, &c, READER_PAGE_FLAG | page), IMG_ERR_READ);
    EXPECT_EQ(c.header_calls, 0);
  }
  for (auto [byte, degrees] : {std::pair<uint8_t, int>{1, 270}, {7, 90}, {2, 180}}) {
    std::vector<uint8_t> turned = pack_;
    turned[3586] = byte;
    save_fixture::write_file(file("turned.pcd"), std::string(turned.begin(), turned.end()));
    EXPECT_EQ(IMGLOW_get_image_orientation(file("turned.pcd").c_str()), degrees);
  }
  std::vector<uint8_t> cut(pack_.begin(), pack_.begin() + 0x30000 + 1000);
  Capture c;
  EXPECT_EQ(reader_capture::read_with(pcd_read, cut, &c), IMG_ERR_READ);
  EXPECT_EQ(c.header_calls, 0);
}

// A residual table of one code (length byte `length_byte`, code 0, value
// `value`) and `rows` residual rows of `samples` zero bits each.
std::vector<uint8_t> residuals(uint8_t length_byte, int8_t value, int rows, int samples) {
  std::vector<uint8_t> table(2048, 0);
  table[1] = length_byte;
  table[4] = uint8_t(value);
  table[5] = 0;  // a second entry with length byte 0 ends the table
  for (int r = 0; r < rows; ++r) {
    for (uint8_t b : {0xFF, 0xFF, 0x00, 0x00, 0x00}) table.push_back(b);
    table.insert(table.end(), size_t(samples) / 8, 0);
  }
  return table;
}

// The pack with 4Base residuals (and 16Base ones when asked) appended.
std::vector<uint8_t> extended_pack(const std::vector<uint8_t> &pack, uint8_t length_byte,
                                   int8_t value, bool with_16base, int rows4 = 1024) {
  std::vector<uint8_t> b(pack.begin(), pack.end());
  b.resize(0xC2000, 0);
  std::vector<uint8_t> r4 = residuals(length_byte, value, rows4, 1536);
  b.insert(b.end(), r4.begin(), r4.end());
  if (with_16base) {
    b.resize((b.size() + 2047) / 2048 * 2048, 0);
    const size_t table = b.size(), data = table + 4096;
    const size_t sector = data / 2048 - 14;
    b[3587] = uint8_t(sector >> 8);
    b[3588] = uint8_t(sector);
    std::vector<uint8_t> r16 = residuals(length_byte, value, 2048, 3072);
    b.insert(b.end(), r16.begin(), r16.begin() + 2048);  // the table
    b.resize(data, 0);
    b.insert(b.end(), r16.begin() + 2048, r16.end());
  }
  return b;
}

// Share of the channel bytes that a luma lift of `luma` raised by its
// 1.3584 times (give or take a level), or -1 when some byte fell or rose
// further (clamps make lifts smaller).
double lifted_share(const Capture &plain, const Capture &raised, int luma) {
  const int lo = int(1.3584 * luma) - 1, hi = int(1.3584 * luma) + 2;
  size_t lifted = 0, n = 0;
  for (size_t r = 0; r < plain.rows.size() && r < raised.rows.size(); ++r)
    for (int x = 0; x < plain.header.width * 3; ++x, ++n) {
      const int a = plain.rows[r][size_t(x)], b = raised.rows[r][size_t(x)];
      if (b - a >= lo && b - a <= hi) ++lifted;
      else if (b < a || b - a > hi) return -1;
    }
  return n ? double(lifted) / double(n) : -1;
}

TEST_F(PcdFiles, ResidualLevels) {
  for (int page : {3, 4}) {
    SCOPED_TRACE(page);
    Capture plain, raised;
    ASSERT_EQ(reader_capture::read_with(pcd_read, extended_pack(pack_, 0, 0, page == 4), &plain,
                                         READER_PAGE_FLAG | page),
              0);
    ASSERT_EQ(reader_capture::read_with(pcd_read, extended_pack(pack_, 0, 6, page == 4), &raised,
                                         READER_PAGE_FLAG | page),
              0);
    EXPECT_EQ(plain.header.width, 768 << (page - 2));
    EXPECT_EQ(raised.rows.size(), size_t(512 << (page - 2)));
    // Luma raised by 6 (twice at 16Base: 4Base and 16Base residuals).
    EXPECT_GT(lifted_share(plain, raised, page == 3 ? 6 : 12), 0.3);
  }
}

// A table whose first entry is out of range holds no code; residual rows
// that end early stop the decode after the rows they cover.
TEST_F(PcdFiles, BadTablesAndShortResiduals) {
  Capture none, zero;
  ASSERT_EQ(reader_capture::read_with(pcd_read, extended_pack(pack_, 200, 6, false), &none,
                                       READER_PAGE_FLAG | 3),
            0);
  ASSERT_EQ(reader_capture::read_with(pcd_read, extended_pack(pack_, 0, 0, false), &zero,
                                       READER_PAGE_FLAG | 3),
            0);
  EXPECT_EQ(none.rows, zero.rows);
  Capture shortened;
  EXPECT_EQ(reader_capture::read_with(pcd_read, extended_pack(pack_, 0, 6, false, 300), &shortened,
                                       READER_PAGE_FLAG | 3),
            IMG_ERR_BAD_DATA);
  EXPECT_EQ(shortened.rows.size(), 300u);
}

TEST(PcdRows, UpsampleAndConvert) {
  const uint8_t in[2] = {10, 20};
  uint8_t out[8];
  pcd_upsample_row(in, out, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{10, 15, 20, 20}));
  pcd_upsample_row(in, out, 2, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{10, 13, 15, 18, 20, 20, 20, 20}));
  const uint8_t y = 0, c1 = 156, c2 = 137;
  uint8_t bgr[3] = {1, 1, 1};
  pcd_ycc_row(&y, &c1, &c2, bgr, 1);
  EXPECT_EQ(bgr[0] | bgr[1] | bgr[2], 0);
}

}  // namespace
