// The BMP reader: fixtures made by independent tools against the pixels
// ImageMagick reads from them, and hand-built files for the edge cases.
#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/tone/bmp.h"
#include "codecs/tone/tone_probes.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "tests/codecs/tone/reader_capture.h"
#include "tests/core/decode_pixels.h"

#pragma weak jpeg_read
#pragma weak png_read

namespace {

const std::string kData = std::string(KORV_TEST_DATA) + "/bmp/";

// ---- Building bitmaps ------------------------------------------------------

struct BmpSpec {
  bool file_header = true;
  int32_t width = 4, height = 2;
  int bits = 8;
  uint32_t compression = 0;
  int32_t x_res = 0, y_res = 0;
  // Only this field of the file changes with header_size; build still writes 40 bytes of fields. A
  // value above 40 therefore needs after_header to supply the difference, such as 68 bytes for
  // 108.
  uint32_t header_size = 40;
  std::vector<uint8_t> after_header;  // masks or the rest of a longer header
  std::vector<uint8_t> palette;
  std::vector<uint8_t> pixels;
};

// Lays the parts out in file order: the optional 14-byte file header, 40 bytes of fields,
// after_header, palette, pixels. Nothing is checked against anything else, so a test can declare a
// size that its pixel bytes don't fill. An 8-bit file with 256 palette entries has its pixels at
// 14 + 40 + 1024 = 1078.
std::vector<uint8_t> build(const BmpSpec &s) {
  std::vector<uint8_t> b;
  // Counts the bytes really written, not header_size, so the pixel offset stays right even when a
  // test puts a false size in the header.
  uint32_t head = (s.file_header ? 14 : 0) + 40 + uint32_t(s.after_header.size());
  uint32_t data = head + uint32_t(s.palette.size());
  if (s.file_header) {
    b.push_back('B');
    b.push_back('M');
    put32(b, data + uint32_t(s.pixels.size()));
    put32(b, 0);
    put32(b, data);
  }
  put32(b, s.header_size);
  put32(b, uint32_t(s.width));
  // The cast keeps the bit pattern of a negative height: -3 goes out as 0xFFFFFFFD, which the
  // reader has to take as signed.
  put32(b, uint32_t(s.height));
  put16(b, 1);
  put16(b, uint32_t(s.bits));
  put32(b, s.compression);
  put32(b, uint32_t(s.pixels.size()));
  put32(b, uint32_t(s.x_res));
  put32(b, uint32_t(s.y_res));
  put32(b, uint32_t(s.palette.size() / 4));
  put32(b, 0);
  b.insert(b.end(), s.after_header.begin(), s.after_header.end());
  b.insert(b.end(), s.palette.begin(), s.palette.end());
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  return b;
}

// Spreads the greys evenly from 0 to 255 in four-byte entries: 16 entries step by 17, 256 entries
// step by 1. It needs at least two entries, because the divisor is entries - 1.
std::vector<uint8_t> grey_palette(int entries) {
  std::vector<uint8_t> p;
  for (int i = 0; i < entries; ++i) {
    uint8_t v = uint8_t(i * 255 / (entries - 1));
    p.insert(p.end(), {v, v, v, 0});
  }
  return p;
}

// Each byte is widened before its shift, since a byte of 0x80 or more moved up by 24 would not fit
// a signed int. The caller makes sure that four bytes exist from `at` on.
uint32_t le32_at(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// A bilevel bitmap 16 pixels wide held as the core's run rows.
BmpSpec run_rows_spec(int32_t height) {
  // Leaves the pixels to the caller, who appends one record per row. The palette is black first,
  // so the turning round that a white-first bilevel palette causes does not come into play.
  BmpSpec s;
  s.bits = 1;
  s.width = 16;
  s.height = height;
  s.compression = 99;
  s.palette = {0, 0, 0, 0, 255, 255, 255, 0};
  return s;
}

// A block of the library's own, so that its length is known.
struct OwnBlock {
  void *block;
  // Empty input still gets a one-byte block, and the copy is skipped because data() of an empty
  // vector may be null. The destructor frees the block, so an OwnBlock must not be copied.
  explicit OwnBlock(const std::vector<uint8_t> &bytes) : block(mem_alloc(bytes.empty() ? 1 : bytes.size())) {
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  }
  ~OwnBlock() { mem_free(block); }
};

// Everything a reader hands to the sinks.
// The BMP reader's header sink answers 1 here unless a test says otherwise.
struct Capture : reader_capture::Capture {
  // Runs before the test body, so a test that assigns header_answer afterwards gets its own
  // answer.
  Capture() { header_answer = 1; }
};

int read_bytes(const std::vector<uint8_t> &bytes, Capture *c) {
  return reader_capture::read_with(bmp_read, bytes, c);
}

// The result points into `buffer`, so the buffer must outlive it, and the next call with the same
// buffer overwrites what an earlier probe sees. Input longer than the probe buffer is cut. Short
// input is followed by 0x20 up to byte 256 and zeros after that, while the length stays the true
// one: {'B'} gives length 1 and 0x20 in bytes 1 to 255.
ProbeInput probe_of(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *buffer) {
  buffer->assign(PROBE_BUFFER_SIZE, 0);
  size_t n = std::min(bytes.size(), PROBE_BUFFER_SIZE);
  if (n) std::memcpy(buffer->data(), bytes.data(), n);
  for (size_t i = n; i < 256; ++i) (*buffer)[i] = 0x20;
  return ProbeInput{buffer->data(), n, nullptr};
}

// ---- Fixtures against ImageMagick ------------------------------------------

struct Fixture {
  const char *name;
  // In the order red, green, blue. A five-bit channel is compared under 0xF8 and a six-bit green
  // under 0xFC, so a full channel that one side widens to 255 and the other to 248 still counts as
  // equal.
  uint8_t mask[3];  // channels compared under a mask: 16-bit sources lose low bits
};

// Each name stands for a pair of files, name.bmp and name.ppm. The cut-data test walks the same
// table, so a new entry is also tried at every shorter length there.
const Fixture kFixtures[] = {
    {"im_1", {255, 255, 255}},      {"nb_1", {255, 255, 255}},
    {"nb_4", {255, 255, 255}},      {"nb_os2_4", {255, 255, 255}},
    {"im_v5_4", {255, 255, 255}},   {"hand_rle4", {255, 255, 255}},
    {"im_8", {255, 255, 255}},      {"nb_8", {255, 255, 255}},
    {"im_rle8", {255, 255, 255}},   {"im_v5_8", {255, 255, 255}},
    {"v4_8", {255, 255, 255}},      {"im_555", {0xF8, 0xF8, 0xF8}},
    {"im_565", {0xF8, 0xFC, 0xF8}}, {"v4_565", {0xF8, 0xFC, 0xF8}},
    {"im_24", {255, 255, 255}},     {"nb_24", {255, 255, 255}},
    {"im_os2_24", {255, 255, 255}}, {"nb_os2_24", {255, 255, 255}},
    {"hand_topdown_24", {255, 255, 255}}, {"im_32", {255, 255, 255}},
    {"im_v5_32", {255, 255, 255}},
};

TEST(BmpFixtures, FileHandleAndMemoryDecodeLikeImageMagick) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    std::string bmp = kData + f.name + ".bmp";
    RgbImage want;
    ASSERT_TRUE(read_ppm(kData + f.name + ".ppm", &want));

    // The same picture goes in by path, by descriptor and by memory block, and each result is
    // compared with the same reference, so a fault in one way in shows up by itself.
    int from_file = IMG_decompress_bitmap(bmp.c_str());
    ASSERT_GE(from_file, 0);
    EXPECT_EQ(first_difference(slot_rgb(from_file), want, f.mask), "");

    int fd = open(bmp.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int from_fd = IMG_decompress_bitmap_fd(fd, 0, 0);
    ASSERT_GE(from_fd, 0);
    EXPECT_EQ(first_difference(slot_rgb(from_fd), want, f.mask), "");
    // lseek returns -1 on a closed descriptor, so any position at all proves that the decode left
    // it open.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR) >= 0, true);  // the caller's handle stays open
    close(fd);

    // The decode call gets the pointer but no byte count, so the length has to come from the
    // allocation itself.
    OwnBlock block(read_file(bmp));
    int from_mem = IMG_decompress_bitmap_mem(block.block, 0);
    ASSERT_GE(from_mem, 0);
    EXPECT_EQ(first_difference(slot_rgb(from_mem), want, f.mask), "");

    for (int h : {from_file, from_fd, from_mem}) EXPECT_EQ(IMG_delete_bitmap(h), 0);
  }
}

// ---- Detection -------------------------------------------------------------

TEST(BmpDetect, SignaturesAndFormatCodes) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool detected;
  } cases[] = {
      {build(BmpSpec{}), true},
      {{0x28, 0, 0, 0, 1, 0, 0, 0}, true},   // bare 40-byte header
      {{0x0C, 0, 0, 0, 1, 0, 1, 0}, false},  // bare OS/2 header
      {{'B', 'N', 0, 0}, false},
      {{'B'}, false},
      {{}, false},
  };
  // probe_of refills this buffer on each call, which is enough here because every probe is used up
  // before the next one is made.
  std::vector<uint8_t> buffer;
  for (const Case &c : cases) EXPECT_EQ(bmp_detect(probe_of(c.bytes, &buffer)), c.detected);

  BmpSpec rle;
  rle.compression = 1;
  // Code 12 stands for run-length data, whether compression is 1 or 2 and with or without a file
  // header; an uncompressed file gives 1.
  EXPECT_EQ(bmp_get_filetype(probe_of(build(rle), &buffer)), 12);
  EXPECT_EQ(bmp_get_filetype(probe_of(build(BmpSpec{}), &buffer)), 1);
  BmpSpec bare;
  bare.file_header = false;
  bare.compression = 2;
  EXPECT_EQ(bmp_get_filetype(probe_of(build(bare), &buffer)), 12);
}

