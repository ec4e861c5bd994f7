// Sun raster: files netpbm and ImageMagick write against the pixels
// rasttopnm and convert read from them, hand-built runs and cut files, and
// the writer read back.
#include <gtest/gtest.h>

#include "core/readers.h"
#include "tests/codecs/tone/tone_fixture.h"

using namespace tone_fixture;

namespace {

// Checks sunras_read and the Sun raster saving path, with build turning a SunSpec into bytes that
// read_with hands to the reader. Tool-made files are decoded from disk and compared with the
// pixels the tools report, while the hand-built ones pin down byte order, runs, maps and errors.
// The defaults describe a 2 x 2 image of 24 bits in standard order without a map. The caller
// supplies rows already padded to an even number of bytes, as nothing here adds the pad.
struct SunSpec {
  uint32_t width = 2, height = 2, depth = 24, type = 1, map_type = 0;
  std::vector<uint8_t> map, data;
};

std::vector<uint8_t> build(const SunSpec &s) {
  std::vector<uint8_t> b;
  // Eight big-endian words make a 32-byte header. The length field is the size of the data as
  // stored, so for run-length files it counts the coded bytes.
  for (uint32_t w : {0x59A66A95u, s.width, s.height, s.depth, uint32_t(s.data.size()), s.type,
                     s.map_type, uint32_t(s.map.size())})
    be32(b, w);
  b.insert(b.end(), s.map.begin(), s.map.end());
  b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

}  // namespace

TEST(SunFixtures, NetpbmAndImageMagickFilesDecodeToTheirPixels) {
  if (!have("pnmtorast") || !have("convert")) GTEST_SKIP() << "netpbm or imagemagick missing";
  std::string dir = save_fixture::temp_folder("sun_fixtures");
  // A width of 203 gives 609-byte rows and 211 gives 211-byte mapped rows; both are odd, so the
  // files carry a pad byte on every row.
  save_fixture::write_file(dir + "/rgb.ppm", pattern_pnm(203, 97, false));
  save_fixture::write_file(dir + "/grey.pgm", pattern_pnm(37, 23, true));
  save_fixture::write_file(dir + "/few.ppm", few_colours_ppm(211, 90, 9));
  ASSERT_TRUE(run("cd " + dir + " && convert few.ppm -threshold 50% -type bilevel bw.pbm"));
  // ImageMagick reads no more coded bytes than the length field gives, which
  // pnmtorast fills with the decoded length: its run-length files are
  // compared with rasttopnm only.
  const char *cases[][2] = {
      {"nb_rgb", "pnmtorast -standard rgb.ppm"},  {"nb_rgb_rle", "pnmtorast -rle rgb.ppm"},
      {"nb_few_rle", "pnmtorast -rle few.ppm"},   {"nb_map", "pnmtorast -standard few.ppm"},
      {"nb_grey", "pnmtorast -standard grey.pgm"}, {"nb_bw", "pnmtorast -standard bw.pbm"},
      {"nb_bw_rle", "pnmtorast -rle bw.pbm"},     {"im_rgb", "convert rgb.ppm sun:-"},
      {"im_32", "convert rgb.ppm -alpha on sun:-"}, {"im_map", "convert few.ppm -type palette sun:-"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c[0]);
    const std::string ras = dir + "/" + c[0] + ".ras";
    ASSERT_TRUE(run("cd " + dir + " && " + c[1] + " > " + ras));
    save_fixture::Pnm theirs;
    // Netpbm's reading is the reference for every case, including the run-length ones that the
    // second comparison leaves out.
    ASSERT_TRUE(save_fixture::read_with_tool("rasttopnm", ras, &theirs)) << theirs.errors;
    expect_decodes_as(ras, RgbImage{theirs.width, theirs.height, theirs.rgb});
    if (std::string(c[1]).find("-rle") != std::string::npos) continue;
    RgbImage im;
    ASSERT_TRUE(convert_pixels(ras, &im));
    expect_decodes_as(ras, im);
  }
}

TEST(SunRead, TypesMapsAndRuns) {
  // Type 3 holds red, green, blue; type 1 blue, green, red; 32-bit pixels
  // drop their first byte.
  struct Case {
    uint32_t depth, type;
    std::vector<uint8_t> data, first_pixel;
  } cases[] = {
      {24, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3}},
      {24, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {3, 2, 1}},
      {32, 1, {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1}, {1, 2, 3}},
      {32, 3, {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1}, {3, 2, 1}},
      // 0x80 n v repeats v n + 1 times, 0x80 0 is one 0x80; runs cross rows.
      {24, 2, {0x80, 0x08, 0x41, 0x80, 0x00, 0x42, 0x43}, {0x41, 0x41, 0x41}},
  };
  for (const Case &c : cases) {
    SunSpec s;
    s.depth = c.depth, s.type = c.type, s.data = c.data;
    Capture cap;
    ASSERT_EQ(read_with(sunras_read, build(s), &cap), 0) << c.type;
    // 32-bit files are delivered as 24 bits too, once the first byte of each pixel is gone.
    EXPECT_EQ(cap.header.bits, 24);
    ASSERT_EQ(cap.rows.size(), 2u);
    EXPECT_TRUE(std::equal(c.first_pixel.begin(), c.first_pixel.end(), cap.rows[0].begin()));
    if (c.type == 2) {
      // The seven coded bytes give nine 0x41, one 0x80, then 0x42 and 0x43: twelve bytes, two rows
      // of 6. The first run covers row 0 and half of row 1, so the decoder must keep its state
      // between rows. The two zeros at the end are padding of the delivered row.
      EXPECT_EQ(cap.rows[1], (std::vector<uint8_t>{0x41, 0x41, 0x41, 0x80, 0x42, 0x43, 0, 0}));
    }
  }
  // Bilevel without a map: file 1 = black, delivered 0 with entry 0 black.
  SunSpec bw;
  // Eight pixels fill one byte, and the second byte is the pad to an even row.
  bw.depth = 1, bw.width = 8, bw.height = 1, bw.data = {0xF0, 0};
  Capture cap;
  ASSERT_EQ(read_with(sunras_read, build(bw), &cap), 0);
  EXPECT_EQ(cap.header.palette[0].red, 0);
  EXPECT_EQ(cap.rows[0][0], 0x0F);
  // An equal-RGB map: all reds, all greens, all blues.
  SunSpec map;
  map.depth = 8, map.map_type = 1, map.width = 2, map.height = 1;
  // Two entries, so each colour run is 2 bytes long and entry 1 takes bytes 1, 3 and 5: 11, 21 and
  // 31. The run length comes from the map length, 6 / 3, not from the depth.
  map.map = {10, 11, 20, 21, 30, 31};
  map.data = {1, 0};
  Capture m;
  ASSERT_EQ(read_with(sunras_read, build(map), &m), 0);
  EXPECT_EQ(m.header.palette[1].red, 11);
  EXPECT_EQ(m.header.palette[1].green, 21);
  EXPECT_EQ(m.header.palette[1].blue, 31);
}

