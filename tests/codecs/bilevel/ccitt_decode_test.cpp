// The CCITT decoders: code streams made by the independent tools (raw fax
// files and TIFF strips) against the image they were made from, and
// hand-made streams for framing, damage and the row-delivery contract.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/bilevel/ccitt_decode.h"
#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/memory.h"
#include "core/stream.h"
#include "tests/codecs/bilevel/ccitt_test_util.h"
#include "tests/core/save_fixture.h"

namespace {

using namespace ccitt_test;

typedef int (*Decoder)(uint8_t *, int, int, TiffPageInfo *, StreamRecord *, LineSink, void *);

TiffPageInfo page_of(int width, int height, int compression) {
  TiffPageInfo p{};
  p.width = uint32_t(width);
  p.height = uint32_t(height);
  p.compression = compression;
  p.photometric = 1;
  p.fill_order = 1;
  p.predictor = 1;
  return p;
}

// A memory stream over a copy of `data` (exactly its size).
struct DataStream {
  void *block;
  StreamRecord *stream;
  explicit DataStream(const std::vector<uint8_t> &data) {
    block = mem_alloc(data.empty() ? 1 : data.size());
    if (!data.empty()) std::memcpy(block, data.data(), data.size());
    stream = stream_open(block, STREAM_MEMORY, 0);
  }
  ~DataStream() {
    stream_open(stream, 0, 0);
    mem_free(block);
  }
};

// Decodes `data` read from a stream through the IO_BLOCK_SIZE window.
int decode_stream(Decoder decode, const std::vector<uint8_t> &data, TiffPageInfo page, int rows,
                  Capture *c, int first_row = 0) {
  DataStream s(data);
  std::vector<uint8_t> window(IO_BLOCK_SIZE);
  c->width = int(page.width);
  return decode(window.data(), rows, first_row, &page, s.stream, Capture::sink, c);
}

// Decodes `data` held in a buffer of exactly its size.
int decode_buffer(Decoder decode, std::vector<uint8_t> data, TiffPageInfo page, int rows, Capture *c,
                  int first_row = 0) {
  page.strip_byte_counts = uint32_t(data.size());
  c->width = int(page.width);
  if (data.empty()) data.reserve(1);
  return decode(data.data(), rows, first_row, &page, nullptr, Capture::sink, c);
}

std::string run(const std::string &cmd) {
  return std::system(cmd.c_str()) == 0 ? "" : "failed: " + cmd;
}

// ---- Tables ------------------------------------------------------------------

TEST(CcittTables, PerLengthArraysHoldTheCodeBook) {
  CcittDecodeTables *t = ccitt_decode_tables_build();
  ASSERT_NE(t, reinterpret_cast<CcittDecodeTables *>(intptr_t(-1)));
  auto white = [&](int length, int bits) { return t->white_codes[t->white_offset[length] + bits]; };
  auto black = [&](int length, int bits) { return t->black_codes[t->black_offset[length] + bits]; };
  EXPECT_EQ(white(4, 0b0111), 2);
  EXPECT_EQ(white(8, 0b00110101), CCITT_ENTRY_ZERO_RUN);  // white 0
  EXPECT_EQ(white(5, 0b11011), 64);
  EXPECT_EQ(white(12, 0b000000011111), 2560);  // extended make-up in both books
  EXPECT_EQ(black(12, 0b000000011111), 2560);
  EXPECT_EQ(black(2, 0b11), 2);
  EXPECT_EQ(black(10, 0b0000110111), CCITT_ENTRY_ZERO_RUN);
  EXPECT_EQ(white(12, 1), CCITT_ENTRY_EOL);
  EXPECT_EQ(black(12, 1), CCITT_ENTRY_EOL);
  EXPECT_EQ(t->white_offset[10], -1);  // no white code is 10 bits long
  EXPECT_EQ(white(4, 0), 0);           // no code
  ccitt_decode_tables_free(t, ccitt_decode_bit_order(1));
}

TEST(CcittTables, ModeTableAndBitOrder) {
  struct Case {
    uint8_t bits;
    int mode, length;
  } cases[] = {{0x80, CCITT_MODE_V0, 1},   {0x60, CCITT_MODE_VR1, 3}, {0x40, CCITT_MODE_VL1, 3},
               {0x0C, CCITT_MODE_VR2, 6},  {0x08, CCITT_MODE_VL2, 6}, {0x06, CCITT_MODE_VR3, 7},
               {0x04, CCITT_MODE_VL3, 7},  {0x10, CCITT_MODE_PASS, 4}, {0x20, CCITT_MODE_HORIZONTAL, 3},
               {0x00, CCITT_MODE_V0, 1},   {0x03, CCITT_MODE_V0, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(ccitt_mode_table.entries[c.bits] & 15, c.mode) << int(c.bits);
    EXPECT_EQ(ccitt_mode_table.entries[c.bits] >> 4, c.length) << int(c.bits);
  }
  EXPECT_EQ(ccitt_decode_bit_order(2)[0x01], 0x80);
  EXPECT_EQ(ccitt_decode_bit_order(2)[0xB0], 0x0D);
  EXPECT_EQ(ccitt_decode_bit_order(1)[0xB0], 0xB0);
}

TEST(CcittBits, ReadsPastTheEndAsZerosWithoutTouchingMemory) {
  std::vector<uint8_t> one{0xA5};
  CcittBits b;
  b.init_buffer(one.data(), 1, ccitt_decode_bit_order(1));
  EXPECT_EQ(ccitt_next_window(&b), 0xA500u);
  EXPECT_FALSE(b.at_end());
  for (int i = 0; i < 7; ++i) ccitt_next_window(&b);
  EXPECT_TRUE(b.at_end());
  EXPECT_EQ(ccitt_next_window(&b), 0u);
  EXPECT_EQ(ccitt_read_run(CCITT_WHITE, ccitt_shared_decode_tables(), &b), CCITT_RUN_END);
}

TEST(CcittBits, EolSearchSkipsFillAndGivesUpAfter2000Bits) {
  BitWriter w;
  w.put("101");
  for (int i = 0; i < 30; ++i) w.bit(0);  // fill bits
  w.put("1");
  w.put("0111");  // white 2
  CcittBits b;
  b.init_buffer(w.bytes.data(), w.bytes.size(), nullptr);
  EXPECT_TRUE(ccitt_find_eol(&b));
  EXPECT_EQ(ccitt_read_run(CCITT_WHITE, ccitt_shared_decode_tables(), &b), 2);

  std::vector<uint8_t> ones(400, 0xFF);
  b.init_buffer(ones.data(), ones.size(), nullptr);
  EXPECT_FALSE(ccitt_find_eol(&b));
  EXPECT_EQ(b.position(), 2000);
}

// ---- Tool-made code streams ----------------------------------------------------

struct ToolCase {
  const char *name;
  int width, height;
};
const ToolCase kSizes[] = {{"w1", 1, 9}, {"w37", 37, 30}, {"fax", 1728, 60}, {"wide", 5200, 24}};

// Raw Group 3 from pbmtog3 (plain, bit-reversed, byte-aligned EOLs) through
// the one-dimensional decoder reading the stream.
TEST(CcittDecode, RawGroup3FromTool) {
  if (!save_fixture::have_tool("pbmtog3")) GTEST_SKIP() << "pbmtog3 missing";
  std::string dir = save_fixture::temp_folder("ccitt_g3_raw");
  struct Variant {
    const char *flags;
    int fill_order;
  } variants[] = {{"", 1}, {"-reversebits", 2}, {"-align8", 1}};
  for (const ToolCase &s : kSizes) {
    Bilevel image = test_image(s.width, s.height, unsigned(s.width));
    std::string pbm = dir + "/" + s.name + ".pbm";
    write_pbm(pbm, image);
    for (const Variant &v : variants) {
      std::string g3 = dir + "/" + s.name + ".g3";
      std::string width_flag = s.width == 1728 ? "" : " -nofixedwidth";
      ASSERT_EQ(run(std::string("pbmtog3 ") + v.flags + width_flag + " '" + pbm + "' > '" + g3 + "'"), "");
      TiffPageInfo page = page_of(s.width, s.height, 3);
      page.fill_order = v.fill_order;
      Capture c;
      ASSERT_EQ(decode_stream(ccitt_decode_g3_1d, file_bytes(g3), page, s.height, &c), 0);
      expect_rows(c, image, 0, s.height, 0, std::string(s.name) + " " + v.flags);
      EXPECT_EQ(c.calls, s.height);
      EXPECT_EQ(c.run_rows, 0);
    }
  }
}

// Raw Group 4 from ImageMagick through the T.6 decoder reading the stream.
TEST(CcittDecode, RawGroup4FromTool) {
  if (!save_fixture::have_tool("convert")) GTEST_SKIP() << "convert missing";
  std::string dir = save_fixture::temp_folder("ccitt_g4_raw");
  for (const ToolCase &s : kSizes) {
    Bilevel image = test_image(s.width, s.height, unsigned(s.width) + 5);
    std::string pbm = dir + "/" + s.name + ".pbm", g4 = dir + "/" + s.name + ".g4";
    write_pbm(pbm, image);
    ASSERT_EQ(run("convert '" + pbm + "' 'group4:" + g4 + "'"), "");
    Capture c;
    ASSERT_EQ(decode_stream(ccitt_decode_g4, file_bytes(g4), page_of(s.width, s.height, 4), s.height, &c), 0);
    expect_rows(c, image, 0, s.height, 0, s.name);
    EXPECT_EQ(c.run_rows, s.height);
    EXPECT_FALSE(c.bad_record);
  }
}

// The strips of a little-endian TIFF written by tiffcp.
struct TiffStrips {
  int width = 0, height = 0, rows_per_strip = 0, fill_order = 1, t4_options = 0, compression = 0;
  int photometric = 0;
  std::vector<std::vector<uint8_t>> strips;
};

bool read_tiff_strips(const std::string &path, TiffStrips *out) {
  std::vector<uint8_t> f = file_bytes(path);
  if (f.size() < 8 || f[0] != 'I') return false;
  auto u16 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  size_t ifd = u32(4);
  int n = int(u16(ifd));
  std::vector<uint32_t> offsets, counts;
  auto values = [&](size_t e, std::vector<uint32_t> *v) {
    uint32_t type = u16(e + 2), count = u32(e + 4);
    size_t at = (type == 3 ? count <= 2 : count <= 1) ? e + 8 : u32(e + 8);
    for (uint32_t i = 0; i < count; ++i) v->push_back(type == 3 ? u16(at + 2 * i) : u32(at + 4 * i));
  };
  for (int i = 0; i < n; ++i) {
    size_t e = ifd + 2 + size_t(i) * 12;
    uint32_t tag = u16(e), type = u16(e + 2);
    uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    switch (tag) {
      case 256: out->width = int(value); break;
      case 257: out->height = int(value); break;
      case 259: out->compression = int(value); break;
      case 262: out->photometric = int(value); break;
      case 266: out->fill_order = int(value); break;
      case 278: out->rows_per_strip = int(value); break;
      case 292: out->t4_options = int(value); break;
      case 273: values(e, &offsets); break;
      case 279: values(e, &counts); break;
    }
  }
  if (offsets.size() != counts.size()) return false;
  for (size_t i = 0; i < offsets.size(); ++i)
    out->strips.emplace_back(f.begin() + offsets[i], f.begin() + offsets[i] + counts[i]);
  return true;
}

// TIFF strips of every CCITT kind tiffcp writes, decoded strip by strip
// from buffers, as the TIFF reader hands them over.
TEST(CcittDecode, TiffStripsFromTool) {
  if (!save_fixture::have_tool("tiffcp") || !save_fixture::have_tool("pnmtotiff"))
    GTEST_SKIP() << "libtiff-tools or netpbm missing";
  std::string dir = save_fixture::temp_folder("ccitt_tiff_strips");
  struct Kind {
    const char *options;
    Decoder decode;
    int compression;  // what the TIFF reader passes for a buffered strip
  } kinds[] = {
      {"-c g3", ccitt_decode_g3_1d, 128},        {"-c g3:fill", ccitt_decode_g3_1d, 128},
      {"-c g3:2d", ccitt_decode_g3_2d, 129},     {"-c g3:2d:fill", ccitt_decode_g3_2d, 129},
      {"-c g4", ccitt_decode_g4, 45},            {"-c g4 -f lsb2msb", ccitt_decode_g4, 45},
      {"-c g3:2d -r 7", ccitt_decode_g3_2d, 129}, {"-c g4 -r 16", ccitt_decode_g4, 45},
      {"-c g3 -f lsb2msb -r 5", ccitt_decode_g3_1d, 128},
  };
  for (const ToolCase &s : kSizes) {
    Bilevel image = test_image(s.width, s.height, 77);
    std::string pbm = dir + "/page.pbm", plain = dir + "/page.tif", coded = dir + "/coded.tif";
    write_pbm(pbm, image);
    ASSERT_EQ(run("pnmtotiff -none '" + pbm + "' > '" + plain + "' 2>/dev/null"), "");
    for (const Kind &k : kinds) {
      std::string what = std::string(s.name) + " " + k.options;
      ASSERT_EQ(run(std::string("tiffcp ") + k.options + " '" + plain + "' '" + coded + "'"), "");
      TiffStrips t;
      ASSERT_TRUE(read_tiff_strips(coded, &t)) << what;
      int rps = t.rows_per_strip > 0 && t.rows_per_strip < s.height ? t.rows_per_strip : s.height;
      Capture c;
      for (size_t i = 0; i < t.strips.size(); ++i) {
        TiffPageInfo page = page_of(s.width, s.height, k.compression);
        page.fill_order = t.fill_order;
        page.photometric = t.photometric ^ 1;  // as the TIFF reader hands CCITT pages over
        int first = int(i) * rps;
        int rows = std::min(rps, s.height - first);
        ASSERT_EQ(decode_buffer(k.decode, t.strips[i], page, rows, &c, first), 0) << what;
      }
      expect_rows(c, image, 0, s.height, 0, what);
      EXPECT_EQ(c.calls, s.height) << what << ": every row once";
      EXPECT_FALSE(c.bad_record) << what;
    }
  }
}

// A page larger than the read window decodes across refills, in every
// decoder that reads the stream.
TEST(CcittDecode, StreamLongerThanTheWindow) {
  if (!save_fixture::have_tool("pbmtog3") || !save_fixture::have_tool("convert"))
    GTEST_SKIP() << "pbmtog3 or convert missing";
  std::string dir = save_fixture::temp_folder("ccitt_window");
  Bilevel image = test_image(2480, 700, 3);
  std::string pbm = dir + "/p.pbm";
  write_pbm(pbm, image);
  ASSERT_EQ(run("pbmtog3 -nofixedwidth '" + pbm + "' > '" + dir + "/p.g3'"), "");
  ASSERT_EQ(run("convert '" + pbm + "' 'group4:" + dir + "/p.g4'"), "");
  std::vector<uint8_t> g3 = file_bytes(dir + "/p.g3"), g4 = file_bytes(dir + "/p.g4");
  ASSERT_GT(g3.size(), size_t(2 * IO_BLOCK_SIZE));
  ASSERT_GT(g4.size(), size_t(IO_BLOCK_SIZE));
  Capture c3, c4;
  ASSERT_EQ(decode_stream(ccitt_decode_g3_1d, g3, page_of(2480, 700, 3), 700, &c3), 0);
  expect_rows(c3, image, 0, 700, 0, "g3");
  ASSERT_EQ(decode_stream(ccitt_decode_g4, g4, page_of(2480, 700, 4), 700, &c4), 0);
  expect_rows(c4, image, 0, 700, 0, "g4");
}

// ---- Hand-made streams -------------------------------------------------------------

// Two rows: runs 3 white, 2 black, 3 white; then 8 black.
std::vector<uint8_t> two_rows_g3(int eols_after) {
  BitWriter w;
  w.eol();
  w.run(0, 3), w.run(1, 2), w.run(0, 3);
  w.eol();
  w.run(0, 0), w.run(1, 8);
  for (int i = 0; i < eols_after; ++i) w.eol();
  return w.bytes;
}

Bilevel two_rows_image() {
  Bilevel b = white_image(8, 2);
  b.set_black(3, 0), b.set_black(4, 0);
  for (int x = 0; x < 8; ++x) b.set_black(x, 1);
  return b;
}

TEST(CcittDecode, LowResolutionPageDeliversEveryRowTwice) {
  TiffPageInfo page = page_of(8, 2, 3);
  page.x_resolution = 204;
  page.y_resolution = 98;
  Capture c;
  ASSERT_EQ(decode_stream(ccitt_decode_g3_1d, two_rows_g3(1), page, 2, &c), 0);
  Bilevel img = two_rows_image();
  EXPECT_EQ(c.calls, 4);
  for (int r = 0; r < 4; ++r) expect_rows(c, img, r, 1, r / 2, "doubled row");

  // Zero resolutions are taken as 200 dpi and written back: no doubling.
  TiffPageInfo plain = page_of(8, 2, 3);
  Capture once;
  ASSERT_EQ(decode_stream(ccitt_decode_g3_1d, two_rows_g3(1), plain, 2, &once), 0);
  EXPECT_EQ(once.calls, 2);
}

// Six EOLs (the RTC) end the page at the third; the missing rows are white
// and nothing after the RTC is read as rows.
TEST(CcittDecode, ReturnToControlEndsTheGroup3Page) {
  std::vector<uint8_t> data = two_rows_g3(6);
  BitWriter tail;
  tail.run(0, 0), tail.run(1, 8);  // a further black row that must not appear
  data.insert(data.end(), tail.bytes.begin(), tail.bytes.end());
  Capture c;
  ASSERT_EQ(decode_stream(ccitt_decode_g3_1d, data, page_of(8, 6, 3), 6, &c), 0);
  expect_rows(c, two_rows_image(), 0, 2, 0, "coded rows");
  EXPECT_EQ(c.calls, 6);
  for (int r = 2; r < 6; ++r) EXPECT_TRUE(row_is_white(c, r, 8)) << r;
}

// Photometric 0 inverts the rows of all three decoders.
TEST(CcittDecode, PhotometricZeroInverts) {
  Bilevel img = two_rows_image();
  Bilevel inverted = img;
  for (auto &row : inverted.rows)
    for (auto &byte : row) byte = uint8_t(~byte);
  // G4 of the same two rows: H(3w,2b) V0..., written by hand.
  BitWriter g4;
  g4.put("001"), g4.run(0, 3), g4.run(1, 2);  // horizontal: 3 white, 2 black
  g4.put("1");                                  // V0 at b1 = 8: the row ends
  g4.put("001"), g4.run(0, 0), g4.run(1, 8);   // row 2: horizontal 0 white, 8 black
  g4.eol(), g4.eol();
  BitWriter g32d;
  g32d.eol(), g32d.put("1"), code_1d_row(g32d, img, 0);
  g32d.eol(), g32d.put("1"), code_1d_row(g32d, img, 1);
  struct Case {
    const char *name;
    Decoder decode;
    std::vector<uint8_t> data;
    int compression;
  } cases[] = {{"g3", ccitt_decode_g3_1d, two_rows_g3(1), 3},
               {"g4", ccitt_decode_g4, g4.bytes, 4},
               {"g3 2d", ccitt_decode_g3_2d, g32d.bytes, TIFF_COMPRESSION_T4_2D}};
  for (const Case &k : cases) {
    for (int photometric : {1, 0}) {
      TiffPageInfo page = page_of(8, 2, k.compression);
      page.photometric = photometric;
      Capture c;
      ASSERT_EQ(decode_stream(k.decode, k.data, page, 2, &c), 0) << k.name;
      expect_rows(c, photometric ? img : inverted, 0, 2, 0, k.name);
      EXPECT_FALSE(c.bad_record) << k.name;
    }
  }
}

TEST(CcittDecode, Group3TwoDimensionalWithoutEolIsRefused) {
  std::vector<uint8_t> ones(300, 0xB6);  // 2400 bits, no EOL
  Capture c;
  EXPECT_EQ(decode_stream(ccitt_decode_g3_2d, ones, page_of(64, 4, TIFF_COMPRESSION_T4_2D), 4, &c),
            IMG_ERR_BAD_DATA);
  EXPECT_EQ(decode_buffer(ccitt_decode_g3_2d, ones, page_of(64, 4, 129), 4, &c), IMG_ERR_BAD_DATA);
  EXPECT_EQ(decode_buffer(ccitt_decode_g3_2d, {}, page_of(64, 4, 129), 4, &c), IMG_ERR_BAD_DATA);
  EXPECT_EQ(c.calls, 0);
}

// A damaged row stops at the bad bits and ends white; the decoder picks up
// again at the next EOL instead of eating the following rows.
TEST(CcittDecode, DamagedRowEndsWhiteAndTheNextRowsSurvive) {
  Bilevel img = test_image(64, 6, 9);
  BitWriter w;
  for (int y = 0; y < 6; ++y) {
    w.eol();
    if (y == 2) {
      w.run(0, 5);
      w.run(1, 4);
      w.put("0000000011");  // no code
      w.put("0111");
    } else {
      code_1d_row(w, img, y);
    }
  }
  Capture c;
  ASSERT_EQ(decode_stream(ccitt_decode_g3_1d, w.bytes, page_of(64, 6, 3), 6, &c), 0);
  expect_rows(c, img, 0, 2, 0, "before");
  expect_rows(c, img, 3, 3, 3, "after");
  Bilevel damaged = white_image(64, 1);
  for (int x = 5; x < 9; ++x) damaged.set_black(x, 0);
  expect_rows(c, damaged, 2, 1, 0, "damaged row");

  // The same in a two-dimensional stream.
  BitWriter t;
  for (int y = 0; y < 6; ++y) {
    t.eol(), t.put("1");
    if (y == 2) {
      t.run(0, 5), t.run(1, 4), t.put("0000000011");
    } else {
      code_1d_row(t, img, y);
    }
  }
  Capture d;
  ASSERT_EQ(decode_stream(ccitt_decode_g3_2d, t.bytes, page_of(64, 6, TIFF_COMPRESSION_T4_2D), 6, &d), 0);
  expect_rows(d, img, 0, 2, 0, "2d before");
  expect_rows(d, damaged, 2, 1, 0, "2d damaged");
  expect_rows(d, img, 3, 3, 3, "2d after");
}

// Vertical modes that point outside the row are kept inside it, and a G4
// row whose runs are garbage ends the data: the rest of the call is white.
TEST(CcittDecode, Group4ModesStayInsideTheRow) {
  BitWriter w;
  w.put("001"), w.run(0, 1), w.run(1, 1), w.put("1");  // row 0: black at 1
  w.put("0000010");                 // VL3 at b1 = 1: before the row, kept at 0
  w.put("0000010");                 // VL3 at b1 = 2: below a0, kept there (the run vanishes)
  w.put("1"), w.put("1"), w.put("1");  // V0 at 1, 2 and the width: row 1 = row 0
  w.put("0000011");                 // VR3 at b1 = 1: 4
  w.put("0000011");                 // VR3 at b1 = width: past it, the row ends black
  w.put("001"), w.run(0, 3000), w.run(1, 3000);  // runs past the width: white row
  w.put("001"), w.put("0000000011");             // no code: the data ends here
  w.put("1111111111111111");
  Capture c;
  ASSERT_EQ(decode_stream(ccitt_decode_g4, w.bytes, page_of(16, 6, 4), 6, &c), 0);
  EXPECT_FALSE(c.bad_record);
  EXPECT_EQ(c.calls, 6);
  Bilevel want = white_image(16, 6);
  want.set_black(1, 0), want.set_black(1, 1);
  for (int x = 4; x < 16; ++x) want.set_black(x, 2);
  expect_rows(c, want, 0, 6, 0, "g4");
}

// Rows read only by bending the code are reported irregular, so that no
// one copies such code on as if a strict decoder read it the same way;
// canonical code of the same rows is regular. Width 16, one row each; the
// reference row is white (b1 = b2 = 16).
TEST(CcittDecode, Group4ReportsIrregularRows) {
  struct Case {
    const char *what;
    const char *code;
    bool irregular;
  };
  const Case cases[] = {
      {"white row, V0", "1", false},
      {"black 4 to 8: horizontal, then V0 at the width", "001" "1011" "011" "1", false},
      {"horizontal reaching the width with an empty black run", "001" "101010" "0000110111", false},
      {"VR3 past the width", "0000011", true},
      {"VL3 before a0", "001" "110100" "010" "0000010", true},
      {"horizontal runs past the width", "001" "001000" "000101", true},
      {"extension prefix read as V0", "0000001111" "1", true},
      {"pass with b2 at the width", "0001", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w;
    w.put(c.code);
    w.put("1111111111111111");
    TiffPageInfo page = page_of(16, 1, 45);
    page.strip_byte_counts = uint32_t(w.bytes.size());
    Capture cap;
    cap.width = 16;
    int decoded = 0;
    bool irregular = !c.irregular;
    ASSERT_EQ(ccitt_run_g4(w.bytes.data(), 1, 0, &page, nullptr, Capture::sink, &cap, &decoded,
                           nullptr, &irregular),
              0);
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(irregular, c.irregular);
  }
}

// The G4 decoder's rows: one delivery per row of the call, never beyond
// it; rows after EOFB are empty run rows; no record is ever as long as a
// packed row (width 128: 16 bytes, the length of the empty record).
TEST(CcittDecode, Group4ShortStripRowsComeOnceAndNeverLookPacked) {
  const int width = 128;
  Bilevel img = test_image(width, 4, 11);
  BitWriter w;
  for (int y = 0; y < 2; ++y) code_2d_row_horizontal(w, img, y);
  w.eol(), w.eol();
  Capture c;
  ASSERT_EQ(decode_buffer(ccitt_decode_g4, w.bytes, page_of(width, 40, 45), 8, &c, 8), 0);
  EXPECT_EQ(c.calls, 8);
  EXPECT_EQ(c.deliveries.begin()->first, 8);
  EXPECT_EQ(c.deliveries.rbegin()->first, 15);
  expect_rows(c, img, 8, 2, 0, "coded rows");
  for (int r = 10; r < 16; ++r) EXPECT_TRUE(row_is_white(c, r, width)) << r;
  EXPECT_FALSE(c.bad_record);
  EXPECT_EQ(c.run_rows, 8) << "a run row was taken for a packed row";
}

// The three framings of two-dimensional Group 3: tagged rows from the
// stream (45) or a buffer (129), and (any other value) tags on rows 0 and 1
// only, row 0 one-dimensional and all later rows two-dimensional. An RTC
// ends the page; rows after it are not delivered.
TEST(CcittDecode, Group3TwoDimensionalFramings) {
  Bilevel img = test_image(90, 9, 13);
  BitWriter tagged, first_two;
  for (int y = 0; y < img.height; ++y) {
    tagged.eol();
    tagged.put(y % 3 == 0 ? "1" : "0");
    if (y % 3 == 0)
      code_1d_row(tagged, img, y);
    else
      code_2d_row_horizontal(tagged, img, y);
    if (y < 2) first_two.eol(), first_two.put(y == 0 ? "1" : "0");
    if (y == 0)
      code_1d_row(first_two, img, y);
    else
      code_2d_row_horizontal(first_two, img, y);
  }
  for (int i = 0; i < 6; ++i) tagged.eol(), tagged.put("1");  // RTC
  tagged.run(0, 90);                                          // not a row
  const int rows = img.height + 3;
  Capture stream, buffered, other;
  ASSERT_EQ(decode_stream(ccitt_decode_g3_2d, tagged.bytes, page_of(90, rows, TIFF_COMPRESSION_T4_2D), rows, &stream), 0);
  ASSERT_EQ(decode_buffer(ccitt_decode_g3_2d, tagged.bytes, page_of(90, rows, 129), rows, &buffered), 0);
  ASSERT_EQ(decode_buffer(ccitt_decode_g3_2d, first_two.bytes, page_of(90, img.height, 130), img.height, &other), 0);
  for (const Capture *c : {&stream, &buffered, &other}) {
    expect_rows(*c, img, 0, img.height, 0, "g3 2d");
    EXPECT_EQ(c->calls, img.height);
  }
}

// A negative sink answer stops each decoder with that value.
TEST(CcittDecode, SinkAnswerStops) {
  Decoder decoders[] = {ccitt_decode_g3_1d, ccitt_decode_g4, ccitt_decode_g3_2d};
  for (Decoder d : decoders) {
    Capture c;
    c.stop_after = 1;
    bool two_d = d == ccitt_decode_g3_2d;
    int compression = d == ccitt_decode_g4 ? 4 : two_d ? TIFF_COMPRESSION_T4_2D : 3;
    BitWriter w;
    for (int i = 0; i < 3; ++i) {
      w.eol();
      if (two_d) w.put("1");
      w.run(0, 8);
    }
    std::vector<uint8_t> data = d == ccitt_decode_g4 ? std::vector<uint8_t>{0xFF, 0xFF} : w.bytes;
    TiffPageInfo page = page_of(8, 3, compression);
    EXPECT_EQ(decode_stream(d, data, page, 3, &c), -18);
    EXPECT_EQ(c.calls, 1);
  }
}

TEST(CcittDecode, BadPagesAreRefused) {
  Capture c;
  std::vector<uint8_t> data(8, 0);
  EXPECT_EQ(decode_buffer(ccitt_decode_g4, data, page_of(0, 4, 45), 4, &c), IMG_ERR_BAD_DATA);
  EXPECT_EQ(ccitt_decode_g4(nullptr, 4, 0, nullptr, nullptr, Capture::sink, &c), IMG_ERR_BAD_DATA);
  TiffPageInfo page = page_of(8, 4, 4);
  EXPECT_EQ(ccitt_decode_g4(nullptr, 4, 0, &page, nullptr, Capture::sink, &c), IMG_ERR_BAD_DATA);
  EXPECT_EQ(c.calls, 0);
}

}  // namespace
