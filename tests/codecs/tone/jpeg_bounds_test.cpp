// Work and memory of the JPEG decoder bounded by its data: hand-built grey
// streams whose frames declare far more than their scans code, end-of-band
// runs over many scans, and the limit on the scans of a frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "codecs/tone/jpeg_decode.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Scan {
  uint8_t ss, se, ah_al;
  Bytes data;
};

void put16(Bytes &b, int v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// A one-component frame of marker `sof`, quantisers of 64, and Huffman
// tables of one code each (DC: a zero difference; AC: `ac_symbol`), followed
// by `scans`.
Bytes hand_jpeg(uint8_t sof, int width, int height, uint8_t ac_symbol,
                const std::vector<Scan> &scans) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  b.insert(b.end(), 64, 64);
  b.insert(b.end(), {0xFF, sof, 0x00, 0x0B, 0x08});
  put16(b, height);
  put16(b, width);
  b.insert(b.end(), {0x01, 0x01, 0x11, 0x00});
  for (int table = 0; table < 2; ++table) {
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, uint8_t(table << 4), 0x01});
    b.insert(b.end(), 15, 0);
    b.push_back(table ? ac_symbol : 0);
  }
  for (const Scan &s : scans) {
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, s.ss, s.se, s.ah_al});
    b.insert(b.end(), s.data.begin(), s.data.end());
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// Counts what arrives; stops the decode after `row_limit` rows.
struct Count {
  int header_calls = 0;
  int rows = 0;
  int row_limit = 1 << 30;
  int first_pixel = -1;
};

int count_header(const BitmapHeaderBlock *, void *user) {
  ++static_cast<Count *>(user)->header_calls;
  return 0;
}

int count_line(const uint8_t *row, void *user, int r, int) {
  auto *c = static_cast<Count *>(user);
  if (r == 0) c->first_pixel = row[0];
  return ++c->rows > c->row_limit ? -1 : 0;
}

struct Timed {
  int rc;
  double seconds;
};

Timed decode(const Bytes &bytes, Count *c) {
  void *block = mem_alloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  auto start = std::chrono::steady_clock::now();
  int rc = jpeg_read(0, count_line, c, count_header, s);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  stream_open(s, 0, 0);
  mem_free(block);
  return {rc, took.count()};
}

// DC bits of `blocks` blocks: all zero, or all one (stuffed).
Bytes dc_bits(int blocks, bool ones) {
  Bytes b;
  for (int i = 0; i < (blocks + 7) / 8; ++i) {
    b.push_back(ones ? 0xFF : 0x00);
    if (ones) b.push_back(0x00);
  }
  return b;
}

// A frame of 65535 x 32769 declared over 64 bytes of data.
const int kHugeWidth = 65535, kHugeHeight = 32769;

// Checks a decode that stops where the data ends: success with at least one
// row and at most `max_rows`. Progressive frames keep the coefficients of the
// whole frame, 4 GiB here, which a 32-bit address space cannot hold: there
// they are refused for want of memory, before any row.
void expect_stopped(int rc, const Count &c, int max_rows, bool progressive) {
  if (progressive && sizeof(void *) == 4) {
    EXPECT_EQ(rc, IMG_ERR_NO_MEMORY);
    EXPECT_EQ(c.rows, 0);
    return;
  }
  EXPECT_EQ(rc, 0);
  EXPECT_GT(c.rows, 0);
  EXPECT_LE(c.rows, max_rows);
}

// Bytes without 0xFF that arithmetic decoding takes as busy data (zeros
// would code long flat runs).
Bytes noise(int n) {
  Bytes b;
  uint32_t seed = 1;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    b.push_back(uint8_t((seed >> 24) % 255));
  }
  return b;
}

// Decodes a frame with `one` and with `many` scans: both succeed, and the many
// cost about what the one does. The counts of the many.
Count expect_many_cost_like_one(uint8_t sof, int side, uint8_t ac_symbol, const std::vector<Scan> &one,
                                const std::vector<Scan> &many) {
  Count c1, cn;
  Timed r1 = decode(hand_jpeg(sof, side, side, ac_symbol, one), &c1);
  Timed rn = decode(hand_jpeg(sof, side, side, ac_symbol, many), &cn);
  EXPECT_EQ(r1.rc, 0);
  EXPECT_EQ(rn.rc, 0);
  EXPECT_LT(rn.seconds, 3 * r1.seconds + 0.25) << "the short frame " << r1.seconds << " s";
  return cn;
}

}  // namespace