// ---- Header --------------------------------------------------------------

TEST(BmpHeader, ResolutionBecomesDotsPerInch) {
  // With a file header the value is pixels per metre: 3780 * 0.0254 = 96.01, so 96. Without one,
  // 300 is kept as dots per inch already, but 11811 is too large for that and is converted: 11811
  // * 0.0254 = 299.9994, rounded to 300. Zero stays zero.
  struct Case {
    bool file_header;
    int32_t value, dpi;
  } cases[] = {{true, 3780, 96}, {false, 300, 300}, {false, 11811, 300}, {true, 0, 0}};
  for (const Case &c : cases) {
    BmpSpec s;
    s.file_header = c.file_header;
    s.x_res = s.y_res = c.value;
    s.palette = grey_palette(256);
    s.pixels.assign(8, 0);
    Capture cap;
    ASSERT_EQ(read_bytes(build(s), &cap), 0);
    EXPECT_EQ(cap.header.x_resolution, c.dpi) << c.value;
    EXPECT_EQ(cap.header.y_resolution, c.dpi);
    EXPECT_EQ(cap.header.size, 40u);
    // The file declares 256 colours, yet the header handed to the sink carries 0.
    EXPECT_EQ(cap.header.colours_used, 0u);
  }
}

TEST(BmpHeader, ThirtyTwoBitFilesAreBgrxBareBitmapsStayCmyk) {
  for (bool file_header : {true, false}) {
    BmpSpec s;
    s.file_header = file_header;
    s.bits = 32;
    s.width = 2;
    s.height = 1;
    s.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    Capture cap;
    ASSERT_EQ(read_bytes(build(s), &cap), 0);
    // The pixel bytes pass through unchanged in both forms. Only the compression field tells the
    // sink how to read them, so losing the 200 would make blue, green, red, x look like CMYK.
    EXPECT_EQ(cap.header.compression, file_header ? 200u : 0u);
    ASSERT_EQ(cap.rows.size(), 1u);
    EXPECT_EQ(cap.rows[0], s.pixels);
  }
}

