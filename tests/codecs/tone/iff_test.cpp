// IFF: files from ppmtoilbm against the pixels ilbmtoppm reads, hand-built
// files for extra half-brite, masks, runs and cut bodies, and our files
// read back by ilbmtoppm and by our reader.
#include <gtest/gtest.h>

#include "tests/codecs/tone/tone_tools.h"

using namespace tone_tools;

namespace {

struct IffSpec {
  int width = 8, height = 1, planes = 1, masking = 0, compression = 0;
  Bytes cmap;
  bool has_cmap = true;
  Bytes body;
};

Bytes build(const IffSpec &s) {
  Bytes chunks;
  append(chunks, "BMHD");
  be32(chunks, 20);
  be16(chunks, uint32_t(s.width));
  be16(chunks, uint32_t(s.height));
  be32(chunks, 0);
  chunks.push_back(uint8_t(s.planes));
  chunks.push_back(uint8_t(s.masking));
  chunks.push_back(uint8_t(s.compression));
  chunks.push_back(0);
  be16(chunks, 0);
  chunks.push_back(1);
  chunks.push_back(1);
  be16(chunks, uint32_t(s.width));
  be16(chunks, uint32_t(s.height));
  append(chunks, "ANNO");  // an odd-sized chunk before the map: skipped with its pad byte
  be32(chunks, 3);
  append(chunks, "abc");
  chunks.push_back(0);
  if (s.has_cmap) {
    append(chunks, "CMAP");
    be32(chunks, uint32_t(s.cmap.size()));
    append(chunks, s.cmap);
  }
  append(chunks, "BODY");
  be32(chunks, uint32_t(s.body.size()));
  append(chunks, s.body);
  Bytes f;
  append(f, "FORM");
  be32(f, uint32_t(chunks.size() + 4));
  append(f, "ILBM");
  append(f, chunks);
  return f;
}

Bytes ramp_map(int entries) {
  Bytes m;
  for (int i = 0; i < entries; ++i) m.insert(m.end(), {uint8_t(8 * i + 4), uint8_t(200 - 2 * i), uint8_t(i * 6)});
  return m;
}

}  // namespace

TEST(IffRead, ToolFixturesMatchIlbmtoppm) {
  if (!have("ppmtoilbm") || !have("ilbmtoppm")) GTEST_SKIP() << "netpbm is not installed";
  std::string d = folder("iff_tools");
  write_ppm(d + "/two.ppm", 37, 9, 2);
  write_ppm(d + "/few.ppm", 37, 9, 6);
  write_ppm(d + "/sixteen.ppm", 37, 9, 16);
  write_ppm(d + "/many.ppm", 37, 9, 200);
  write_ppm(d + "/deep.ppm", 37, 9, 0);
  write_pbm(d + "/mask.pbm", 37, 9);
  struct Fixture {
    const char *name, *source, *options;
  } const fixtures[] = {
      {"bilevel", "two.ppm", ""},
      {"three_planes", "few.ppm", ""},
      {"raw", "few.ppm", "-nocompress"},
      {"four_planes", "sixteen.ppm", ""},
      {"five_planes", "few.ppm", "-fixplanes 5"},
      {"eight_planes", "many.ppm", ""},
      {"deep", "deep.ppm", "-24force"},
      {"deep_raw", "deep.ppm", "-24force -nocompress"},
      {"masked", "few.ppm", "-maskfile '%s/mask.pbm'"},
      {"masked_raw", "few.ppm", "-nocompress -maskfile '%s/mask.pbm'"},
  };
  for (const Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    char options[512];
    std::snprintf(options, sizeof options, f.options, d.c_str());
    std::string iff = d + "/" + f.name + ".iff";
    ASSERT_TRUE(run(std::string("ppmtoilbm -quiet ") + options + " '" + d + "/" + f.source + "' > '" + iff + "'"));
    EXPECT_EQ(decode_matches(iff, "ilbmtoppm '" + iff + "'"), "");
  }
}