// End-of-band runs (EOB14 codes of zeros, 16384 blocks each) over a 4096 x
// 4096 image, in first and refinement scans: the scans cost their bytes,
// not a visit of every block each.
TEST(JpegBounds, EndOfBandRunsCostTheirBytes) {
  const int side = 4096, blocks = (side / 8) * (side / 8);
  std::vector<Scan> one = {{0, 0, 0x01, dc_bits(blocks, false)}, {1, 63, 0x01, Bytes(30, 0)}};
  std::vector<Scan> many = one;
  for (int i = 0; i < 450; ++i) many.push_back({1, 63, 0x01, Bytes(30, 0)});
  for (int i = 0; i < 450; ++i) many.push_back({1, 63, 0x10, Bytes(30, 0)});
  Count cn = expect_many_cost_like_one(0xC2, side, 0xE0, one, many);
  EXPECT_EQ(cn.rows, side);
  EXPECT_EQ(cn.first_pixel, 128);
}

// Arithmetic scans of two bytes each over a 4096 x 4096 image: the zeros
// after their ends stand for a bounded number of blocks over the whole
// frame, not a pass over the image in each scan.
TEST(JpegBounds, ArithmeticScansShareOneTailAllowance) {
  const int side = 4096;
  std::vector<Scan> one = {{0, 0, 0x00, noise(64)}, {1, 63, 0x00, Bytes(2, 0)}};
  std::vector<Scan> many = one;
  for (int i = 0; i < 900; ++i) many.push_back({1, 63, 0x00, Bytes(2, 0)});
  expect_many_cost_like_one(0xCA, side, 0, one, many);
}

// An arithmetic progressive frame with a restart interval of one MCU whose
// scans carry no restart marker: each scan's data ends with its first
// interval, so the zeros after it stand for no further block, and the rows
// below the first band, which no data reached, are not delivered.
// The same holds for a sequential arithmetic frame.
TEST(JpegBounds, ArithmeticTailEndsWithItsRestartInterval) {
  const int side = 2048;
  std::vector<Scan> progressive = {{0, 0, 0x00, noise(64)}};
  for (int i = 0; i < 20; ++i) progressive.push_back({1, 63, 0x00, noise(16)});
  const struct {
    const char *name;
    Bytes file;
  } cases[] = {{"progressive", hand_jpeg(0xCA, side, side, 0, progressive)},
               {"sequential", hand_jpeg(0xC9, side, side, 0, {{0, 63, 0x00, noise(64)}})}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Bytes b = k.file;
    size_t sos = 0;
    while (!(b[sos] == 0xFF && b[sos + 1] == 0xDA)) ++sos;
    b.insert(b.begin() + long(sos), {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01});
    Count c;
    Timed r = decode(b, &c);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(c.rows, 8);
  }
}

// A frame reads at most 1000 scans: a DC refinement that comes as scan 1000
// is applied, one that comes as scan 1001 is not read.
TEST(JpegBounds, ScansBeyondTheLimitAreNotRead) {
  const int side = 64, blocks = 64;
  for (int fillers : {998, 999}) {
    SCOPED_TRACE(fillers);
    std::vector<Scan> scans = {{0, 0, 0x01, dc_bits(blocks, false)}};
    for (int i = 0; i < fillers; ++i) scans.push_back({1, 63, 0x00, Bytes(2, 0)});
    scans.push_back({0, 0, 0x10, dc_bits(blocks, true)});
    Count c;
    ASSERT_EQ(decode(hand_jpeg(0xC2, side, side, 0xE0, scans), &c).rc, 0);
    EXPECT_EQ(c.rows, side);
    if (fillers == 998) EXPECT_GT(c.first_pixel, 128);
    else EXPECT_EQ(c.first_pixel, 128);
  }
}