TEST(BmpHeader, RowOrderFollowsTheSignOfTheHeight) {
  for (int32_t height : {3, -3}) {
    BmpSpec s;
    s.height = height;
    s.palette = grey_palette(256);
    s.pixels = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0};
    Capture cap;
    ASSERT_EQ(read_bytes(build(s), &cap), 0);
    EXPECT_EQ(cap.header.height, 3);
    // Rows are delivered in the order they are stored, and only their index changes. A positive
    // height means the bottom row comes first, so three rows get 2, 1, 0; with -3 they get 0, 1,
    // 2. The first row delivered starts with 10 either way, and the sink sees the height as 3.
    std::vector<int> want = height > 0 ? std::vector<int>{2, 1, 0} : std::vector<int>{0, 1, 2};
    EXPECT_EQ(cap.indices, want);
    EXPECT_EQ(cap.rows[0][0], 10);
  }
}

TEST(BmpHeader, WhiteFirstBilevelPaletteIsTurnedRound) {
  BmpSpec s;
  s.bits = 1;
  s.width = 8;
  s.height = 1;
  s.palette = {255, 255, 255, 0, 0, 0, 0, 0};
  s.pixels = {0x0F, 0, 0, 0};
  Capture cap;
  ASSERT_EQ(read_bytes(build(s), &cap), 0);
  EXPECT_EQ(cap.header.palette[0].red, 0);
  EXPECT_EQ(cap.header.palette[1].red, 255);
  ASSERT_EQ(cap.rows.size(), 1u);
  // Swapping the palette entries has to go with inverting the bits, or the picture would turn
  // negative. In 0x0F the left four pixels are index 0, white; after the swap white is index 1, so
  // the byte becomes 0xF0.
  EXPECT_EQ(cap.rows[0][0], 0xF0);
}

