// Targa: files netpbm and ImageMagick write against the pixels tgatoppm and
// convert read from them, hand-built files for the edge cases, and the
// writers read back.
#include <gtest/gtest.h>

#include "core/readers.h"
#include "tests/codecs/tone/tone_fixture.h"

using namespace tone_fixture;

namespace {

// Each test fills a TgaSpec, build turns it into the bytes of a Targa file, and either read_with
// hands those bytes straight to tga_read or the file goes to disk and through the whole decoder. A
// direct read leaves palette, rows and row order in a Capture, which suits checks of layout and
// error codes. Whole-file tests compare final RGB pixels with those of outside tools. Nothing in
// build checks that the fields agree, so a test can declare more data than it supplies. The
// defaults describe an uncompressed 2 by 2 image of 24 bits, stored bottom row first.
struct TgaSpec {
  int type = 2, map_type = 0, map_first = 0, map_length = 0, map_bits = 0;
  int width = 2, height = 2, depth = 24, descriptor = 0;
  std::vector<uint8_t> id, map, data;
};

std::vector<uint8_t> build(const TgaSpec &s) {
  // The id length has to fit one byte, so an id may hold 255 bytes at most. Together with the
  // fields below this makes the fixed 18-byte header.
  std::vector<uint8_t> b = {uint8_t(s.id.size()), uint8_t(s.map_type), uint8_t(s.type)};
  put16(b, uint32_t(s.map_first));
  put16(b, uint32_t(s.map_length));
  b.push_back(uint8_t(s.map_bits));
  put16(b, 0);
  put16(b, 0);
  put16(b, uint32_t(s.width));
  put16(b, uint32_t(s.height));
  b.push_back(uint8_t(s.depth));
  b.push_back(uint8_t(s.descriptor));
  // The order is fixed by the format: id, then colour map, then pixels. A reader finds the pixels
  // only by adding up the sizes of the first two.
  for (const auto *part : {&s.id, &s.map, &s.data}) b.insert(b.end(), part->begin(), part->end());
  return b;
}

// Keeps the top five bits of a channel. Readers may widen five bits differently, so a full 31 can
// come back as 248 or 255, and both give 248 under this mask.
const uint8_t kFiveBits[3] = {0xF8, 0xF8, 0xF8};

}  // namespace