TEST(SunRead, CutFilesAreRefused) {
  SunSpec raw;
  raw.width = 100, raw.height = 100;
  raw.data.assign(100 * 300, 9);
  SunSpec rle;
  rle.type = 2, rle.width = 100, rle.height = 100;
  // A count of 0xFF means 256 copies. That is less than a 300-byte row and does not divide it, so
  // most rows are put together from two runs.
  for (int i = 0; i < 117; ++i) rle.data.insert(rle.data.end(), {0x80, 0xFF, 7});
  rle.data.insert(rle.data.end(), {0x80, 47, 7});  // 117 x 256 + 48 = 100 rows of 300
  for (const SunSpec *s : {&raw, &rle}) {
    const std::vector<uint8_t> whole = build(*s);
    Capture full;
    ASSERT_EQ(read_with(sunras_read, whole, &full), 0);
    // The last cut is one byte short of the 32-byte header. Dropping the final byte of the
    // run-length file takes away the value of its last run, after the escape and count have been
    // read.
    for (size_t cut : {whole.size() - 1, whole.size() / 3, size_t(31)}) {
      Capture c;
      EXPECT_EQ(read_with(sunras_read, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)), &c),
                IMG_ERR_READ)
          << cut;
    }
  }
  std::vector<uint8_t> bad = build(raw);
  // Spoils only the magic number. All the data is present, so this must be reported as bad data
  // and not as a short file.
  bad[0] = 0;
  Capture c;
  EXPECT_EQ(read_with(sunras_read, bad, &c), IMG_ERR_BAD_DATA);
}

TEST(SunWrite, SavedFilesReadBackInNetpbmImageMagickAndHere) {
  std::string dir = save_fixture::temp_folder("sun_write");
  for (int bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    // At 23 pixels the 8-bit rows take 23 bytes and the 24-bit rows 69, so both need the pad byte
    // in the file.
    const int slot = save_fixture::make_slot(23, 9, bits);
    const std::string path = dir + "/" + std::to_string(bits) + ".ras";
    ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), IMG_SAVE_SUN_RASTER), 0);
    const std::vector<uint8_t> file = read_file(path);
    // Bytes 23 and 27 are the low ends of the big-endian type and map type words, which start at
    // 20 and 24.
    EXPECT_EQ(file[23], 1);  // standard rows: blue, green, red
    EXPECT_EQ(file[27], bits == 24 || bits == 1 ? 0 : 1);  // bilevel files: 1 = black, no map
    const RgbImage want = slot_rgb(slot);
    expect_decodes_as(path, want);
    if (have("rasttopnm")) {
      save_fixture::Pnm theirs;
      ASSERT_TRUE(save_fixture::read_with_tool("rasttopnm", path, &theirs)) << theirs.errors;
      // Leaving out the first letter matches both "Warning" and "warning". A file that rasttopnm
      // reads but complains about fails here even when its pixels are right.
      EXPECT_EQ(theirs.errors.find("arning"), std::string::npos) << theirs.errors;
      EXPECT_EQ(first_difference(RgbImage{theirs.width, theirs.height, theirs.rgb}, want), "");
    }
    if (have("convert")) {
      RgbImage im;
      ASSERT_TRUE(convert_pixels(path, &im));
      EXPECT_EQ(first_difference(im, want), "");
    }
    IMG_delete_bitmap(slot);
  }
  // Neither depth can be saved, so a 32-bit slot is refused and not reduced to 24 bits, although
  // 32-bit files can be read.
  for (int bits : {16, 32}) {
    const int slot = save_fixture::make_slot(4, 4, bits, 200);
    EXPECT_EQ(IMG_save_bitmap(slot, (dir + "/no.ras").c_str(), IMG_SAVE_SUN_RASTER), IMG_ERR_DEPTH);
    IMG_delete_bitmap(slot);
  }
}