TEST(BmpHeader, SixteenBitPixelsAndTheirMasks) {
  auto masks = [](uint32_t r, uint32_t g, uint32_t b) {
    std::vector<uint8_t> m;
    put32(m, r);
    put32(m, g);
    put32(m, b);
    return m;
  };
  // Channels are widened by shifting alone, without filling the low bits: a full five-bit channel
  // is 31 << 3 = 248 and a full six-bit green is 63 << 2 = 252. Without masks 0x7FFF is read as
  // 5-5-5, so all three channels are 248.
  struct Case {
    const char *what;
    uint32_t compression, header_size;
    std::vector<uint8_t> after;
    uint16_t pixel;
    uint8_t blue, green, red;
  } cases[] = {
      {"plain is 5-5-5", 0, 40, {}, 0x7FFF, 248, 248, 248},
      {"5-6-5 masks", 3, 40, masks(0xF800, 0x07E0, 0x001F), 0xFFFF, 248, 252, 248},
      {"5-5-5 masks", 3, 40, masks(0x7C00, 0x03E0, 0x001F), 0x7C00, 0, 0, 248},
      {"masks in a V4 header", 3, 108, masks(0xF800, 0x07E0, 0x001F), 0x001F, 248, 0, 0},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    BmpSpec s;
    s.bits = 16;
    s.width = 1;
    s.height = 1;
    s.compression = c.compression;
    s.header_size = c.header_size;
    s.after_header = c.after;
    // With a 40-byte header the masks follow it as 12 extra bytes. In the 108-byte header they are
    // the first 12 of the 68 bytes that belong to the header itself, and the rest is zero.
    if (c.header_size > 40) s.after_header.resize(c.header_size - 40, 0);
    s.pixels = {uint8_t(c.pixel), uint8_t(c.pixel >> 8), 0, 0};
    Capture cap;
    ASSERT_EQ(read_bytes(build(s), &cap), 0);
    EXPECT_EQ(cap.header.bits, 24);
    ASSERT_EQ(cap.rows.size(), 1u);
    // One 24-bit pixel takes three bytes, padded to a multiple of four.
    ASSERT_EQ(cap.rows[0].size(), 4u);  // the 24-bit row length
    EXPECT_EQ(cap.rows[0][0], c.blue);
    EXPECT_EQ(cap.rows[0][1], c.green);
    EXPECT_EQ(cap.rows[0][2], c.red);
  }
}

