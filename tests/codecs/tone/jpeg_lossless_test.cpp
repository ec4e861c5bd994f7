// Predictive lossless and JPEG-LS decoding: files from the reference codec
// and from libcharls (tests/data/jpeg/lossless/make-lossless.sh) against
// their sources, and edited streams for the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/tone/jpeg_decode.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

typedef std::vector<uint8_t> Bytes;
const std::string kData = std::string(KORV_TEST_DATA) + "/jpeg/lossless/";

Bytes load(const std::string &name) {
  std::ifstream f(kData + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

struct Capture {
  BitmapHeaderBlock header{};
  std::vector<int> indices;
  std::vector<Bytes> rows;
};

int on_header(const BitmapHeaderBlock *h, void *user) {
  static_cast<Capture *>(user)->header = *h;
  return 0;
}

int on_line(const uint8_t *row, void *user, int r, int length) {
  auto *c = static_cast<Capture *>(user);
  c->indices.push_back(r);
  c->rows.emplace_back(row, row + length);
  return 0;
}

int decode(const Bytes &bytes, Capture *c) {
  void *block = mem_alloc(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  int rc = jpeg_read(0, on_line, c, on_header, s);
  stream_open(s, 0, 0);
  mem_free(block);
  return rc;
}

struct Pnm {
  int width = 0, height = 0, channels = 0, maxval = 0;
  std::vector<int> v;  // samples, top row first
};
bool read_pnm(const std::string &name, Pnm *p) {
  std::ifstream f(kData + name, std::ios::binary);
  std::string magic;
  if (!(f >> magic >> p->width >> p->height >> p->maxval)) return false;
  f.get();
  p->channels = magic == "P6" ? 3 : 1;
  size_t n = size_t(p->width) * p->height * p->channels;
  p->v.resize(n);
  for (size_t i = 0; i < n; ++i) {
    int hi = f.get();
    p->v[i] = p->maxval > 255 ? (hi << 8) | f.get() : hi;
  }
  return bool(f);
}

// Samples that differ by more than `tolerance` between the delivered rows
// and the expected image: grey rows of 8 or 16 bits as they stand, colour
// rows B,G,R of the top eight bits.
int mismatches(const Capture &c, const Pnm &p, int tolerance = 0) {
  int bits = 0;
  while ((1 << bits) - 1 < p.maxval) ++bits;
  int bad = 0;
  for (int y = 0; y < p.height; ++y) {
    const Bytes &row = c.rows[y];
    for (int x = 0; x < p.width; ++x)
      for (int ch = 0; ch < p.channels; ++ch) {
        int want = p.v[(size_t(y) * p.width + x) * p.channels + ch];
        int got;
        if (p.channels == 3) {
          got = row[3 * x + 2 - ch];
          want >>= bits - 8;
        } else if (bits > 8) {
          got = row[2 * x] | (row[2 * x + 1] << 8);
        } else {
          got = row[x];
        }
        bad += got - want > tolerance || want - got > tolerance;
      }
  }
  return bad;
}

struct Case {
  const char *file, *expected;
  int bits;  // of the header
  int tolerance;
};

TEST(JpegLossless, FilesDecodeToTheirSource) {
  const Case cases[] = {
      // Predictive lossless from the reference codec.
      {"ll-rgb8.jpg", "rgb8.ppm", 24},
      {"ll-rgb12.jpg", "rgb12.ppm", 24},
      {"ll-rgb16.jpg", "rgb16.ppm", 24},
      {"ll-grey16.jpg", "grey16.pgm", 16},
      {"ll-grey12.jpg", "grey12.pgm", 16},
      {"ll-jump16.jpg", "jump16.pgm", 16},
      // YCbCr through the colour tables of the DCT path.
      {"ll-ycc8.jpg", "ll-ycc8.ref.ppm", 24, 1},
      {"ll-rgb8-restart.jpg", "rgb8.ppm", 24},
      // JPEG-LS from the reference codec.
      {"ls-rgb8-ilv0.jpg", "rgb8.ppm", 24},
      {"ls-rgb8-ilv1.jpg", "rgb8.ppm", 24},
      {"ls-rgb8-ilv2.jpg", "rgb8.ppm", 24},
      {"ls-rgb12-ilv1.jpg", "rgb12.ppm", 24},
      {"ls-grey16.jpg", "grey16.pgm", 16},
      {"ls-grey8-restart.jpg", "grey8.pgm", 8},
      {"ls-grey8-near2.jpg", "ls-grey8-near2.ref.pnm", 8},
      // JPEG-LS from libcharls.
      {"cl-grey8.jls", "grey8.pgm", 8},
      {"cl-grey12.jls", "grey12.pgm", 16},
      {"cl-rgb8-ilv0.jls", "rgb8.ppm", 24},
      {"cl-rgb8-ilv1.jls", "rgb8.ppm", 24},
      {"cl-rgb8-ilv2.jls", "rgb8.ppm", 24},
      {"cl-rgb16-ilv2.jls", "rgb16.ppm", 24},
      {"cl-grey8-near3.jls", "cl-grey8-near3.ref.pnm", 8},
      {"cl-rgb8-near1-ilv2.jls", "cl-rgb8-near1-ilv2.ref.pnm", 24},
      {"cl-grey8-preset.jls", "grey8.pgm", 8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    Pnm want;
    ASSERT_TRUE(read_pnm(k.expected, &want));
    Capture c;
    ASSERT_EQ(decode(load(k.file), &c), 0);
    EXPECT_EQ(c.header.width, want.width);
    EXPECT_EQ(c.header.height, want.height);
    EXPECT_EQ(c.header.bits, k.bits);
    ASSERT_EQ(int(c.rows.size()), want.height);
    for (int y = 0; y < want.height; ++y) ASSERT_EQ(c.indices[y], y);
    EXPECT_EQ(mismatches(c, want, k.tolerance), 0);
  }
}

size_t find_marker(const Bytes &b, uint8_t m) {
  for (size_t i = 2; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == m) return i;
  return 0;
}

// What these decoders do not decode is refused before the header, never
// delivered as garbage.
TEST(JpegLossless, UnsupportedFramesAndScansAreRefused) {
  struct Edit {
    const char *name, *file;
    uint8_t marker;
    int at;  // offset from the marker
    uint8_t value;
  };
  const Edit edits[] = {
      {"subsampled colour", "ll-rgb8.jpg", 0xC3, 11, 0x22},
      {"two components", "ll-rgb8.jpg", 0xC3, 9, 2},
      {"YCbCr above 8 bits", "ll-rgb12.jpg", 0xEE, 15, 1},
      {"JPEG-LS mapping table", "ls-rgb8-ilv0.jpg", 0xDA, 6, 1},
      {"JPEG-LS point transform", "ls-rgb8-ilv0.jpg", 0xDA, 9, 1},
  };
  for (const Edit &e : edits) {
    SCOPED_TRACE(e.name);
    Bytes b = load(e.file);
    size_t at = find_marker(b, e.marker);
    ASSERT_NE(at, 0u);
    b[at + e.at] = e.value;
    Capture c;
    EXPECT_EQ(decode(b, &c), IMG_ERR_UNKNOWN);
    EXPECT_EQ(c.header.size, 0u);
  }
  // A colour transform segment of JPEG-LS files asking for a transform.
  Bytes b = load("cl-rgb8-ilv2.jls");
  const uint8_t app8[] = {0xFF, 0xE8, 0x00, 0x07, 'm', 'r', 'f', 'x', 1, 1};
  b.insert(b.begin() + 2, app8, app8 + sizeof app8);
  Capture c;
  EXPECT_EQ(decode(b, &c), IMG_ERR_UNKNOWN);
}

// A cut scan delivers the rows its data reached (the last one completed
// from the zeros after the end) and no more; with one scan per component
// the earlier scans reached every row.
TEST(JpegLossless, TruncatedDataDeliversTheRowsItReached) {
  struct Case {
    const char *file;
    bool every_row;
  } cases[] = {{"ll-rgb16.jpg", false}, {"cl-rgb8-ilv0.jls", true}, {"ls-rgb8-ilv2.jpg", false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    Bytes b = load(k.file);
    Capture full, c;
    ASSERT_EQ(decode(b, &full), 0);
    b.resize(b.size() * 2 / 3);
    EXPECT_EQ(decode(b, &c), 0);
    ASSERT_GT(c.rows.size(), 0u);
    if (k.every_row) EXPECT_EQ(c.rows.size(), full.rows.size());
    else EXPECT_LT(c.rows.size(), full.rows.size() * 3 / 4);
    for (size_t y = 0; y + 1 < c.rows.size() && !k.every_row; ++y) EXPECT_EQ(c.rows[y], full.rows[y]);
  }
}

int stop_at_three(const uint8_t *, void *user, int r, int) {
  ++*static_cast<int *>(user);
  return r == 3 ? -18 : 0;
}
int ignore_header(const BitmapHeaderBlock *, void *) { return 0; }

TEST(JpegLossless, LineSinkResultStopsDecoding) {
  for (const char *file : {"ll-rgb8.jpg", "cl-rgb8-ilv0.jls", "cl-rgb8-ilv1.jls"}) {
    SCOPED_TRACE(file);
    Bytes b = load(file);
    void *block = mem_alloc(b.size());
    std::memcpy(block, b.data(), b.size());
    StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
    int rows = 0;
    EXPECT_EQ(jpeg_read(0, stop_at_three, &rows, ignore_header, s), -18);
    EXPECT_EQ(rows, 4);
    stream_open(s, 0, 0);
    mem_free(block);
  }
}

}  // namespace
