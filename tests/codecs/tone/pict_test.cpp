// PICT: pictures from ppmtopict and ImageMagick against the pixels
// ImageMagick reads from them, hand-built pictures for the opcodes, and our
// files read back by ImageMagick and by our reader.
#include <gtest/gtest.h>

#include "codecs/tone/pict.h"
#include "tests/codecs/tone/tone_tools.h"

using namespace tone_tools;

namespace {

const char *kConvert = "/usr/bin/convert";

void rect(Bytes &b, int top, int left, int bottom, int right) {
  for (int v : {top, left, bottom, right}) be16(b, uint32_t(v) & 0xFFFF);
}

// A version 1 picture: preamble, size, frame, 11 01, then the opcodes.
Bytes v1_picture(int height, int width, const Bytes &ops) {
  Bytes f(512, 0);
  be16(f, 0);
  rect(f, 0, 0, height, width);
  f.insert(f.end(), {0x11, 0x01});
  append(f, ops);
  f.push_back(0xFF);
  return f;
}

// A version 1 bitmap record (0x90) with plain or packed rows.
Bytes v1_bitmap(int height, int width, int row_bytes, const Bytes &rows) {
  Bytes b = {0x90};
  be16(b, uint32_t(row_bytes));
  rect(b, 0, 0, height, width);
  rect(b, 0, 0, height, width);
  rect(b, 0, 0, height, width);
  be16(b, 0);
  append(b, rows);
  return b;
}

// A version 2 picture around its opcodes (16-bit, word-aligned).
Bytes v2_picture(int height, int width, const Bytes &ops) {
  Bytes f(512, 0);
  be16(f, 0);
  rect(f, 0, 0, height, width);
  f.insert(f.end(), {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00, 0xFF, 0xFE, 0, 0});
  be32(f, 0x00480000);
  be32(f, 0x00480000);
  rect(f, 0, 0, height, width);
  be32(f, 0);
  append(f, ops);
  if (f.size() & 1) f.push_back(0);
  f.insert(f.end(), {0x00, 0xFF});
  return f;
}

// An 8-bit indexed pixmap (0x98) with a 2-entry table and packed rows.
Bytes v2_pixmap8(int height, int width, int row_bytes, const Bytes &rows) {
  Bytes b = {0x00, 0x98};
  be16(b, 0x8000 | uint32_t(row_bytes));
  rect(b, 0, 0, height, width);
  be16(b, 0);
  be16(b, 0);
  be32(b, 0);
  be32(b, 0x00480000);
  be32(b, 0x00480000);
  for (uint32_t v : {0u, 8u, 1u, 8u}) be16(b, v);
  be32(b, 0);
  be32(b, 0);
  be32(b, 0);
  be32(b, 0);  // colour table seed
  be16(b, 0x8000);
  be16(b, 1);
  for (uint32_t v : {0u, 0xFFFFu, 0u, 0u, 1u, 0u, 0u, 0xFFFFu}) be16(b, v);
  rect(b, 0, 0, height, width);
  rect(b, 0, 0, height, width);
  be16(b, 0);
  append(b, rows);
  return b;
}

}  // namespace