TEST(IffRead, HalfBriteMasksAndPlanes) {
  // Six planes with a 96-byte map: entries 32-63 are entries 0-31 halved;
  // pixel 0 is 33 (planes 0 and 5), pixel 1 is 1.
  IffSpec ehb;
  ehb.planes = 6;
  ehb.cmap = ramp_map(32);
  ehb.body = {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0};
  Capture c;
  ASSERT_EQ(read_with(iff_read, build(ehb), &c), 0);
  EXPECT_EQ(c.header.bits, 8);
  ASSERT_EQ(c.rows.size(), 1u);
  EXPECT_EQ(c.rows[0][0], 33);
  EXPECT_EQ(c.rows[0][1], 1);
  EXPECT_EQ(c.header.palette[33].red, (8 + 4) / 2);
  EXPECT_EQ(c.header.palette[33].green, (200 - 2) / 2);
  EXPECT_EQ(c.header.palette[1].red, 12);
  // A masked ByteRun1 image: every row's mask plane is passed over. Row 0
  // plane FF FF is a replicate run; the mask's run of 4 bytes is cut at the
  // row's end and the next row starts with its own codes.
  IffSpec masked;
  masked.width = 16;
  masked.height = 2;
  masked.planes = 1;
  masked.masking = 1;
  masked.compression = 1;
  masked.cmap = {0, 0, 0, 255, 255, 255};
  masked.body = {0xFF, 0x0F, 0xFD, 0xAA, 0x01, 0xF0, 0x0F, 0xFF, 0x55};
  Capture m;
  ASSERT_EQ(read_with(iff_read, build(masked), &m), 0);
  ASSERT_EQ(m.rows.size(), 2u);
  EXPECT_EQ(Bytes(m.rows[0].begin(), m.rows[0].begin() + 2), Bytes({0x0F, 0x0F}));
  EXPECT_EQ(Bytes(m.rows[1].begin(), m.rows[1].begin() + 2), Bytes({0xF0, 0x0F}));
  // Masked and uncompressed: the mask rows are passed over too.
  IffSpec raw = masked;
  raw.compression = 0;
  raw.body = {0x12, 0x34, 0xFF, 0xFF, 0x56, 0x78, 0xFF, 0xFF};
  Capture r;
  ASSERT_EQ(read_with(iff_read, build(raw), &r), 0);
  EXPECT_EQ(r.rows[1][0], 0x56);
  // A 1-bit map of white, black is turned round and the rows inverted.
  IffSpec inverse;
  inverse.cmap = {255, 255, 255, 0, 0, 0};
  inverse.body = {0xF0, 0};
  Capture i;
  ASSERT_EQ(read_with(iff_read, build(inverse), &i), 0);
  EXPECT_EQ(i.header.palette[0].red, 0);
  EXPECT_EQ(i.rows[0][0], 0x0F);
}

TEST(IffRead, CutAndBrokenFiles) {
  IffSpec s;
  s.width = 16, s.height = 4, s.planes = 1;
  s.cmap = {0, 0, 0, 255, 255, 255};
  s.body = {1, 2, 3, 4, 5, 6};  // 3 of 4 rows
  Capture c;
  EXPECT_EQ(read_with(iff_read, build(s), &c), IMG_ERR_READ);
  EXPECT_EQ(c.header_calls, 0);  // refused before the slot is made
  s.compression = 1;
  s.height = 400;
  s.body = {0xF1, 0, 0xF1, 0};  // two rows of codes for 400
  EXPECT_EQ(read_with(iff_read, build(s), &c), IMG_ERR_READ);
  Bytes no_body = build(s);
  no_body.resize(no_body.size() - 12);
  EXPECT_EQ(read_with(iff_read, no_body, &c), IMG_ERR_READ);
  EXPECT_EQ(read_with(iff_read, Bytes{'F', 'O', 'R', 'M', 0, 0}, &c), IMG_ERR_READ);
  s.planes = 12;
  EXPECT_EQ(read_with(iff_read, build(s), &c), IMG_ERR_BAD_DATA);
}

TEST(IffWrite, ReadsBackInIlbmtoppmAndOurReader) {
  std::string d = folder("iff_write");
  for (int bits : {1, 4, 8, 24}) {
    for (int width : {1, 37, 300}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
      int handle = save_fixture::make_slot(width, 5, bits);
      expect_round_trip(handle, 26, d + "/w.iff", have("ilbmtoppm") ? "ilbmtoppm '" + d + "/w.iff'" : "");
      IMG_delete_bitmap(handle);
    }
  }
  // 1 bit: a map of size 8; 24 bits: none; the sizes of FORM and BODY.
  int handle = save_fixture::make_slot(4, 1, 1);
  Saved s = save_to_memory(handle, 26);
  ASSERT_EQ(s.error, 0);
  const Bytes &b = s.bytes;
  ASSERT_EQ(Bytes(b.begin() + 40, b.begin() + 48), Bytes({'C', 'M', 'A', 'P', 0, 0, 0, 8}));
  EXPECT_EQ(b.size() % 4, 0u);
  EXPECT_EQ((size_t(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7]), b.size() - 8);
  IMG_delete_bitmap(handle);
  handle = save_fixture::make_slot(4, 1, 24);
  s = save_to_memory(handle, 26);
  EXPECT_EQ(Bytes(s.bytes.begin() + 40, s.bytes.begin() + 44), Bytes({'B', 'O', 'D', 'Y'}));
  IMG_delete_bitmap(handle);
  handle = save_fixture::make_slot(4, 1, 16);
  EXPECT_EQ(save_to_memory(handle, 26).error, IMG_ERR_DEPTH);
  IMG_delete_bitmap(handle);
}

TEST(IffWrite, ByteRun1Codes) {
  // A blank 32-pixel 8-bit row: each plane row 00 00 00 00 is FD 00.
  int handle = save_fixture::make_slot(32, 1, 8);
  BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
  std::memset(dib_pixels(dib), 0, 32);
  Saved s = save_to_memory(handle, 26);
  ASSERT_EQ(s.error, 0);
  const size_t body = 48 + 768 + 8;
  ASSERT_GE(s.bytes.size(), body + 16);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(s.bytes[body + 2 * k], 0xFD) << k;
    EXPECT_EQ(s.bytes[body + 2 * k + 1], 0x00) << k;
  }
  IMG_delete_bitmap(handle);
}
