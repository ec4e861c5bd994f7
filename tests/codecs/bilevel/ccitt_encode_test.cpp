// The CCITT encoders: raw Group 3 and Group 4 output read back by fax2tiff
// and tifftopnm at fax, wide and adversarial widths, our own decoders on
// every kind, the exact code of the edge cases, and the containers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/bilevel/ccitt_decode.h"
#include "codecs/bilevel/ccitt_encode.h"
#include "core/memory.h"
#include "core/stream.h"
#include "tests/codecs/bilevel/ccitt_test_util.h"
#include "tests/core/save_fixture.h"

namespace {

using namespace ccitt_test;

// A row source over a Bilevel image: packed rows, or run rows when asked.
struct Source {
  SaveFrame frame{};  // first, so the frame pointer is the source
  const Bilevel *image = nullptr;
  bool as_runs = false;
  int fail_at = -1;
  static int get(SaveFrame *frame, uint8_t *buffer, int row, int length) {
    auto *s = reinterpret_cast<Source *>(frame);
    if (row == s->fail_at) return -18;
    if (row < 0 || row >= s->image->height) return IMG_ERR_BAD_DATA;
    const std::vector<uint8_t> &r = s->image->rows[size_t(row)];
    if (!s->as_runs) {
      std::memcpy(buffer, r.data(), std::min<size_t>(size_t(length), r.size()));
      return 0;
    }
    return bits_to_runs(r.data(), reinterpret_cast<int32_t *>(buffer), s->image->width);
  }
};

BitmapHeaderBlock header_of(const Bilevel &b, bool runs) {
  BitmapHeaderBlock h{};
  h.size = 40;
  h.width = b.width;
  h.height = b.height;
  h.planes = 1;
  h.bits = 1;
  h.compression = runs ? IMG_COMPRESSION_RUNS : 0;
  return h;
}

typedef int (*Encoder)(StreamRecord *, const BitmapHeaderBlock *, RowSource, SaveFrame *, int, int);

// Encodes into a growable memory stream; the bytes written.
int encode(Encoder enc, const Bilevel &img, int reverse, int kind, std::vector<uint8_t> *out,
           bool runs = false) {
  StreamRecord *s = stream_open_growable(1024, 65536);
  Source src;
  src.image = &img;
  src.as_runs = runs;
  BitmapHeaderBlock h = header_of(img, runs);
  int rc = enc(s, &h, Source::get, &src.frame, reverse, kind);
  out->assign(s->block, s->block + s->high_water);
  stream_open(s, 0, 0);
  return rc;
}

// An image whose first row is a 1-pixel checker (the longest code of a
// first row), then random pixels, the inverted checker and text.
Bilevel adversarial(int width) {
  Bilevel b = white_image(width, 6);
  std::mt19937 rng(5);
  for (int x = 0; x < width; ++x) {
    if (x & 1) b.set_black(x, 0);
    if (rng() & 1) b.set_black(x, 1);
    if (!(x & 1)) b.set_black(x, 2);
  }
  Bilevel text = test_image(width, 3, 8);
  for (int y = 0; y < 3; ++y) b.rows[size_t(3 + y)] = text.rows[size_t(y)];
  return b;
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Raw G4 (most significant bit first) and G3 (EOL-aligned, least
// significant bit first) read back by fax2tiff and tifftopnm.
TEST(CcittEncode, RawOutputReadsBackThroughTheTools) {
  if (!save_fixture::have_tool("fax2tiff") || !save_fixture::have_tool("tifftopnm"))
    GTEST_SKIP() << "libtiff-tools or netpbm missing";
  std::string dir = save_fixture::temp_folder("ccitt_encode_tools");
  struct Kind {
    const char *name;
    Encoder enc;
    int reverse, kind;
    const char *options;
  } kinds[] = {{"g4", ccitt_encode_g4, 0, CCITT_OUTPUT_G4, "-4 -M"},
               {"g3", ccitt_encode_g3, 1, CCITT_OUTPUT_G3, "-1 -A -L"}};
  // fax2tiff writes Group 4 (-8): its default Group 3 output loses rows at
  // widths that are multiples of 32, for ImageMagick's raw Group 4 as much
  // as for ours.
  for (int width : {1, 1728, 10000, 70000}) {
    Bilevel img = width >= 10000 ? adversarial(width) : test_image(width, 40, unsigned(width));
    // At widths that are multiples of 32 (1728) fax2tiff overflows its run
    // buffer on a row that changes colour at every pixel from a black pixel
    // 0, whoever coded the row (pbmtog3's code of it too).
    if (width % 32 == 0)
      for (auto &row : img.rows) row[0] |= 0x80;
    for (const Kind &k : kinds) {
      std::string what = std::string(k.name) + " width " + std::to_string(width);
      std::vector<uint8_t> raw;
      ASSERT_EQ(encode(k.enc, img, k.reverse, k.kind, &raw), 0) << what;
      std::string raw_path = dir + "/out.raw", tif = dir + "/out.tif", pbm = dir + "/out.pbm";
      write_bytes(raw_path, raw);
      // fax2tiff can repeat a complaint without end: its messages are cut.
      std::string cmd = std::string("timeout 120 fax2tiff -8 ") + k.options + " -X " +
                        std::to_string(width) + " -o '" + tif + "' '" + raw_path + "' 2>&1 | head -c 4096 > '" +
                        dir + "/err' && tifftopnm -respectfillorder '" + tif + "' > '" + pbm + "' 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << what;
      EXPECT_EQ(save_fixture::read_file(dir + "/err"), "") << what << ": fax2tiff complained";
      Bilevel back;
      ASSERT_TRUE(read_pbm(pbm, &back)) << what;
      ASSERT_EQ(back.width, img.width) << what;
      // fax2tiff reads the end of the data (EOFB, or the second EOL after
      // the last row) as one more, white row; it does the same with
      // ImageMagick's Group 4 and with each EOL of pbmtog3's RTC.
      ASSERT_GE(back.height, img.height) << what;
      ASSERT_LE(back.height, img.height + 1) << what;
      for (int y = img.height; y < back.height; ++y)
        EXPECT_EQ(back.rows[size_t(y)], white_image(width, 1).rows[0]) << what;
      for (int y = 0; y < img.height; ++y)
        ASSERT_EQ(back.rows[size_t(y)], img.rows[size_t(y)]) << what << " row " << y;
    }
  }
}

// Every kind of bare data decodes back with our decoders, from packed rows
// and from run rows alike.
TEST(CcittEncode, OwnDecodersReadEveryKind) {
  Bilevel img = test_image(300, 29, 4);
  struct Case {
    const char *name;
    Encoder enc;
    int kind, reverse;
    int (*decode)(uint8_t *, int, int, TiffPageInfo *, StreamRecord *, LineSink, void *);
    int compression, fill_order;
  } cases[] = {
      {"MH", ccitt_encode_g3, CCITT_OUTPUT_MH, 0, ccitt_decode_g3_1d, 2, 1},
      {"MH ignores reverse", ccitt_encode_g3, CCITT_OUTPUT_MH, 1, ccitt_decode_g3_1d, 2, 1},
      {"G3", ccitt_encode_g3, CCITT_OUTPUT_G3, 0, ccitt_decode_g3_1d, 3, 1},
      {"G3 reversed", ccitt_encode_g3, CCITT_OUTPUT_G3, 1, ccitt_decode_g3_1d, 3, 2},
      {"G4", ccitt_encode_g4, CCITT_OUTPUT_G4, 0, ccitt_decode_g4, 4, 1},
      {"G4 reversed", ccitt_encode_g4, CCITT_OUTPUT_G4, 1, ccitt_decode_g4, 4, 2},
  };
  for (const Case &k : cases) {
    for (bool runs : {false, true}) {
      std::string what = std::string(k.name) + (runs ? " from run rows" : "");
      std::vector<uint8_t> data;
      ASSERT_EQ(encode(k.enc, img, k.reverse, k.kind, &data, runs), 0) << what;
      TiffPageInfo page{};
      page.width = uint32_t(img.width);
      page.height = uint32_t(img.height);
      page.compression = k.compression;
      page.photometric = 1;
      page.fill_order = k.fill_order;
      void *block = mem_alloc(data.size());
      std::memcpy(block, data.data(), data.size());
      StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
      std::vector<uint8_t> window(IO_BLOCK_SIZE);
      Capture c;
      c.width = img.width;
      EXPECT_EQ(k.decode(window.data(), img.height, 0, &page, s, Capture::sink, &c), 0) << what;
      stream_open(s, 0, 0);
      mem_free(block);
      expect_rows(c, img, 0, img.height, 0, what);
    }
  }
}

// The code of the edge cases, bit for bit.
TEST(CcittEncode, ExactCodes) {
  auto bits_of = [](const std::vector<uint8_t> &bytes) {
    std::string s;
    for (uint8_t b : bytes)
      for (int i = 7; i >= 0; --i) s += char('0' + ((b >> i) & 1));
    return s;
  };
  // 3000 white: make-up 2560, make-up 384, terminating 56; the row is padded
  // to a byte.
  std::vector<uint8_t> out;
  ASSERT_EQ(encode(ccitt_encode_g3, white_image(3000, 1), 0, CCITT_OUTPUT_MH, &out), 0);
  EXPECT_EQ(bits_of(out), std::string("000000011111") + "00110111" + "01011001" + "0000");
  // A row that starts black begins with white 0.
  Bilevel black = white_image(8, 1);
  for (int x = 0; x < 8; ++x) black.set_black(x, 0);
  ASSERT_EQ(encode(ccitt_encode_g3, black, 0, CCITT_OUTPUT_MH, &out), 0);
  EXPECT_EQ(bits_of(out), std::string("00110101") + "000101" + "00");
  // Kind 3, one row: fill and EOL, the row, EOL, EOL, each EOL ending a word.
  ASSERT_EQ(encode(ccitt_encode_g3, black, 0, CCITT_OUTPUT_G3, &out), 0);
  EXPECT_EQ(bits_of(out), std::string("0000000000000001") + "00110101" + "000101" + "00" +
                              "0000000000000001" + "0000000000000001");
  // Group 4 of that row against the white row: H(0 white, 8 black), then
  // EOFB and padding to a byte.
  ASSERT_EQ(encode(ccitt_encode_g4, black, 0, CCITT_OUTPUT_G4, &out), 0);
  EXPECT_EQ(bits_of(out), std::string("001") + "00110101" + "000101" + "000000000001" +
                              "000000000001" + "0000000");
}

TEST(CcittEncode, ReversedBitsAreTheMirrorOfEachByte) {
  Bilevel img = test_image(500, 20, 6);
  std::vector<uint8_t> plain, reversed;
  ASSERT_EQ(encode(ccitt_encode_g4, img, 0, CCITT_OUTPUT_G4, &plain), 0);
  ASSERT_EQ(encode(ccitt_encode_g4, img, 1, CCITT_OUTPUT_G4, &reversed), 0);
  ASSERT_EQ(plain.size(), reversed.size());
  const uint8_t *mirror = ccitt_bit_order_table(1);
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(reversed[i], mirror[plain[i]]) << i;
}

// IOCA pieces: FE 92 and a 16-bit length that never wraps, even for a row
// whose code alone is longer than 64 KB; the pieces add up to the T.6
// stream of kind 4.
TEST(CcittEncode, IocaPiecesCarryTheirLengths) {
  Bilevel img = adversarial(150000);
  std::vector<uint8_t> ioca, bare;
  ASSERT_EQ(encode(ccitt_encode_g4, img, 0, CCITT_OUTPUT_IOCA, &ioca), 0);
  ASSERT_EQ(encode(ccitt_encode_g4, img, 0, CCITT_OUTPUT_G4, &bare), 0);
  std::vector<uint8_t> joined;
  size_t at = 0;
  int pieces = 0;
  while (at < ioca.size()) {
    ASSERT_LE(at + 4, ioca.size());
    ASSERT_EQ(ioca[at], 0xFE);
    ASSERT_EQ(ioca[at + 1], 0x92);
    size_t length = size_t(ioca[at + 2]) << 8 | ioca[at + 3];
    ASSERT_LE(length, CCITT_MAX_PIECE_BYTES);
    ASSERT_LE(at + 4 + length, ioca.size());
    joined.insert(joined.end(), ioca.begin() + long(at + 4), ioca.begin() + long(at + 4 + length));
    at += 4 + length;
    ++pieces;
  }
  EXPECT_GT(pieces, 3);
  // The same code, but kind 4 may end in one byte where a piece keeps the
  // whole last word.
  ASSERT_GE(joined.size(), bare.size());
  EXPECT_TRUE(std::equal(bare.begin(), bare.end(), joined.begin()));
  EXPECT_LE(joined.size() - bare.size(), 1u);
}

TEST(CcittEncode, ErrorsPassThrough) {
  Bilevel img = test_image(64, 10, 2);
  BitmapHeaderBlock h = header_of(img, false);
  for (Encoder enc : {Encoder(ccitt_encode_g3), Encoder(ccitt_encode_g4)}) {
    int kind = enc == Encoder(ccitt_encode_g3) ? CCITT_OUTPUT_G3 : CCITT_OUTPUT_G4;
    // The row source's answer.
    StreamRecord *s = stream_open_growable(1024, 4096);
    Source src;
    src.image = &img;
    src.fail_at = 4;
    EXPECT_EQ(enc(s, &h, Source::get, &src.frame, 0, kind), -18);
    stream_open(s, 0, 0);
    // A stream that cannot take the output: a short write.
    s = stream_open_growable(8, 0);
    src.fail_at = -1;
    EXPECT_EQ(enc(s, &h, Source::get, &src.frame, 0, kind), IMG_ERR_WRITE);
    stream_open(s, 0, 0);
    // A kind the encoder does not write.
    s = stream_open_growable(64, 64);
    EXPECT_EQ(enc(s, &h, Source::get, &src.frame, 0, 7), IMG_ERR_BAD_DATA);
    stream_open(s, 0, 0);
  }
}

TEST(CcittEncode, RowToChangesFindsEveryEdge) {
  Bilevel b = white_image(70, 1);
  for (int x : {0, 1, 2, 8, 9, 10, 11, 12, 13, 14, 15, 63, 64, 69}) b.set_black(x, 0);
  std::vector<int32_t> list(70 + 8);
  int32_t bytes = row_to_changes(b.rows[0].data(), list.data(), 70);
  std::vector<int32_t> want = {0, 0, 3, 8, 16, 63, 65, 69, 70, 70, 70, 72, 72, 72};
  ASSERT_EQ(bytes, int32_t(want.size() * 4));
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + long(want.size())), want);
}

}  // namespace