// ---- Run-length data -------------------------------------------------------

TEST(BmpRle, Rle8EndOfBitmapDeliversTheBufferAgain) {
  BmpSpec s;
  s.compression = 1;
  s.palette = grey_palette(256);
  // A run of three 5s, the end of the row, then the end of the bitmap. The end of the row delivers
  // row 1, and the end of the bitmap delivers row 0.
  s.pixels = {3, 5, 0, 0, 0, 1};
  Capture cap;
  ASSERT_EQ(read_bytes(build(s), &cap), 0);
  EXPECT_EQ(cap.indices, (std::vector<int>{1, 0}));
  // Row 0 had no codes of its own and still equals row 1, because the buffer is not cleared
  // between rows. The fourth pixel was never set and stays 0.
  std::vector<uint8_t> want = {5, 5, 5, 0};
  EXPECT_EQ(cap.rows[0], want);
  EXPECT_EQ(cap.rows[1], want);
}

TEST(BmpRle, DeltasNeverReachNegativeRows) {
  struct Case {
    int bits, compression;
    // The bytes 0, 2, dx, dy are a delta. In the first case dy 1 delivers row 2, the end of row
    // delivers row 1 and the end of bitmap row 0. In the second, dy 200 passes rows 2, 1 and 0,
    // and the codes after it deliver nothing more. In the third, dy 2 moves from row 2 straight to
    // row 0, so row 1 is missing from the list.
    std::vector<uint8_t> codes;
    std::vector<int> indices;
  } cases[] = {
      // RLE8: a delta delivers the row once per row passed.
      {8, 1, {1, 7, 0, 2, 0, 1, 1, 9, 0, 0, 0, 1}, {2, 1, 0}},
      {8, 1, {1, 7, 0, 2, 0, 200, 1, 9, 0, 1}, {2, 1, 0}},
      // RLE4: the rows passed over are not delivered.
      {4, 2, {2, 0x12, 0, 2, 0, 2, 2, 0x34, 0, 1}, {2, 0}},
      {4, 2, {2, 0x12, 0, 2, 5, 255, 2, 0x34, 0, 1}, {2}},
  };
  for (const Case &c : cases) {
    BmpSpec s;
    s.bits = c.bits;
    s.height = 3;
    s.compression = uint32_t(c.compression);
    s.palette = grey_palette(1 << c.bits);
    s.pixels = c.codes;
    Capture cap;
    ASSERT_EQ(read_bytes(build(s), &cap), 0);
    EXPECT_EQ(cap.indices, c.indices);
  }
}

TEST(BmpRle, AbsoluteRunsAndOverlongRunsStayInTheRow) {
  BmpSpec s;
  s.compression = 1;
  s.palette = grey_palette(256);
  // Three literal pixels 7, 8, 9 and a padding byte that makes their count even, then a run of 255
  // for which only one pixel is left, then another run with no room at all. The row must end as 7,
  // 8, 9, 1.
  s.pixels = {0, 3, 7, 8, 9, 0, 255, 1, 255, 2, 0, 0, 0, 1};
  Capture cap;
  ASSERT_EQ(read_bytes(build(s), &cap), 0);
  ASSERT_GE(cap.rows.size(), 1u);
  EXPECT_EQ(cap.rows[0], (std::vector<uint8_t>{7, 8, 9, 1}));
}

