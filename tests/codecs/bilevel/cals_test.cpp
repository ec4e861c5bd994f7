// CALS raster: header records as ImageMagick writes them, files from
// `convert` decoded pixel-equal, our files read back in `convert`, the
// header variants the reader accepts, orientation, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvex.h"
#include "tests/codecs/bilevel/doc_raster_util.h"

using namespace doc_raster_test;

namespace {

const char kConvert[] = "/usr/bin/convert";

bool have_convert() { return save_fixture::have_tool(kConvert); }

// A CALS header of our own: records of 128 bytes, texts given by index.
std::vector<uint8_t> cals_header(const std::vector<std::pair<int, std::string>> &records) {
  std::vector<uint8_t> b(2048, ' ');
  for (const auto &r : records) std::memcpy(&b[size_t(r.first) * 128], r.second.data(), r.second.size());
  return b;
}

struct Saved {
  std::vector<uint8_t> bytes;
  int error = 0;
};

Saved save_mem(int handle, int code) {
  Saved s;
  s.bytes = save_bytes(handle, code, &s.error);
  return s;
}

}  // namespace

TEST(Cals, HeaderEqualsConvertAndPagesCrossBothWays) {
  if (!have_convert()) GTEST_SKIP() << "imagemagick is not installed";
  const std::string folder = save_fixture::temp_folder("cals");
  for (auto size : {std::pair<int, int>{10, 4}, {203, 97}, {1728, 40}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    const std::string name = "p" + std::to_string(size.first);
    const std::string pbm = write_pbm(folder, name, size.first, size.second);
    const std::string theirs = folder + "/" + name + "_im.cal";
    ASSERT_TRUE(shell(std::string(kConvert) + " '" + pbm + "' -density 300 'cal:" + theirs + "'"));
    // Ours, of the same size and resolution.
    int handle = pattern_slot(size.first, size.second, 300);
    const std::string ours = folder + "/" + name + ".cal";
    ASSERT_EQ(IMG_save_bitmap(handle, ours.c_str(), 18), 0);
    IMG_delete_bitmap(handle);
    std::vector<uint8_t> a = file_bytes(ours), b = file_bytes(theirs);
    ASSERT_GE(a.size(), 2048u);
    ASSERT_GE(b.size(), 2048u);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2048, b.begin()));
    // Theirs decodes to the source.
    int slot = IMG_decompress_bitmap(theirs.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(slot_differs(slot, pattern_pixels(size.first, size.second)), "");
    EXPECT_EQ(save_fixture::slot_dib(slot)->x_resolution, 300);
    IMG_delete_bitmap(slot);
    // Ours reads back in convert.
    Pnm back;
    ASSERT_TRUE(tool_pixels(std::string(kConvert) + " {in} ppm:{out}", ours, &back));
    EXPECT_EQ(slot_differs(slot = IMG_decompress_bitmap(ours.c_str()), back), "");
    EXPECT_EQ(IMGLOW_get_image_orientation(ours.c_str()), 0);
    IMG_delete_bitmap(slot);
  }
}

TEST(Cals, HeaderVariants) {
  const std::string folder = save_fixture::temp_folder("cals_variants");
  int handle = pattern_slot(37, 21, 0);
  Saved page = save_mem(handle, 18);
  IMG_delete_bitmap(handle);
  ASSERT_EQ(page.error, 0);
  // No resolution: the default density text.
  EXPECT_EQ(std::string(page.bytes.begin() + 1152, page.bytes.begin() + 1174), "rdensty: 0200         ");
  const std::vector<uint8_t> code(page.bytes.begin() + 2048, page.bytes.end());
  struct Case {
    const char *name;
    std::vector<std::pair<int, std::string>> records;
    int orientation;
    int dpi;
  } cases[] = {
      {"pel count as the ninth record", {{0, "srcdocid: NONE"}, {7, "rorient: 090,270"}, {8, "rpelcnt: 000037,000021"}, {9, "rdensty: 0150"}}, 270, 150},
      {"pel count as the seventh record", {{0, "srcdocid: NONE"}, {6, "rpelcnt: 37,21"}, {7, "rtype: 1"}}, -1, 0},
      {"orientation 270", {{0, "srcdocid: NONE"}, {7, "rorient: 270,000"}, {8, "rpelcnt: 37,21"}}, 90, 0},
      {"density without digits", {{0, "srcdocid: NONE"}, {8, "rpelcnt: 37, 21"}, {9, "rdensty: none"}}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = cals_header(c.records);
    file.insert(file.end(), code.begin(), code.end());
    const std::string path = folder + "/v.cal";
    write_bytes(path, file);
    int slot = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(slot_differs(slot, pattern_pixels(37, 21)), "");
    EXPECT_EQ(save_fixture::slot_dib(slot)->x_resolution, c.dpi);
    IMG_delete_bitmap(slot);
    if (c.orientation >= 0) EXPECT_EQ(IMGLOW_get_image_orientation(path.c_str()), c.orientation);
  }
}

TEST(Cals, RefusesWhatItCannotHold) {
  for (int bits : {4, 8, 24}) {
    int handle = save_fixture::make_slot(16, 8, bits);
    EXPECT_EQ(save_mem(handle, 18).error, IMG_ERR_DEPTH) << bits;
    IMG_delete_bitmap(handle);
  }
  int handle = pattern_slot(300, 200, 200);
  Saved page = save_mem(handle, 18);
  IMG_delete_bitmap(handle);
  ASSERT_EQ(page.error, 0);
  // No pel count in any of the three records.
  std::vector<uint8_t> bad = page.bytes;
  for (int at : {777, 905, 1033}) std::memset(&bad[size_t(at)], ' ', 30);
  EXPECT_EQ(decode_bytes(bad), IMG_ERR_BAD_DATA);
  // A page cut short is refused, not made up with white rows.
  for (size_t keep : {page.bytes.size() / 2, page.bytes.size() - 8, size_t(2049)}) {
    std::vector<uint8_t> cut(page.bytes.begin(), page.bytes.begin() + long(keep));
    EXPECT_LT(decode_bytes(cut), 0) << keep;
  }
  // A header claiming more rows than its code can hold is refused before
  // anything is allocated.
  std::vector<uint8_t> tall = page.bytes;
  std::memcpy(&tall[1024 + 9], "060000,900000", 13);
  EXPECT_EQ(decode_bytes(tall), IMG_ERR_READ);
}

TEST(Cals, TypeTwoFilesCarryATiff) {
  // A TIFF at byte 1431 of the header is read in place of Group 4 code.
  int handle = pattern_slot(45, 17, 0);
  int error = 0;
  std::vector<uint8_t> tiff = save_bytes(handle, 10, &error);
  ASSERT_EQ(error, 0);
  std::vector<uint8_t> file = cals_header({{0, "srcdocid: NONE"}, {6, "rtype: 2"}});
  file.resize(1431);
  file.insert(file.end(), tiff.begin(), tiff.end());
  int slot = decode_bytes(file);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(slot_differs(slot, pattern_pixels(45, 17)), "");
  IMG_delete_bitmap(slot);
  IMG_delete_bitmap(handle);
}
