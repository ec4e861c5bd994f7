// Scitex CT: hand-built files laid out field by field, read here and by
// ImageMagick, and the writer's files read back in both.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/readers.h"
#include "tests/codecs/tone/tone_fixture.h"

using namespace tone_fixture;

namespace {

// The 2048-byte header and rows of planes, each padded to even bytes;
// `planes` holds one row's planes as stored.
std::vector<uint8_t> build(int separations, int width, int height,
                           const std::vector<uint8_t> &rows) {
  // Fields sit at fixed offsets and everything not set stays zero. The numbers are ASCII text, not
  // binary, and the copies below leave out the terminating zero because each field runs straight
  // into the next.
  std::vector<uint8_t> b(2048, 0);
  std::memcpy(&b[1], "hand-built Scitex fixture", 25);
  b[80] = 'C', b[81] = 'T';
  b[1024] = 1;
  b[1025] = uint8_t(separations);
  // The mask has one bit for each separation: 15 is four bits, 7 is three. A single-plane build
  // also gets 7 and is still expected to read as grey, so the reader must go by the count at 1025.
  b[1027] = separations == 4 ? 15 : 7;
  std::memcpy(&b[1028], "+.10000000E+01", 14);
  std::memcpy(&b[1042], "+.10000000E+01", 14);
  char text[16];
  // A sign and eleven digits fill the 12-byte field: 150 becomes "+00000000150". Height is stored
  // first, at 1056, and width follows at 1068.
  std::snprintf(text, sizeof text, "+%011d", height);
  std::memcpy(&b[1056], text, 12);
  std::snprintf(text, sizeof text, "+%011d", width);
  std::memcpy(&b[1068], text, 12);
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

// Planes R, G, B of a row 3 pixels wide, each with its pad byte.
const std::vector<uint8_t> kRgbRow = {10, 11, 12, 0, 20, 21, 22, 0, 30, 31, 32, 0};

}  // namespace

TEST(ScitexRead, PlanesBecomePixels) {
  Capture rgb;
  // Three planes of 3 samples and a pad become 9 bytes of blue, green, red. The plane pads are
  // dropped and the delivered row gets its own padding up to 12 bytes.
  ASSERT_EQ(read_with(scitex_read, build(3, 3, 1, kRgbRow), &rgb), 0);
  EXPECT_EQ(rgb.header.bits, 24);
  EXPECT_EQ(rgb.rows[0], (std::vector<uint8_t>{30, 20, 10, 31, 21, 11, 32, 22, 12, 0, 0, 0}));
  // CMYK planes hold 255 - ink.
  Capture cmyk;
  // With a width of 1 every second byte is a pad, so the samples are 255, 200, 0 and 55, and 255
  // minus each gives the inks 0, 55, 255 and 200.
  ASSERT_EQ(read_with(scitex_read, build(4, 1, 1, {255, 0, 200, 0, 0, 0, 55, 0}), &cmyk), 0);
  EXPECT_EQ(cmyk.header.bits, 32);
  EXPECT_EQ(cmyk.header.compression, 0u);
  EXPECT_EQ(cmyk.rows[0], (std::vector<uint8_t>{0, 55, 255, 200}));
  Capture grey;
  ASSERT_EQ(read_with(scitex_read, build(1, 3, 1, {5, 6, 7, 0}), &grey), 0);
  EXPECT_EQ(grey.header.bits, 8);
  // The file holds no palette; a grey image gets a ramp in which entry n is the grey n.
  EXPECT_EQ(grey.header.palette[7].red, 7);
  EXPECT_EQ(grey.rows[0], (std::vector<uint8_t>{5, 6, 7, 0}));
}

TEST(ScitexRead, ShortFilesAndBadCountsAreRefused) {
  // The header announces two rows while build is given one; the second is appended next, making
  // the file complete.
  std::vector<uint8_t> two_rows = build(3, 3, 2, kRgbRow);
  two_rows.insert(two_rows.end(), kRgbRow.begin(), kRgbRow.end());
  Capture whole;
  ASSERT_EQ(read_with(scitex_read, two_rows, &whole), 0);
  // One byte short, the header with no rows, and a header broken off at 1100. That last cut still
  // has both sizes, which end at 1080, so having the dimensions is not enough to accept a file.
  for (size_t cut : {two_rows.size() - 1, size_t(2048), size_t(1100)}) {
    Capture c;
    EXPECT_EQ(read_with(scitex_read, std::vector<uint8_t>(two_rows.begin(), two_rows.begin() + long(cut)), &c),
              IMG_ERR_READ)
        << cut;
    EXPECT_EQ(c.header_calls, 0);
  }
  std::vector<uint8_t> bad = build(3, 3, 1, kRgbRow);
  // Puts a letter among the digits of the width field, which covers 1068 to 1079. The file is long
  // enough, so the error must be bad data and not a failed read.
  bad[1070] = 'x';
  Capture c;
  EXPECT_EQ(read_with(scitex_read, bad, &c), IMG_ERR_BAD_DATA);
  // Two separations are neither grey, RGB nor CMYK.
  bad = build(2, 3, 1, kRgbRow);
  EXPECT_EQ(read_with(scitex_read, bad, &c), IMG_ERR_BAD_DATA);
}

TEST(ScitexFixtures, ImageMagickReadsTheHandBuiltFileAsHere) {
  if (!have("convert")) GTEST_SKIP() << "imagemagick is not installed";
  std::string dir = save_fixture::temp_folder("sct_fixture");
  std::vector<uint8_t> rows;
  for (int y = 0; y < 5; ++y)
    for (int p = 0; p < 3; ++p) {
      // The three factors differ, so swapped planes, rows or columns change the picture. The sum
      // reaches 394 and wraps at 256.
      for (int x = 0; x < 7; ++x) rows.push_back(uint8_t(x * 31 + y * 17 + p * 70));
      // Seven samples are odd, so each plane row needs its pad byte.
      rows.push_back(0);
    }
  const std::string path = dir + "/hand.sct";
  write_bytes(path, build(3, 7, 5, rows));
  RgbImage im;
  ASSERT_TRUE(convert_pixels(path, &im));
  expect_decodes_as(path, im);
}

TEST(ScitexWrite, SavedFilesReadBackInImageMagickAndHere) {
  std::string dir = save_fixture::temp_folder("sct_write");
  struct Case {
    const char *what;
    int bits;
    uint32_t compression;
    int separations;
  } cases[] = {{"RGB", 24, 0, 3}, {"RGB and x", 32, 200, 3}, {"CMYK", 32, 0, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int slot = save_fixture::make_slot(600, 150, c.bits, c.compression, false, 300, 300);
    // Named by position in the table, since two cases share 32 bits.
    const std::string path = dir + "/" + std::to_string(&c - cases) + ".sct";
    ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), IMG_SAVE_SCITEX), 0);
    const std::vector<uint8_t> file = read_file(path);
    // Rows of 600 samples are even and need no pads: 272048 bytes for three planes, 362048 for
    // four. The fourth byte of "RGB and x" pixels is not stored.
    ASSERT_EQ(file.size(), 2048u + 600 * 150 * size_t(c.separations));
    EXPECT_EQ(std::string(file.begin() + 80, file.begin() + 82), "CT");
    EXPECT_EQ(file[1025], c.separations);
    // The printed size in inches, height first: 150 / 300 = 0.5 and 600 / 300 = 2. The mantissa
    // begins right after the point, so 2 is written as .2 with exponent 1.
    EXPECT_EQ(std::string(file.begin() + 1028, file.begin() + 1042), "+.50000000E+00");
    EXPECT_EQ(std::string(file.begin() + 1042, file.begin() + 1056), "+.20000000E+01");
    EXPECT_EQ(std::string(file.begin() + 1056, file.begin() + 1080), "+00000000150+00000000600");
    const int back = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(back, 0);
    // Compared as RGB because a 32-bit slot with a spare byte does not come back with that byte.
    EXPECT_EQ(first_difference(slot_rgb(back), slot_rgb(slot)), "");
    if (c.separations == 4) {
      EXPECT_TRUE(slot_bytes(back, 600 * 4) == slot_bytes(slot, 600 * 4));  // the inks
    }
    IMG_delete_bitmap(back);
    if (have("convert") && c.separations == 3) {
      RgbImage im;
      ASSERT_TRUE(convert_pixels(path, &im));
      EXPECT_EQ(first_difference(im, slot_rgb(slot)), "");
    } else if (have("convert")) {
      std::vector<uint8_t> inks = raw_from("convert '" + path + "' -depth 8 cmyk:" + path + ".raw",
                                           path + ".raw");
      EXPECT_TRUE(inks == slot_bytes(slot, 600 * 4));
    }
    IMG_delete_bitmap(slot);
  }
  const int grey = save_fixture::make_slot(4, 4, 8);
  // Single-plane files can be read, but saving an 8-bit slot is refused.
  EXPECT_EQ(IMG_save_bitmap(grey, (dir + "/no.sct").c_str(), IMG_SAVE_SCITEX), IMG_ERR_DEPTH);
  IMG_delete_bitmap(grey);
}