TEST(TgaFixtures, NetpbmAndImageMagickFilesDecodeToTheirPixels) {
  if (!have("pamtotga") || !have("convert")) GTEST_SKIP() << "netpbm or imagemagick missing";
  std::string dir = save_fixture::temp_folder("tga_fixtures");
  save_fixture::write_file(dir + "/rgb.ppm", pattern_pnm(203, 97, false));
  save_fixture::write_file(dir + "/grey.pgm", pattern_pnm(37, 23, true));
  // Nine colours fit a palette and repeat over three columns, which gives run packets. In rgb.ppm
  // red steps by 29 from column to column, so neighbours differ and the packets are literal.
  save_fixture::write_file(dir + "/few.ppm", few_colours_ppm(211, 90, 9));
  struct Case {
    const char *name, *make;
    bool five_bits;
  } cases[] = {
      {"nb_rgb", "pamtotga -rgb -norle rgb.ppm", false},
      {"nb_rgb_rle", "pamtotga -rgb few.ppm", false},
      {"nb_rgb_rle_mixed", "pamtotga -rgb rgb.ppm", false},
      {"nb_cmap", "pamtotga -cmap -norle few.ppm", false},
      {"nb_cmap_rle", "pamtotga -cmap few.ppm", false},
      {"nb_cmap16", "pamtotga -cmap16 -norle few.ppm", true},
      {"nb_grey", "pamtotga -mono -norle grey.pgm", false},
      {"nb_grey_rle", "pamtotga -mono grey.pgm", false},
      {"im_rle", "convert rgb.ppm -compress rle tga:-", false},
      {"im_32_rle", "convert few.ppm -alpha on -compress rle tga:-", false},
      {"im_32", "convert rgb.ppm -alpha on tga:-", false},
      {"im_16", "convert rgb.ppm -depth 5 -define tga:bits-per-pixel=16 tga:-", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tga = dir + "/" + c.name + ".tga";
    // The cd lets the commands name their inputs without a folder. The redirection to the .tga
    // sits inside the subshell of run, so it wins over the outer one to /dev/null.
    ASSERT_TRUE(run("cd " + dir + " && " + c.make + " > " + tga));
    save_fixture::Pnm theirs;
    ASSERT_TRUE(save_fixture::read_with_tool("tgatoppm", tga, &theirs)) << theirs.errors;
    RgbImage want{theirs.width, theirs.height, theirs.rgb};
    expect_decodes_as(tga, want, c.five_bits ? kFiveBits : nullptr);
    RgbImage im;
    // A second opinion from an unrelated reader: a misreading shared with tgatoppm would pass the
    // comparison above.
    ASSERT_TRUE(convert_pixels(tga, &im));
    expect_decodes_as(tga, im, c.five_bits ? kFiveBits : nullptr);
  }
}

TEST(TgaRead, ColourMapsStartAtTheirFirstEntry) {
  TgaSpec s;
  // Two BGR entries that belong at indices 2 and 3. The id bytes in front of them must be skipped,
  // or the colours would shift.
  s.type = 1, s.map_type = 1, s.map_first = 2, s.map_length = 2, s.map_bits = 24;
  s.depth = 8, s.width = 2, s.height = 1, s.descriptor = 0x20;
  s.id = {'i', 'd'};
  s.map = {1, 2, 3, 4, 5, 6};
  s.data = {2, 3};
  Capture cap;
  ASSERT_EQ(read_with(tga_read, build(s), &cap), 0);
  EXPECT_EQ(cap.header.palette[2].blue, 1);
  EXPECT_EQ(cap.header.palette[3].red, 6);
  EXPECT_EQ(cap.header.palette[0].red, 0);
  // Pixel values are absolute palette indices and are stored as they stand, without subtracting
  // map_first.
  EXPECT_EQ(cap.rows[0][0], 2);

  // 300 entries of 16 bits: 256 kept, the rest passed over.
  TgaSpec big = s;
  big.map_first = 0, big.map_length = 300, big.map_bits = 16;
  big.map.clear();
  // 0x7C00 is red 31 in 5-5-5, which the reader shifts up to 31 * 8 = 248.
  for (int i = 0; i < 300; ++i) put16(big.map, i == 255 ? 0x7C00 : 0);
  big.data = {255, 0};
  Capture c2;
  ASSERT_EQ(read_with(tga_read, build(big), &c2), 0);
  EXPECT_EQ(c2.header.palette[255].red, 248);
  // Fails if the 44 surplus entries are not skipped: their 88 zero bytes would then be taken for
  // pixels.
  EXPECT_EQ(c2.rows[0][0], 255);
}

TEST(TgaRead, PacketsCarryAcrossRowsAndCutFilesAreRefused) {
  // A run of three 32-bit pixels over rows of two, then a literal pixel.
  TgaSpec s;
  s.type = 10, s.depth = 32, s.width = 2, s.height = 2;
  // 0x82 is a run of 2 + 1 = 3 pixels and 0x00 a literal packet of one. The third pixel of the run
  // opens the second row.
  s.data = {0x82, 1, 2, 3, 4, 0x00, 9, 8, 7, 6};
  Capture cap;
  ASSERT_EQ(read_with(tga_read, build(s), &cap), 0);
  EXPECT_EQ(cap.header.compression, 200u);
  EXPECT_EQ(cap.indices, (std::vector<int>{1, 0}));  // bottom-up
  EXPECT_EQ(cap.rows[0], (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(cap.rows[1], (std::vector<uint8_t>{1, 2, 3, 4, 9, 8, 7, 6}));
  // Starts with the bare header and stops one byte short of the full file, so the cut falls inside
  // the run, between packets and inside the literal.
  for (size_t cut = 18; cut < build(s).size(); ++cut) {
    std::vector<uint8_t> part = build(s);
    part.resize(cut);
    Capture c;
    EXPECT_EQ(read_with(tga_read, part, &c), IMG_ERR_READ) << cut;
  }
  TgaSpec raw;
  raw.width = 300, raw.height = 300;
  // One byte less than the 270000 the header calls for. Without compression the size is known in
  // advance, so the refusal has to come before the header callback.
  raw.data.assign(300 * 300 * 3 - 1, 7);
  Capture c;
  EXPECT_EQ(read_with(tga_read, build(raw), &c), IMG_ERR_READ);
  EXPECT_EQ(c.header_calls, 0);
}

TEST(TgaWrite, SavedFilesReadBackInNetpbmImageMagickAndHere) {
  std::string dir = save_fixture::temp_folder("tga_write");
  struct Case {
    const char *what;
    int bits;
    uint32_t compression;
    bool grey;
    int code, image_type;
  } cases[] = {
      {"grey ramp", 8, 0, true, IMG_SAVE_TGA, 3},  {"palette", 8, 0, false, IMG_SAVE_TGA, 1},
      {"RGB", 24, 0, false, IMG_SAVE_TGA, 2},      {"RGB and x", 32, 200, false, IMG_SAVE_TGA, 2},
      {"5-5-5", 24, 0, false, IMG_SAVE_TGA_16, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // At 23 pixels, rows of 8 and 24 bits take 23 and 69 bytes, neither a multiple of 4. Row
    // padding copied into the file would shift the pixels.
    const int slot = save_fixture::make_slot(23, 9, c.bits, c.compression, c.grey);
    const std::string path = dir + "/" + std::to_string(&c - cases) + ".tga";
    ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), c.code), 0);
    // Byte 2 of the header is the image type: 1 for a palette, 2 for true colour, 3 for grey.
    EXPECT_EQ(read_file(path)[2], c.image_type);
    const RgbImage want = slot_rgb(slot);
    const uint8_t *mask = c.code == IMG_SAVE_TGA_16 ? kFiveBits : nullptr;
    expect_decodes_as(path, want, mask);
    if (have("tgatoppm")) {
      save_fixture::Pnm theirs;
      ASSERT_TRUE(save_fixture::read_with_tool("tgatoppm", path, &theirs)) << theirs.errors;
      // A warning counts as a failure too, even when the pixels come out right.
      EXPECT_EQ(theirs.errors, "");
      EXPECT_EQ(first_difference(RgbImage{theirs.width, theirs.height, theirs.rgb}, want, mask), "");
    }
    if (have("convert")) {
      RgbImage im;
      ASSERT_TRUE(convert_pixels(path, &im));
      EXPECT_EQ(first_difference(im, want, mask), "");
    }
    IMG_delete_bitmap(slot);
  }
  struct Refused {
    int bits, code, rc;
  } refused[] = {{16, IMG_SAVE_TGA, IMG_ERR_DEPTH}, {4, IMG_SAVE_TGA, IMG_ERR_DEPTH},
                 {32, IMG_SAVE_TGA, IMG_ERR_DEPTH}, {8, IMG_SAVE_TGA_16, IMG_ERR_UNKNOWN}};
  for (const Refused &r : refused) {
    const int slot = save_fixture::make_slot(4, 4, r.bits);  // 32 bits: CMYK
    EXPECT_EQ(IMG_save_bitmap(slot, (dir + "/no.tga").c_str(), r.code), r.rc) << r.bits;
    IMG_delete_bitmap(slot);
  }
}

TEST(TgaRead, TypeOneFiftySixIsAJpegStreamBehindTheHeader) {
  if (!have("cjpeg") || !have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
  std::string dir = save_fixture::temp_folder("tga_jpeg");
  save_fixture::write_file(dir + "/rgb.ppm", pattern_pnm(24, 16, false));
  ASSERT_TRUE(run("cjpeg -sample 1x1 -quality 90 " + dir + "/rgb.ppm > " + dir + "/rgb.jpg"));
  // JPEG loses detail, so the reference is what djpeg decodes and not the PPM that went in.
  ASSERT_TRUE(run("djpeg -ppm " + dir + "/rgb.jpg > " + dir + "/want.ppm"));
  TgaSpec s;
  s.type = 156, s.width = 24, s.height = 16;
  // Puts the JPEG stream at byte 18 + 30 = 48, so a reader that ignores the id length misses it.
  s.id.assign(30, 'x');
  s.data = read_file(dir + "/rgb.jpg");
  const std::string path = dir + "/jpeg.tga";
  write_bytes(path, build(s));
  RgbImage want;
  ASSERT_TRUE(read_ppm(dir + "/want.ppm", &want));
  expect_decodes_as(path, want);
}