TEST(PictRead, ToolFixturesMatchImageMagick) {
  if (!have(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  std::string d = folder("pict_tools");
  write_ppm(d + "/few.ppm", 37, 9, 6);
  write_ppm(d + "/many.ppm", 301, 13, 200);
  write_ppm(d + "/deep.ppm", 301, 13, 0);
  write_pbm(d + "/bilevel.pbm", 37, 9);
  std::vector<std::pair<std::string, std::string>> files;  // picture, its pixels
  if (have("ppmtopict")) {
    for (const char *src : {"few.ppm", "many.ppm"}) {
      std::string pict = d + "/nb_" + src + ".pict";
      ASSERT_TRUE(run(std::string("ppmtopict '") + d + "/" + src + "' > '" + pict + "' 2>/dev/null"));
      files.emplace_back(pict, d + "/" + src);
    }
  }
  for (const char *src : {"few.ppm", "many.ppm", "deep.ppm", "bilevel.pbm"}) {
    std::string pict = d + "/im_" + src + ".pict";
    ASSERT_TRUE(run(std::string(kConvert) + " '" + d + "/" + src + "' 'pict:" + pict + "'"));
    files.emplace_back(pict, "");
  }
  for (const auto &f : files) {
    SCOPED_TRACE(f.first);
    EXPECT_EQ(decode_matches(f.first, std::string(kConvert) + " 'pict:" + f.first + "' ppm:-"), "");
    if (!f.second.empty()) {
      EXPECT_EQ(decode_matches(f.first, "cat '" + f.second + "'"), "");
    }
  }
}

TEST(PictRead, QuickTimeJpegMatchesImageMagickWithinRounding) {
  if (!have(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  std::string d = folder("pict_jpeg");
  write_ppm(d + "/deep.ppm", 45, 17, 0);
  std::string pict = d + "/jpeg.pict";
  ASSERT_TRUE(run(std::string(kConvert) + " '" + d + "/deep.ppm' -compress JPEG -quality 95 'pict:" + pict + "'"));
  RgbImage want;
  std::string errors;
  ASSERT_TRUE(pnm_of(std::string(kConvert) + " 'pict:" + pict + "' ppm:-", &want, &errors)) << errors;
  int handle = IMG_decompress_bitmap(pict.c_str());
  ASSERT_GE(handle, 100);
  RgbImage got = slot_rgb(handle);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int far = 0;  // the two JPEG decoders may round differently, by a step or two
  for (size_t i = 0; i < got.rgb.size(); ++i) far += std::abs(int(got.rgb[i]) - int(want.rgb[i])) > 3;
  EXPECT_EQ(far, 0);
  IMG_delete_bitmap(handle);
  // A source rectangle far taller than the JPEG frame: the image is as tall
  // as the frame fills, not a slot of filler rows.
  Bytes bytes = file_bytes(pict);
  ASSERT_GT(bytes.size(), 560u);
  bytes[512 + 12 + 4 + 12 + 4] = 0x75;  // source bottom 0x75xx
  int tall = decode_bytes(bytes);
  ASSERT_GE(tall, 100);
  EXPECT_EQ(slot_get(tall)->height, 17);
  IMG_delete_bitmap(tall);
}

TEST(PictRead, Version1BitmapsAndSkippedOpcodes) {
  // 12 x 2 with row bytes 2: plain rows, 1 = black (delivered inverted).
  Bytes ops;
  ops.insert(ops.end(), {0xA1, 0, 5, 0, 3, 'a', 'b', 'c'});              // long comment of 3 bytes
  ops.insert(ops.end(), {0x28, 0, 1, 0, 1, 4, 't', 'e', 'x', 't'});      // long text
  ops.insert(ops.end(), {0x70, 0, 14, 0, 0, 0, 0, 2, 2, 0, 0, 1, 1, 2, 2});  // polygon of its own size
  ops.insert(ops.end(), {0x01, 0, 12, 0, 0, 0, 0, 0, 2, 0, 12, 0, 0});    // a region longer than a rectangle
  append(ops, v1_bitmap(2, 12, 2, {0xF0, 0x0F, 0x00, 0xFF}));
  Capture c;
  ASSERT_EQ(read_with(pict_read, v1_picture(2, 12, ops), &c), 0);
  EXPECT_EQ(c.header.bits, 1);
  EXPECT_EQ(c.header.palette[0].red, 0);
  EXPECT_EQ(c.header.palette[1].red, 255);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[0][0], 0x0F);
  EXPECT_EQ(c.rows[0][1], 0xF0);
  EXPECT_EQ(c.rows[1][1], 0x00);
  // Only drawing opcodes: nothing to decode.
  Bytes drawing = {0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0x31, 0, 0, 0, 0, 0, 4, 0, 4};
  EXPECT_EQ(read_with(pict_read, v1_picture(4, 4, drawing), &c), IMG_ERR_STRUCTURE);
  // Bad versions.
  Bytes bad = v1_picture(2, 12, ops);
  bad[522] = 0x12;
  bad[523] = 0x34;
  EXPECT_EQ(read_with(pict_read, bad, &c), IMG_ERR_BAD_DATA);
  EXPECT_EQ(read_with(pict_read, Bytes(100, 0), &c), IMG_ERR_BAD_DATA);
}

TEST(PictRead, PackedCountsBandsAndCutRows) {
  // Row bytes 250 take one-byte counts, 252 two-byte counts.
  for (int row_bytes : {250, 252}) {
    SCOPED_TRACE(row_bytes);
    Bytes rows;
    for (int y = 0; y < 2; ++y) {
      Bytes codes = {0x81, uint8_t(y + 1)};  // 128 bytes, then literals of one byte
      for (int i = 0; i < row_bytes - 128; ++i) codes.insert(codes.end(), {0x00, 7});
      if (row_bytes > 250) be16(rows, uint32_t(codes.size()));
      else rows.push_back(uint8_t(codes.size()));
      append(rows, codes);
    }
    Capture c;
    ASSERT_EQ(read_with(pict_read, v2_picture(2, row_bytes, v2_pixmap8(2, row_bytes, row_bytes, rows)), &c), 0);
    EXPECT_EQ(c.header.bits, 8);
    EXPECT_EQ(c.header.palette[0].red, 255);
    EXPECT_EQ(c.header.palette[1].blue, 255);
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[1][0], 2);
    EXPECT_EQ(c.rows[1][row_bytes - 1], 7);
  }
  // Two bands of 1 row make one image of 2 rows.
  // (the first record's 95 bytes are followed by a pad byte).
  Bytes ops = v2_pixmap8(1, 10, 10, {4, 0xF8, 0x01, 0x00, 0x00, 0x00});  // 9 x 01, a literal 00
  Bytes second = v2_pixmap8(1, 10, 10, {2, 0xF7, 0x02});
  append(ops, second);
  Capture b;
  ASSERT_EQ(read_with(pict_read, v2_picture(2, 10, ops), &b), 0);
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(b.indices, std::vector<int>({0, 1}));
  EXPECT_EQ(b.rows[0][0], 1);
  EXPECT_EQ(b.rows[0][9], 0);
  EXPECT_EQ(b.rows[1][9], 2);
  // A record whose rows break off gives an image of the rows it holds.
  Bytes cut = v2_picture(3, 10, v2_pixmap8(3, 10, 10, {2, 0xF7, 0x05, 2, 0xF7}));
  cut.resize(cut.size() - 3);  // the pad byte and the end: row 1 lacks a byte
  Capture c;
  ASSERT_GE(read_with(pict_read, cut, &c), 0);
  EXPECT_EQ(c.header.height, 1);
  EXPECT_EQ(c.rows.size(), 1u);
  Bytes empty = v2_picture(3, 10, v2_pixmap8(3, 10, 10, {}));
  empty.resize(empty.size() - 2);
  EXPECT_EQ(read_with(pict_read, empty, &c), IMG_ERR_STRUCTURE);
  int length = 7;
  EXPECT_EQ(pict_get_icc_profile(nullptr, 0, &length), nullptr);
  EXPECT_EQ(length, 0);
}

TEST(PictWrite, ReadsBackInImageMagickAndOurReader) {
  std::string d = folder("pict_write");
  const bool im = have(kConvert);
  for (int bits : {1, 4, 8, 24, 32}) {
    for (int width : {1, 3, 37, 249, 300}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
      int handle = save_fixture::make_slot(width, 5, bits, bits == 32 ? IMG_COMPRESSION_BGRX : 0);
      expect_round_trip(handle, 15, d + "/w.pict", im ? std::string(kConvert) + " 'pict:" + d + "/w.pict' ppm:-" : "");
      IMG_delete_bitmap(handle);
    }
  }
  // An 8-bit image of width 249: row bytes 250 become 252 (bit 15 set),
  // whose counts every reader takes as two bytes.
  int handle = save_fixture::make_slot(249, 2, 8);
  Saved s = save_to_memory(handle, 15);
  ASSERT_EQ(s.error, 0);
  const size_t pixmap = 512 + 10 + 4 + 26 + 2 + 12;
  EXPECT_EQ(Bytes(s.bytes.begin() + pixmap, s.bytes.begin() + pixmap + 4), Bytes({0x00, 0x98, 0x80, 0xFC}));
  EXPECT_EQ(Bytes(s.bytes.end() - 2, s.bytes.end()), Bytes({0x00, 0xFF}));
  IMG_delete_bitmap(handle);
  for (auto [bits, compression] : {std::pair<int, uint32_t>{16, 0}, {32, 0}}) {
    handle = save_fixture::make_slot(2, 2, bits, compression);
    EXPECT_EQ(save_to_memory(handle, 15).error, IMG_ERR_DEPTH) << bits;
    IMG_delete_bitmap(handle);
  }
  handle = save_fixture::make_slot(2, 2, 24);
  ASSERT_EQ(IMG_save_bitmap(handle, (d + "/p.pct").c_str(), 15), 0);
  int length = 5;
  EXPECT_EQ(IMG_get_profile((d + "/p.pct").c_str(), 0, &length), nullptr);
  IMG_delete_bitmap(handle);
}