TEST(BmpRunRows, RecordsGoOutWholeAndOverlongOnesAreRefused) {
  auto record = [](std::vector<int32_t> words) {
    std::vector<uint8_t> b;
    // The leading word gives the record's length in bytes and counts itself: six words make 4 * 7
    // = 28.
    put32(b, uint32_t(4 * (words.size() + 1)));
    for (int32_t w : words) put32(b, uint32_t(w));
    return b;
  };
  BmpSpec s = run_rows_spec(3);
  std::vector<uint8_t> row = record({2, 5, 16, 16, 16, 16});
  s.pixels = row;
  s.pixels.insert(s.pixels.end(), row.begin(), row.end());
  Capture cap;
  // Unlike the large pictures in the declared-rows test, this small one delivers its two complete
  // rows before the error. Rows of this kind are numbered from 0 upwards although the height is
  // positive, and each goes out with its length word still in front.
  ASSERT_EQ(read_bytes(build(s), &cap), IMG_ERR_READ);  // the third record is missing
  EXPECT_EQ(cap.indices, (std::vector<int>{0, 1}));
  EXPECT_EQ(cap.rows[0], row);
  BmpSpec whole_spec = s;
  whole_spec.pixels.insert(whole_spec.pixels.end(), row.begin(), row.end());
  Capture whole;
  ASSERT_EQ(read_bytes(build(whole_spec), &whole), 0);
  EXPECT_EQ(whole.indices, (std::vector<int>{0, 1, 2}));

  // whole_spec was a copy, so `s` still holds two good records and this becomes the length of the
  // third. The expected error is IMG_ERR_BAD_DATA, not IMG_ERR_READ, although only 64 bytes
  // follow: the length is judged against the width, not just against the data left.
  put32(s.pixels, 100000);  // far more than a row of 16 pixels can need
  s.pixels.resize(s.pixels.size() + 64, 0);
  Capture refused;
  EXPECT_EQ(read_bytes(build(s), &refused), IMG_ERR_BAD_DATA);
}

// ---- Damaged data and sink answers ----------------------------------------

TEST(BmpDamage, CutPixelDataIsRefused) {
  // Every fixture cut anywhere in its pixel data: -12, or success with all
  // the rows of the whole file when only the padding of the last row or the
  // closing code of a run-length stream is missing.
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> whole = read_file(kData + f.name + ".bmp");
    ASSERT_GT(whole.size(), 54u);
    // The rows of the uncut file, against which every shorter version that still succeeds is
    // compared.
    Capture all;
    ASSERT_EQ(read_bytes(whole, &all), 0);
    const uint32_t data = le32_at(whole, whole[0] == 'B' ? 10 : 0);
    int refused = 0, kept = 0;
    for (size_t n = 0; n < whole.size(); ++n) {
      std::vector<uint8_t> part(whole.begin(), whole.begin() + long(n));
      Capture cap;
      int rc = read_bytes(part, &cap);
      if (rc == 0) {
        ++kept;
        // Padding to a multiple of four is at most three bytes and the end-of-bitmap code is two,
        // so a cut that takes more than three bytes must have lost pixels.
        ASSERT_GE(n + 3, whole.size()) << n;
        ASSERT_EQ(cap.rows, all.rows) << n;
      } else {
        ++refused;
        ASSERT_LT(rc, 0) << n;
        // A cut before the pixel offset can damage the header or palette, where any negative code
        // will do. From the offset on, it has to be IMG_ERR_READ.
        if (n >= data) ASSERT_EQ(rc, IMG_ERR_READ) << n;
      }
      // Every 97th length and the last seven also go through the full decode, which must agree
      // with the direct read on success or failure.
      if (n % 97 == 0 || n + 8 > whole.size()) {  // through the slot now and then
        OwnBlock block(part);
        // An empty part is not decoded, because OwnBlock gives it one byte and its length would no
        // longer be 0.
        int handle = n ? IMG_decompress_bitmap_mem(block.block, 0) : IMG_ERR_READ;
        if (rc == 0) {
          ASSERT_GE(handle, 0) << n;
          IMG_delete_bitmap(handle);
        } else {
          EXPECT_LT(handle, 0) << n;
        }
      }
    }
    EXPECT_LE(kept, 3);
    EXPECT_GE(refused, int(whole.size()) - 3);
  }
}

