// WPG: hand-built files for the records, lengths and packets, and our files
// read back by ImageMagick and by our reader.
#include <gtest/gtest.h>

#include "tests/codecs/tone/tone_tools.h"

using namespace tone_tools;

namespace {

void le16(Bytes &b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

Bytes wpg_header() { return {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0}; }

// A record with its length in the short form (below 0xFF), the word form
// or (`long_form`) the two-word form.
void record(Bytes &f, int type, const Bytes &data, bool long_form = false) {
  f.push_back(uint8_t(type));
  if (data.size() < 0xFF && !long_form) {
    f.push_back(uint8_t(data.size()));
  } else if (!long_form) {
    f.push_back(0xFF);
    le16(f, uint32_t(data.size()));
  } else {
    f.push_back(0xFF);
    le16(f, 0x8000 | uint32_t(data.size() >> 16));
    le16(f, uint32_t(data.size() & 0xFFFF));
  }
  append(f, data);
}

Bytes bitmap1(int width, int height, int depth, const Bytes &rows) {
  Bytes d;
  for (uint32_t v : {uint32_t(width), uint32_t(height), uint32_t(depth), 75u, 75u}) le16(d, v);
  append(d, rows);
  return d;
}

Bytes colour_map(const Bytes &rgb) {
  Bytes d;
  le16(d, 0);
  le16(d, uint32_t(rgb.size() / 3));
  append(d, rgb);
  return d;
}

}  // namespace

TEST(WpgRead, RecordsLengthsAndPackets) {
  // 8 bits, 20 x 4: a 0x80 0x10 packet (sixteen 0xFF), a literal of 4, then
  // a repeat-row packet of 2 and a last row from a run.
  Bytes f = wpg_header();
  record(f, 0x0F, {1, 0, 0, 0, 0, 0});
  record(f, 0x0E, colour_map({10, 20, 30, 40, 50, 60}), true);
  record(f, 0x1B, Bytes(300, 7));  // another record, in the word form
  Bytes rows = {0x80, 0x10, 0x04, 1, 2, 3, 4, 0x00, 0x02, 0x94, 9};
  record(f, 0x0B, bitmap1(20, 4, 8, rows));
  record(f, 0x10, {});
  Capture c;
  ASSERT_EQ(read_with(wpg_read, f, &c), 0);
  EXPECT_EQ(c.header.bits, 8);
  EXPECT_EQ(c.header.x_resolution, 0);
  EXPECT_EQ(c.header.palette[1].red, 40);
  EXPECT_EQ(c.header.palette[1].blue, 60);
  ASSERT_EQ(c.rows.size(), 4u);
  Bytes first(16, 0xFF);
  first.insert(first.end(), {1, 2, 3, 4});
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Bytes(c.rows[y].begin(), c.rows[y].begin() + 20), first) << y;
  EXPECT_EQ(Bytes(c.rows[3].begin(), c.rows[3].begin() + 20), Bytes(20, 9));
  EXPECT_EQ(c.indices, std::vector<int>({0, 1, 2, 3}));
  if (have("/usr/bin/convert")) {  // ImageMagick reads the same pixels (from short lengths)
    Bytes g = wpg_header();
    record(g, 0x0F, {1, 0, 0, 0, 0, 0});
    Bytes full;
    for (int i = 0; i < 256; ++i) full.insert(full.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    record(g, 0x0E, colour_map(full));
    record(g, 0x0B, bitmap1(20, 4, 8, rows));
    record(g, 0x10, {});
    std::string path = folder("wpg_read") + "/packets.wpg";
    write_bytes(path, g);
    EXPECT_EQ(decode_matches(path, "/usr/bin/convert '" + path + "' ppm:-"), "");
  }
  // The long length FF 01 80 02 00 is 0x00010002.
  Bytes longer = wpg_header();
  longer.insert(longer.end(), {0x1B, 0xFF, 0x01, 0x80, 0x02, 0x00});
  longer.resize(longer.size() + 0x10002, 0);
  record(longer, 0x14, [] {
    Bytes d(10, 0);
    for (uint32_t v : {8u, 1u, 1u, 300u, 300u}) le16(d, v);
    d.insert(d.end(), {0x81, 0x00});
    return d;
  }());
  record(longer, 0x10, {});
  Capture l;
  ASSERT_EQ(read_with(wpg_read, longer, &l), 0);
  EXPECT_EQ(l.header.width, 8);
  EXPECT_EQ(l.header.palette[1].red, 255);  // 1 bit without a map: black and white
  EXPECT_EQ(l.rows[0][0], 0x00);
  // Runs past the row end are cut there.
  Bytes over = wpg_header();
  record(over, 0x0B, bitmap1(4, 2, 8, {0x86, 5, 0x83, 6, 0x81, 6}));
  record(over, 0x10, {});
  Capture o;
  ASSERT_EQ(read_with(wpg_read, over, &o), 0);
  EXPECT_EQ(Bytes(o.rows[1].begin(), o.rows[1].begin() + 4), Bytes(4, 6));
}

TEST(WpgRead, BrokenFiles) {
  Capture c;
  Bytes no_end = wpg_header();
  record(no_end, 0x0B, bitmap1(4, 1, 8, {0x84, 1}));
  EXPECT_EQ(read_with(wpg_read, no_end, &c), IMG_ERR_BAD_DATA);
  Bytes no_bitmap = wpg_header();
  record(no_bitmap, 0x0F, {1, 0, 0, 0, 0, 0});
  record(no_bitmap, 0x10, {});
  EXPECT_EQ(read_with(wpg_read, no_bitmap, &c), IMG_ERR_STRUCTURE);
  Bytes depth = wpg_header();
  record(depth, 0x0B, bitmap1(4, 1, 2, {0x84, 1}));
  record(depth, 0x10, {});
  EXPECT_EQ(read_with(wpg_read, depth, &c), IMG_ERR_BAD_DATA);
  // Rows that end before the image does are refused.
  Bytes cut = wpg_header();
  Bytes rows = {0x84, 1};
  record(cut, 0x0B, bitmap1(4, 3, 8, rows));
  record(cut, 0x10, {});
  EXPECT_EQ(read_with(wpg_read, cut, &c), IMG_ERR_READ);
  Bytes short_header = wpg_header();
  short_header.resize(8);
  EXPECT_EQ(read_with(wpg_read, short_header, &c), IMG_ERR_BAD_DATA);
}

TEST(WpgWrite, ReadsBackInImageMagickAndOurReader) {
  std::string d = folder("wpg_write");
  const bool im = have("/usr/bin/convert");
  for (int bits : {1, 4, 8}) {
    for (int width : {3, 37, 300}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
      int handle = save_fixture::make_slot(width, 6, bits);
      expect_round_trip(handle, 5, d + "/w.wpg", im ? "/usr/bin/convert '" + d + "/w.wpg' ppm:-" : "");
      IMG_delete_bitmap(handle);
    }
  }
  int handle = save_fixture::make_slot(2, 1, 8);
  Saved s = save_to_memory(handle, 5);
  ASSERT_EQ(s.error, 0);
  // Start record, attributes, then a map of 256 entries: 772 data bytes.
  const Bytes &b = s.bytes;
  EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 18), Bytes({0x0F, 0x06}));
  EXPECT_EQ(Bytes(b.begin() + 31, b.begin() + 35), Bytes({0x0E, 0xFF, 772 & 0xFF, 772 >> 8}));
  EXPECT_EQ(Bytes(b.end() - 2, b.end()), Bytes({0x10, 0x00}));
  IMG_delete_bitmap(handle);
  handle = save_fixture::make_slot(2, 1, 24);
  EXPECT_EQ(save_to_memory(handle, 5).error, IMG_ERR_DEPTH);
  IMG_delete_bitmap(handle);
}