// 64 bytes of data under a frame of 65535 x 32769 in every kind of frame:
// the rows the data reaches are delivered, then the decoder stops, at once,
// with success. Arithmetic decoding follows the zeros after the end for
// 2^18 blocks (the trailing zeros an encoder may leave out): 32 bands here.
TEST(JpegBounds, HugeFrameStopsWhereItsDataEnds) {
  // A restart marker without a restart interval ends the data as well.
  Bytes stray(64, 0);
  stray.insert(stray.end(), {0xFF, 0xD0, 0x00, 0x00});
  Bytes lossless = hand_jpeg(0xC3, kHugeWidth, kHugeHeight, 0, {{1, 0, 0x00, Bytes(64, 0)}});
  Bytes ls = hand_jpeg(0xF7, kHugeWidth, kHugeHeight, 0, {{0, 0, 0x00, Bytes(64, 0)}});
  struct Case {
    const char *name;
    Bytes file;
    int max_rows;
  } cases[] = {
      {"baseline", hand_jpeg(0xC0, kHugeWidth, kHugeHeight, 0x00, {{0, 63, 0, Bytes(64, 0)}}), 8},
      {"progressive", hand_jpeg(0xC2, kHugeWidth, kHugeHeight, 0xE0, {{0, 0, 0, Bytes(64, 0)}}), 8},
      {"arithmetic", hand_jpeg(0xC9, kHugeWidth, kHugeHeight, 0, {{0, 63, 0, noise(64)}}), 8 * 34},
      {"lossless", lossless, 1},
      {"JPEG-LS", ls, 1},
      {"baseline, stray restart", hand_jpeg(0xC0, kHugeWidth, kHugeHeight, 0x00, {{0, 63, 0, stray}}), 8},
      {"progressive, stray restart", hand_jpeg(0xC2, kHugeWidth, kHugeHeight, 0xE0, {{0, 0, 0, stray}}), 8},
      {"lossless, stray restart", hand_jpeg(0xC3, kHugeWidth, kHugeHeight, 0, {{1, 0, 0, stray}}), 1},
      {"JPEG-LS, stray restart", hand_jpeg(0xF7, kHugeWidth, kHugeHeight, 0, {{0, 0, 0, stray}}), 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Count c;
    c.row_limit = 2000;
    Timed r = decode(k.file, &c);
    EXPECT_EQ(c.header_calls, 1);
    expect_stopped(r.rc, c, k.max_rows, std::strncmp(k.name, "progressive", 11) == 0);
  }
}

// Restart intervals of 65535 MCUs, each with one byte of data before its
// marker: the blocks the data leaves without anything count as idle, and
// 2^18 of them end the frame's data (valid data has none).
TEST(JpegBounds, EarlyRestartMarkersDoNotStandForWholeIntervals) {
  Bytes intervals;
  for (int i = 0; i < 600; ++i) intervals.insert(intervals.end(), {0x00, 0xFF, uint8_t(0xD0 + i % 8)});
  for (uint8_t sof : {uint8_t(0xC0), uint8_t(0xC2)}) {
    SCOPED_TRACE(int(sof));
    Bytes b = hand_jpeg(sof, kHugeWidth, kHugeHeight, 0x00, {{0, uint8_t(sof == 0xC0 ? 63 : 0), 0, intervals}});
    size_t sos = 0;
    while (!(b[sos] == 0xFF && b[sos + 1] == 0xDA)) ++sos;
    b.insert(b.begin() + sos, {0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xFF});
    Count c;
    c.row_limit = 2000;
    Timed r = decode(b, &c);
    expect_stopped(r.rc, c, 8 * 48, sof == 0xC2);
  }
}

// End-of-band runs code every block of the frame in 4 KB, but without DC
// data they reach no row: the frame is refused without a row.
TEST(JpegBounds, AcRunsWithoutDcDataAreRefused) {
  Count c;
  c.row_limit = 2000;
  const int blocks = (kHugeWidth / 8 + 1) * (kHugeHeight / 8 + 1);
  Bytes runs(size_t(blocks / 16384 + 1) * 15 / 8 + 1, 0);
  Timed r = decode(hand_jpeg(0xC2, kHugeWidth, kHugeHeight, 0xE0, {{1, 63, 0, runs}}), &c);
  EXPECT_LT(r.rc, 0);
  EXPECT_EQ(c.rows, 0);
}

// A frame whose first scan has no data is refused before the header sink
// is called (and the image allocated).
TEST(JpegBounds, HeaderWaitsForTheFirstScanData) {
  struct Case {
    const char *name;
    uint8_t sof, ss, se;
  } cases[] = {{"baseline", 0xC0, 0, 63}, {"progressive", 0xC2, 0, 0},
               {"arithmetic", 0xC9, 0, 63}, {"lossless", 0xC3, 1, 0}, {"JPEG-LS", 0xF7, 0, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Bytes b = hand_jpeg(k.sof, kHugeWidth, kHugeHeight, 0, {{k.ss, k.se, 0, {}}});
    b.resize(b.size() - 2);  // the stream ends with the scan header
    Count c;
    EXPECT_EQ(decode(b, &c).rc, IMG_ERR_READ);
    EXPECT_EQ(c.header_calls, 0);
  }
}