TEST(BmpDamage, DeclaredRowsBeyondTheDataAreRefusedBeforeAllocating) {
  // A huge 8-bit bitmap whose pixel data is `pixels`.
  auto huge = [](uint32_t compression, int bits, std::vector<uint8_t> pixels) {
    BmpSpec s;
    // 65536 * 32768 is 2^31, one more than a signed 32-bit count can hold.
    s.width = 65536;
    s.height = 32768;
    s.bits = bits;
    s.compression = compression;
    if (bits <= 8) s.palette = grey_palette(1 << bits);
    s.pixels = std::move(pixels);
    return build(s);
  };
  std::vector<uint8_t> rle_rows;
  for (int row = 0; row < 3; ++row) {
    // 257 runs of 255 make 65535 pixels, one short of the width, and the codes 0, 0 then close the
    // row. The counts mean pixels in both RLE8 and RLE4, so the same bytes serve both cases.
    for (int run = 0; run < 257; ++run) rle_rows.insert(rle_rows.end(), {255, uint8_t(row)});
    rle_rows.insert(rle_rows.end(), {0, 0});
  }
  BmpSpec bare;  // 40 bytes: a 200 x 151 header and nothing else
  bare.file_header = false;
  bare.width = 200;
  bare.height = 151;
  BmpSpec past_end;
  past_end.width = past_end.height = 8;
  past_end.bits = 24;
  past_end.pixels.assign(192, 0x55);
  std::vector<uint8_t> off_past_end = build(past_end);
  // Sets the pixel offset to 0x7FFFFFF0, only 15 below the largest signed 32-bit value, so adding
  // even one 24-byte row to it would overflow. The pixel data itself is complete, 8 rows of 24
  // bytes.
  off_past_end[10] = 0xF0, off_past_end[11] = 0xFF, off_past_end[12] = 0xFF, off_past_end[13] = 0x7F;
  BmpSpec runs = run_rows_spec(100000);
  for (int row = 0; row < 2; ++row)
    for (uint32_t w : {28u, 2u, 5u, 16u, 16u, 16u, 16u}) put32(runs.pixels, w);
  BmpSpec sixteen;
  sixteen.width = 1000;
  sixteen.height = 1000;
  sixteen.bits = 16;
  // A row takes 1000 * 2 = 2000 bytes, so ten of the thousand declared rows are present.
  sixteen.pixels.assign(10 * 2000, 0x11);
  struct Case {
    const char *name;
    std::vector<uint8_t> file;
    // Zero header calls means that the refusal came before the sink heard of the picture, and so
    // before it could allocate anything for it.
    int want, header_calls;
  } const cases[] = {
      {"a 40-byte head", build(bare), IMG_ERR_READ, 0},
      {"pixel offset past the end", off_past_end, IMG_ERR_READ, 0},
      {"2^31 pixels, one row of data", huge(0, 8, std::vector<uint8_t>(65536, 7)), IMG_ERR_READ, 0},
      {"16-bit rows, ten of a thousand", build(sixteen), IMG_ERR_READ, 0},
      {"RLE8 rows that break off", huge(1, 8, rle_rows), IMG_ERR_READ, 0},
      {"RLE4 rows that break off", huge(2, 4, rle_rows), IMG_ERR_READ, 0},
      {"run rows that break off", build(runs), IMG_ERR_READ, 0},
      // Run-length data may end the picture early with its end-of-bitmap
      // code: the rest stays background.
      {"RLE8 rows and end of bitmap", huge(1, 8, [&] {
         std::vector<uint8_t> b = rle_rows;
         b.insert(b.end(), {0, 1});
         return b;
       }()),
       0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Capture cap;
    EXPECT_EQ(read_bytes(c.file, &cap), c.want);
    EXPECT_EQ(cap.header_calls, c.header_calls);
    // Only the refused files go through the slot as well. The accepted one is read by the capture
    // alone, since a slot would have to hold 2^31 pixels.
    if (c.want < 0) {
      OwnBlock block(c.file);
      EXPECT_EQ(IMG_decompress_bitmap_mem(block.block, 0), c.want);
    } else {
      EXPECT_EQ(cap.indices.size(), 4u);  // three rows, and the fourth at the end code
    }
  }
}

TEST(BmpDamage, RunLengthWalkBuildsNoRow) {
  // Checking that run-length data reaches its end walks the codes without
  // building rows: a row of 1.5 GB is neither allocated nor cleared.
  BmpSpec s;
  s.width = 1500000000;
  s.height = 3;
  s.bits = 8;
  s.compression = 1;
  s.palette = grey_palette(256);
  s.pixels = {255, 1, 0, 0, 255, 2};  // breaks off in the second row
  std::vector<uint8_t> file = build(s);
  // Taken after the file is built, so that only the read counts towards the 200 milliseconds; a
  // steady clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  Capture cap;
  EXPECT_EQ(read_bytes(file, &cap), IMG_ERR_READ);
  EXPECT_EQ(cap.header_calls, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST(BmpDamage, BadHeadersAndSinkAnswers) {
  BmpSpec s;
  s.palette = grey_palette(256);
  s.pixels.assign(8, 1);
  Capture stop_header;
  stop_header.header_answer = IMG_ERR_STOPPED;
  EXPECT_EQ(read_bytes(build(s), &stop_header), IMG_ERR_STOPPED);
  EXPECT_TRUE(stop_header.rows.empty());
  Capture stop_line;
  stop_line.line_answer = IMG_ERR_WRITE;
  EXPECT_EQ(read_bytes(build(s), &stop_line), IMG_ERR_WRITE);
  // Two rows are available. The one whose answer was the error is recorded, and the second is
  // never offered.
  EXPECT_EQ(stop_line.rows.size(), 1u);

  BmpSpec odd = s;
  odd.header_size = 5;  // smaller than any header
  Capture cap;
  EXPECT_EQ(read_bytes(build(odd), &cap), IMG_ERR_BAD_DATA);

  // The file is sound here; it is the request for page 1, made with the page flag, that is
  // refused.
  EXPECT_EQ(reader_capture::read_with(bmp_read, build(s), &cap, READER_PAGE_FLAG | 1), IMG_ERR_PAGE);
}

TEST(BmpDamage, EmbeddedStreamsGoToTheirReaders) {
  for (uint32_t compression : {4u, 5u, 0x4745504Au}) {
    BmpSpec s;
    s.bits = 24;
    s.compression = compression;
    s.pixels.assign(16, 0);
    Capture cap;
    int rc = read_bytes(build(s), &cap);
    bool jpeg = compression != 5;
    // Both readers are declared weak, so the address of one that is not linked in is null and the
    // test has to expect IMG_ERR_UNKNOWN instead. Compression 4 and 0x4745504A are expected to go
    // to jpeg_read, 5 to png_read.
    if (jpeg ? jpeg_read == nullptr : png_read == nullptr) {
      EXPECT_EQ(rc, IMG_ERR_UNKNOWN);
    } else {
      EXPECT_LT(rc, 0);  // sixteen zero bytes are no image of either kind
    }
    EXPECT_EQ(cap.header_calls, 0);
  }
}

}  // namespace
