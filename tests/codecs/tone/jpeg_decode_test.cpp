// The JPEG decoder: cjpeg fixtures of every sampling layout against djpeg's
// integer-transform output, and edited streams for the marker, table,
// restart and damage cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/tone/jpeg_decode.h"
#include "codecs/tone/jpeg_decoder.h"
#include "codecs/tone/jpeg_encode_huffman.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"

namespace {

typedef std::vector<uint8_t> Bytes;
const std::string kData = std::string(KORV_TEST_DATA) + "/jpeg/";

Bytes load_path(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
Bytes load(const std::string &name) { return load_path(kData + name); }

struct Capture {
  BitmapHeaderBlock header{};
  int header_calls = 0;
  std::vector<int> indices;
  std::vector<Bytes> rows;
};

int on_header(const BitmapHeaderBlock *h, void *user) {
  auto *c = static_cast<Capture *>(user);
  c->header = *h;
  ++c->header_calls;
  return 0;
}

int on_line(const uint8_t *row, void *user, int r, int length) {
  auto *c = static_cast<Capture *>(user);
  c->indices.push_back(r);
  c->rows.emplace_back(row, row + length);
  return 0;
}

int decode(const Bytes &bytes, Capture *c, uint32_t offset = 0) {
  void *block = mem_alloc(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  int rc = jpeg_read(offset, on_line, c, on_header, s);
  stream_open(s, 0, 0);
  mem_free(block);
  return rc;
}

// PNM (P5 or P6) samples, top row first.
struct Pnm {
  int width = 0, height = 0, channels = 0;
  Bytes data;
};
bool read_pnm_path(const std::string &path, Pnm *p) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval;
  if (!(f >> magic >> p->width >> p->height >> maxval)) return false;
  f.get();
  p->channels = magic == "P6" ? 3 : 1;
  p->data.resize(size_t(p->width) * p->height * p->channels);
  f.read(reinterpret_cast<char *>(p->data.data()), p->data.size());
  return bool(f);
}
bool read_pnm(const std::string &name, Pnm *p) { return read_pnm_path(kData + name, p); }

// Largest channel difference between decoded rows and a PNM.
int max_difference(const Capture &c, const Pnm &p) {
  int worst = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int k = 0; k < p.channels; ++k) {
        int ours = p.channels == 3 ? c.rows[y][3 * x + 2 - k] : c.rows[y][x];
        int theirs = p.data[(size_t(y) * p.width + x) * p.channels + k];
        worst = std::max(worst, std::abs(ours - theirs));
      }
  return worst;
}

// Offset of the first marker `m` (FF m), or npos.
size_t find_marker(const Bytes &b, uint8_t m, size_t from = 2) {
  for (size_t i = from; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == m) return i;
  return std::string::npos;
}
size_t segment_end(const Bytes &b, size_t at) { return at + 2 + ((b[at + 2] << 8) | b[at + 3]); }
Bytes insert(Bytes b, size_t at, const Bytes &what) {
  b.insert(b.begin() + at, what.begin(), what.end());
  return b;
}

// Offset of the first marker after the entropy data of the SOS at `sos`.
size_t after_scan(const Bytes &b, size_t sos) {
  for (size_t i = segment_end(b, sos); i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] != 0 && b[i + 1] != 0xFF && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7))
      return i;
  return std::string::npos;
}

// ---- Fixtures against djpeg ------------------------------------------------

TEST(JpegDecode, FixturesMatchReferenceDecoder) {
  struct Case {
    const char *name;
    int bits;
  } cases[] = {{"grey", 8},      {"s444", 24},     {"s422", 24},       {"s420", 24},
               {"s411", 24},     {"s440", 24},     {"s420_rst", 24},   {"s444_rst", 24},
               {"s420_arith", 24}, {"s444_arith_rst", 24}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    ASSERT_EQ(decode(load(std::string(k.name) + ".jpg"), &c), 0);
    Pnm p;
    ASSERT_TRUE(read_pnm(std::string(k.name) + ".pnm", &p));
    EXPECT_EQ(c.header.width, 48);
    EXPECT_EQ(c.header.height, 32);
    EXPECT_EQ(c.header.bits, k.bits);
    ASSERT_EQ(int(c.rows.size()), 32);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(c.indices[i], i);
    EXPECT_LE(max_difference(c, p), 1);
  }
}

TEST(JpegDecode, GreyHeaderHasRampAndNoResolutionWithoutDensity) {
  Bytes b = load("grey.jpg");
  size_t app0 = find_marker(b, 0xE0);
  ASSERT_NE(app0, std::string::npos);
  b.erase(b.begin() + app0, b.begin() + segment_end(b, app0));
  Capture c;
  ASSERT_EQ(decode(b, &c), 0);
  EXPECT_EQ(c.header.x_resolution, 0);
  EXPECT_EQ(c.header.palette[200].red, 200);
  EXPECT_EQ(c.header.palette[200].blue, 200);
}

TEST(JpegDecode, JfifDensityInDotsPerCentimetre) {
  Bytes b = load("grey.jpg");
  size_t app0 = find_marker(b, 0xE0);
  ASSERT_NE(app0, std::string::npos);
  uint8_t *p = &b[app0 + 4 + 7];  // units, X density, Y density
  p[0] = 2;
  p[1] = 0, p[2] = 100, p[3] = 0, p[4] = 100;
  Capture c;
  ASSERT_EQ(decode(b, &c), 0);
  EXPECT_EQ(c.header.x_resolution, 254);
  EXPECT_EQ(c.header.y_resolution, 254);
}

TEST(JpegDecode, YcckMatchesImageMagick) {
  Bytes raw = load("ycck.raw");
  Capture c;
  ASSERT_EQ(decode(load("ycck.jpg"), &c), 0);
  EXPECT_EQ(c.header.bits, 32);
  EXPECT_EQ(c.header.compression, 0u);
  int worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int i = 0; i < 48 * 4; ++i)
      worst = std::max(worst, std::abs(c.rows[y][i] - raw[size_t(y) * 48 * 4 + i]));
  EXPECT_LE(worst, 1);
}

// The Adobe transform byte picks the four-component conversion.
TEST(JpegDecode, AdobeTransformOfFourComponents) {
  Bytes b = load("ycck.jpg");
  size_t app14 = find_marker(b, 0xEE);
  ASSERT_NE(app14, std::string::npos);
  auto with = [&](int transform, Capture *c) {
    Bytes e = b;
    e[app14 + 4 + 11] = uint8_t(transform);
    ASSERT_EQ(decode(e, c), 0);
  };
  Capture inverted, stored, bgrx;
  with(0, &inverted);
  with(5, &stored);
  with(6, &bgrx);
  EXPECT_EQ(stored.header.compression, 0u);
  for (int i = 0; i < 48 * 4; ++i) ASSERT_EQ(inverted.rows[7][i], 255 - stored.rows[7][i]);
  EXPECT_EQ(bgrx.header.compression, uint32_t(IMG_COMPRESSION_BGRX));
  EXPECT_EQ(bgrx.rows[7][3], stored.rows[7][3]);  // K as stored
}

// ---- Markers and tables ----------------------------------------------------

TEST(JpegDecode, SoiSearchReachesFiveThousandBytes) {
  Bytes base = load("s420.jpg");
  Capture plain;
  ASSERT_EQ(decode(base, &plain), 0);
  Bytes near = insert(base, 0, Bytes(3000, 0x11));
  Capture c;
  ASSERT_EQ(decode(near, &c), 0);
  EXPECT_EQ(c.rows, plain.rows);
  Capture far;
  EXPECT_EQ(decode(insert(base, 0, Bytes(6000, 0x11)), &far), IMG_ERR_BAD_DATA);
  EXPECT_EQ(far.header_calls, 0);
  Capture empty;
  EXPECT_EQ(decode(Bytes{0xFF}, &empty), IMG_ERR_READ);
}

TEST(JpegDecode, RefusedFrameKindsAnswerUnknown) {
  for (uint8_t sof : {0xC5, 0xCB}) {
    SCOPED_TRACE(int(sof));
    Bytes b = load("s444.jpg");
    b[find_marker(b, 0xC0)] = 0xFF;
    b[find_marker(b, 0xC0) + 1] = sof;
    Capture c;
    EXPECT_EQ(decode(b, &c), IMG_ERR_UNKNOWN);
    EXPECT_EQ(c.header_calls, 0);
  }
}

// The DNL segment follows the first scan; without one the frame is refused.
TEST(JpegDecode, HeightZeroTakesDnl) {
  for (const char *name : {"s420.jpg", "s420_prog.jpg", "s420_ari.jpg"}) {
    SCOPED_TRACE(name);
    Bytes b = load(name);
    Capture plain;
    ASSERT_EQ(decode(b, &plain), 0);
    size_t sof = std::min({find_marker(b, 0xC0), find_marker(b, 0xC2), find_marker(b, 0xC9)});
    b[sof + 5] = 0, b[sof + 6] = 0;
    Capture none;
    EXPECT_EQ(decode(b, &none), IMG_ERR_BAD_DATA);
    b = insert(b, after_scan(b, find_marker(b, 0xDA)), {0xFF, 0xDC, 0x00, 0x04, 0x00, 0x20});
    Capture c;
    ASSERT_EQ(decode(b, &c), 0);
    EXPECT_EQ(c.header.height, 32);
    EXPECT_EQ(c.rows, plain.rows);
  }
}

TEST(JpegDecode, MissingDqtUsesDefaultTables) {
  // Quality 50 writes the standard luminance table unscaled.
  Bytes b = load("grey_q50.jpg");
  Capture with;
  ASSERT_EQ(decode(b, &with), 0);
  size_t dqt = find_marker(b, 0xDB);
  b.erase(b.begin() + dqt, b.begin() + segment_end(b, dqt));
  Capture without;
  ASSERT_EQ(decode(b, &without), 0);
  EXPECT_EQ(without.rows, with.rows);
}

TEST(JpegDecode, FrameQuantTableNumberIsHonoured) {
  Bytes b = load("s444.jpg");
  Capture plain;
  ASSERT_EQ(decode(b, &plain), 0);
  // Renumber the chroma table to 2 in DQT and frame.
  bool renamed = false;
  for (size_t dqt = find_marker(b, 0xDB); dqt != std::string::npos;
       dqt = find_marker(b, 0xDB, dqt + 2)) {
    for (size_t at = dqt + 4; at < segment_end(b, dqt); at += 65)
      if (b[at] == 1) b[at] = 2, renamed = true;
  }
  ASSERT_TRUE(renamed);
  size_t sof = find_marker(b, 0xC0);
  b[sof + 10 + 3 + 2] = 2;
  b[sof + 10 + 6 + 2] = 2;
  Capture c;
  ASSERT_EQ(decode(b, &c), 0);
  EXPECT_EQ(c.rows, plain.rows);
}

// Four DC and four AC tables exist; other numbers and classes are refused.
TEST(JpegDecode, HuffmanTableNumbersAreChecked) {
  for (uint8_t bad : {0x14, 0x04, 0x20}) {
    Bytes b = load("s444.jpg");
    b[find_marker(b, 0xC4) + 4] = bad;
    Capture c;
    EXPECT_EQ(decode(b, &c), IMG_ERR_BAD_DATA);
  }
  // DC table 0 renamed 3, in its DHT and in the scan.
  Bytes b = load("s444.jpg");
  Capture plain;
  ASSERT_EQ(decode(b, &plain), 0);
  size_t dht = find_marker(b, 0xC4);
  ASSERT_EQ(b[dht + 4], 0x00);
  b[dht + 4] = 0x03;
  size_t sos = find_marker(b, 0xDA);
  ASSERT_EQ(b[sos + 6], 0x00);
  b[sos + 6] = 0x30;
  Capture c;
  ASSERT_EQ(decode(b, &c), 0);
  EXPECT_EQ(c.rows, plain.rows);
}

TEST(JpegDecode, BadDacEntriesAreIgnored) {
  Bytes b = load("s420_arith.jpg");
  Capture plain;
  ASSERT_EQ(decode(b, &plain), 0);
  // Table class 3, table 15 and a DC bound pair with L > U.
  Bytes dac = {0xFF, 0xCC, 0x00, 0x08, 0x3F, 0x22, 0x0F, 0x07, 0x00, 0x1F};
  dac[3] = 0x08;
  b = insert(b, find_marker(b, 0xDA), Bytes(dac.begin(), dac.begin() + 10));
  Capture c;
  ASSERT_EQ(decode(b, &c), 0);
  EXPECT_EQ(c.rows, plain.rows);
}

// ---- Restarts and damaged data ---------------------------------------------

TEST(JpegDecode, RestartIntervalWithoutMarkersStillDecodes) {
  Bytes b = load("s420.jpg");
  Capture plain;
  ASSERT_EQ(decode(b, &plain), 0);
  b = insert(b, find_marker(b, 0xDA), {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x02});
  Capture c;
  ASSERT_EQ(decode(b, &c), 0);
  EXPECT_EQ(c.rows, plain.rows);
}

TEST(JpegDecode, MarkerInsideDataEndsScanLikeTruncation) {
  for (const char *name : {"s420.jpg", "s420_arith.jpg", "s420_rst.jpg"}) {
    SCOPED_TRACE(name);
    Bytes b = load(name);
    size_t cut = find_marker(b, 0xDA) + (b.size() - find_marker(b, 0xDA)) / 2;
    if (b[cut] == 0xFF) ++cut;
    Bytes truncated(b.begin(), b.begin() + cut);
    Bytes marked = insert(truncated, cut, {0xFF, 0xD9, 0x12, 0x34, 0x56});
    Capture t, m;
    ASSERT_EQ(decode(truncated, &t), 0);
    ASSERT_EQ(decode(marked, &m), 0);
    ASSERT_GT(t.rows.size(), 0u);
    EXPECT_EQ(t.rows, m.rows);
  }
}

TEST(JpegDecode, GarbageEntropyDataStaysInBounds) {
  // A DC table with one 1-bit code: data of all ones matches no code.
  Bytes b = load("grey.jpg");
  size_t sos = find_marker(b, 0xDA);
  Bytes junk(b.begin(), b.begin() + segment_end(b, sos));
  for (int i = 0; i < 3000; ++i) junk.push_back(i % 3 ? 0xFE : 0x7F);
  Capture c;
  EXPECT_EQ(decode(junk, &c), 0);
  EXPECT_EQ(c.rows.size(), 32u);
}

// A 16 x 8 grey baseline stream (quantisers 1, the standard tables) whose
// entropy data `put` writes.
template <typename Put>
Bytes two_block_stream(Put put) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  b.insert(b.end(), 64, 1);
  Bytes sof = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 16, 1, 1, 0x11, 0};
  b.insert(b.end(), sof.begin(), sof.end());
  for (int kind = 0; kind < 2; ++kind) {
    const JpegHuffmanSpec &spec = jpeg_standard_huffman(kind);
    int length = 2 + 1 + 16 + spec.symbol_count;
    Bytes dht = {0xFF, 0xC4, uint8_t(length >> 8), uint8_t(length), uint8_t(kind << 4)};
    dht.insert(dht.end(), spec.counts, spec.counts + 16);
    dht.insert(dht.end(), spec.symbols, spec.symbols + spec.symbol_count);
    b.insert(b.end(), dht.begin(), dht.end());
  }
  Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
  b.insert(b.end(), sos.begin(), sos.end());
  JpegHuffmanCodes dc, ac;
  jpeg_huffman_build(jpeg_standard_huffman(0), &dc);
  jpeg_huffman_build(jpeg_standard_huffman(1), &ac);
  uint8_t data[256];
  JpegBitWriter w;
  w.out = data;
  put(&w, dc, ac);
  jpeg_flush_bits(&w);
  b.insert(b.end(), data, w.out);
  b.push_back(0xFF);
  b.push_back(0xD9);
  return b;
}

void put_symbol(JpegBitWriter *w, const JpegHuffmanCodes &t, int symbol) {
  jpeg_put_bits(w, t.code[symbol], t.length[symbol]);
}

TEST(JpegDecode, RunPastTheBlockEndLeavesItsValueBitsUnread) {
  // The second block: DC difference 31, nothing else.
  auto second = [](JpegBitWriter *w, const JpegHuffmanCodes &dc, const JpegHuffmanCodes &ac) {
    put_symbol(w, dc, 5);
    jpeg_put_bits(w, 31, 5);
    put_symbol(w, ac, 0x00);
  };
  Bytes clean = two_block_stream([&](JpegBitWriter *w, const JpegHuffmanCodes &dc,
                                     const JpegHuffmanCodes &ac) {
    put_symbol(w, dc, 0);
    put_symbol(w, ac, 0x00);
    second(w, dc, ac);
  });
  // The first block reaches position 63 and then codes a run of one more
  // zero before a value: the block ends there, and the next bits are the
  // second block's, not that value's.
  Bytes damaged = two_block_stream([&](JpegBitWriter *w, const JpegHuffmanCodes &dc,
                                       const JpegHuffmanCodes &ac) {
    put_symbol(w, dc, 0);
    for (int i = 0; i < 3; ++i) put_symbol(w, ac, 0xF0);
    put_symbol(w, ac, 0xD1);
    jpeg_put_bits(w, 1, 1);
    put_symbol(w, ac, 0x11);
    second(w, dc, ac);
  });
  Capture a, b;
  ASSERT_EQ(decode(clean, &a), 0);
  ASSERT_EQ(decode(damaged, &b), 0);
  ASSERT_EQ(a.rows.size(), 8u);
  ASSERT_EQ(b.rows.size(), 8u);
  EXPECT_EQ(a.rows[0][12], 132);  // 128 + 31 / 8, rounded
  for (int r = 0; r < 8; ++r)
    for (int x = 8; x < 16; ++x) ASSERT_EQ(b.rows[r][x], a.rows[r][x]) << r << "," << x;
}

TEST(JpegDecode, SlotRowsMatchTheDeliveredRowsUnderEveryDecodeOption) {
  // Rows built in the slot's own storage and rows the sink copies, cuts,
  // scales or reduces come from the same delivered rows.
  Bytes b = load("s420.jpg");
  Capture c;
  ASSERT_EQ(decode(b, &c), 0);
  int width = c.header.width, height = c.header.height;
  void *block = mem_alloc(b.size());
  std::memcpy(block, b.data(), b.size());
  struct Option {
    int reduce, limit_w, limit_h, rx, ry, rw, rh;
  } const options[] = {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 5, 3, 17, 9}, {0, 16, 8, 0, 0, 0, 0},
                       {8, 0, 0, 0, 0, 0, 0}};
  for (const Option &o : options) {
    IMGLOW_set_decomp_reduction(o.reduce);
    IMGLOW_set_decompsize(o.limit_w, o.limit_h);
    IMGLOW_set_decomp_rect(o.rx, o.ry, o.rw, o.rh);
    int handle = IMG_decompress_bitmap_mem(block, 0);
    IMGLOW_set_decomp_reduction(0);
    IMGLOW_set_decompsize(0, 0);
    IMGLOW_set_decomp_rect(0, 0, 0, 0);
    ASSERT_GE(handle, 0);
    const ImageSlot *s = slot_get(handle);
    if (o.reduce) {
      EXPECT_EQ(s->dib->bits, 8);
    } else if (o.limit_w) {
      EXPECT_EQ(s->width, o.limit_w);
      EXPECT_EQ(s->height, o.limit_h);
    } else {
      int w = o.rw ? o.rw : width, h = o.rh ? o.rh : height;
      ASSERT_EQ(s->width, w);
      ASSERT_EQ(s->height, h);
      for (int y = 0; y < h; ++y) {
        const uint8_t *stored = dib_pixels(s->dib) + size_t(h - 1 - y) * s->bytes_per_line;
        const Bytes &row = c.rows[size_t(o.ry + y)];
        ASSERT_EQ(std::memcmp(stored, row.data() + 3 * o.rx, size_t(w) * 3), 0) << "row " << y;
        for (int i = 3 * w; i < s->bytes_per_line; ++i) ASSERT_EQ(stored[i], 0) << "padding";
      }
    }
    IMG_delete_bitmap(handle);
  }
  mem_free(block);
}

// ---- Progressive, arithmetic and multi-scan data ---------------------------

int count_markers(const Bytes &b, uint8_t m) {
  int n = 0;
  for (size_t at = find_marker(b, m); at != std::string::npos; at = find_marker(b, m, at + 2)) ++n;
  return n;
}

// jpegtran transcodes keep the coefficients: every form decodes to the
// pixels of the baseline file.
TEST(JpegDecode, TranscodesDecodeLikeTheirBaseline) {
  struct Form {
    const char *suffix;
    uint8_t sof;
  } forms[] = {{"_prog", 0xC2}, {"_ari", 0xC9}, {"_progari", 0xCA}, {"_scans", 0xC2},
               {"_seqscans", 0xC0}, {"_scansari", 0xCA}};
  for (const char *base : {"grey", "s444", "s422", "s420", "s411", "s440", "s420_rst",
                           "s444_rst", "ycck"}) {
    Capture plain;
    ASSERT_EQ(decode(load(std::string(base) + ".jpg"), &plain), 0);
    for (const Form &f : forms) {
      std::string name = std::string(base) + f.suffix + ".jpg";
      // No scripts for one component's sequential scans or for four components.
      bool scripted = f.suffix[1] == 's';
      if (std::string(base) == "grey" && std::string(f.suffix) == "_seqscans") continue;
      if (std::string(base) == "ycck" && scripted) continue;
      SCOPED_TRACE(name);
      Bytes b = load(name);
      ASSERT_NE(find_marker(b, f.sof), std::string::npos);
      if (f.sof != 0xC9) EXPECT_GT(count_markers(b, 0xDA), 1);
      Capture c;
      ASSERT_EQ(decode(b, &c), 0);
      EXPECT_EQ(c.header.bits, plain.header.bits);
      EXPECT_EQ(c.header.height, 32);
      EXPECT_EQ(c.indices, plain.indices);
      EXPECT_EQ(c.rows, plain.rows);
    }
  }
  // The scripted scans carry two DHT segments in a row before a scan.
  Bytes scans = load("s420_scans.jpg");
  size_t dht = find_marker(scans, 0xC4);
  ASSERT_NE(dht, std::string::npos);
  EXPECT_EQ(scans[segment_end(scans, dht) + 1], 0xC4);
}

// Cut short anywhere, a progressive file yields the rows its scans reached:
// every row once the first scan is whole, the bands before the cut while
// it is not (arithmetic data goes on through the zeros after its end for a
// while, which covers these small images). Blocks that the last scan
// finished before the cut are exact.
TEST(JpegDecode, TruncatedProgressiveDeliversTheRowsItReached) {
  for (const char *name : {"s420_prog.jpg", "s420_progari.jpg", "s444_scans.jpg",
                           "grey_prog.jpg", "s444_rst_prog.jpg"}) {
    SCOPED_TRACE(name);
    Bytes b = load(name);
    Capture full;
    ASSERT_EQ(decode(b, &full), 0);
    size_t first_sos = find_marker(b, 0xDA), last_sos = first_sos;
    for (size_t at = first_sos; at != std::string::npos; at = find_marker(b, 0xDA, at + 2))
      last_sos = at;
    size_t last_data = segment_end(b, last_sos);
    size_t cuts[] = {segment_end(b, first_sos) + 3, (first_sos + b.size()) / 2,
                     last_data + (b.size() - last_data) * 3 / 4};
    for (size_t cut : cuts) {
      SCOPED_TRACE(cut);
      Capture c;
      ASSERT_EQ(decode(Bytes(b.begin(), b.begin() + cut), &c), 0);
      if (cut < after_scan(b, first_sos) && !std::strstr(name, "ari"))
        ASSERT_LE(c.rows.size(), 16u);
      else
        ASSERT_EQ(c.rows.size(), 32u);
      for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(c.indices[i], int(i));
    }
    Capture late;
    ASSERT_EQ(decode(Bytes(b.begin(), b.begin() + cuts[2]), &late), 0);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(late.rows[y], full.rows[y]);
  }
}

// Segments between scans are read (or skipped) and decoding goes on; a
// frame header there ends the scans and the image comes from those before.
TEST(JpegDecode, SegmentsBetweenScans) {
  Bytes b = load("s420_prog.jpg");
  Capture plain;
  ASSERT_EQ(decode(b, &plain), 0);
  size_t second = find_marker(b, 0xDA, find_marker(b, 0xDA) + 2);
  ASSERT_NE(second, std::string::npos);
  Bytes com = {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};
  Bytes app = {0xFF, 0xE3, 0x00, 0x04, 0xFF, 0xDA};
  Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
  // The table segment before the second scan, twice more.
  size_t dht = find_marker(b, 0xC4, find_marker(b, 0xDA));
  ASSERT_LT(dht, second);
  Bytes table(b.begin() + dht, b.begin() + segment_end(b, dht));
  Bytes between = com;
  between.insert(between.end(), table.begin(), table.end());
  between.insert(between.end(), app.begin(), app.end());
  between.insert(between.end(), table.begin(), table.end());
  between.insert(between.end(), dri.begin(), dri.end());
  Capture c;
  ASSERT_EQ(decode(insert(b, second, between), &c), 0);
  EXPECT_EQ(c.rows, plain.rows);

  Bytes sof(b.begin() + find_marker(b, 0xC2), b.begin() + segment_end(b, find_marker(b, 0xC2)));
  sof[1] = 0xC0;
  Capture stopped, dc_only;
  ASSERT_EQ(decode(insert(b, second, sof), &stopped), 0);
  ASSERT_EQ(stopped.rows.size(), 32u);
  EXPECT_NE(stopped.rows, plain.rows);
  // What the first scan gave: the same as a file that ends there.
  Bytes first(b.begin(), b.begin() + after_scan(b, find_marker(b, 0xDA)));
  first.push_back(0xFF), first.push_back(0xD9);
  ASSERT_EQ(decode(first, &dc_only), 0);
  EXPECT_EQ(stopped.rows, dc_only.rows);
}

// Random damage inside the scans of every kind of multi-scan file stays
// within the buffers (run under the sanitizers) and still gives every row.
TEST(JpegDecode, DamagedMultiScanDataStaysInBounds) {
  uint32_t seed = 1;
  for (const char *name : {"s420_prog.jpg", "s420_progari.jpg", "s420_scans.jpg",
                           "s444_rst_progari.jpg", "s422_seqscans.jpg", "s440_ari.jpg",
                           "s420_scansari.jpg", "ycck_progari.jpg"}) {
    SCOPED_TRACE(name);
    Bytes b = load(name);
    size_t from = segment_end(b, find_marker(b, 0xDA));
    for (int round = 0; round < 40; ++round) {
      Bytes e = b;
      for (int i = 0; i < 6; ++i) {
        seed = seed * 1103515245u + 12345u;
        size_t at = from + (seed >> 8) % (e.size() - from - 2);
        e[at] = uint8_t(seed >> 24);
      }
      Capture c;
      int rc = decode(e, &c);
      if (rc == 0) EXPECT_EQ(c.rows.size(), 32u);
    }
  }
}

// A frame too large for a coefficient store in 32-bit memory is refused
// instead of wrapping its size.
TEST(JpegDecode, CoefficientStoreSizeDoesNotWrap) {
  if (sizeof(void *) > 4) GTEST_SKIP() << "store fits a 64-bit address space";
  Bytes b = load("s420_prog.jpg");
  size_t sof = find_marker(b, 0xC2);
  for (int i = 5; i < 9; ++i) b[sof + i] = 0xFF;
  Capture c;
  EXPECT_EQ(decode(b, &c), IMG_ERR_NO_MEMORY);
}

// A noisy image at quality 100 has scan data many times the size of the
// read buffer and MCUs that straddle its refills; cjpeg writes it in each
// process and djpeg decodes the baseline file.
TEST(JpegDecode, LargeScansAcrossBufferRefills) {
  if (std::system("command -v cjpeg >/dev/null 2>&1 && command -v djpeg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "cjpeg and djpeg are not installed";
  std::string dir = save_fixture::temp_folder("jpeg_large_scans");
  const int w = 256, h = 192;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  uint32_t seed = 7;
  for (int i = 0; i < w * h * 3; ++i) {
    seed = seed * 1664525u + 1013904223u;
    ppm.push_back(char(seed >> 24));
  }
  std::ofstream(dir + "/noise.ppm", std::ios::binary) << ppm;
  struct Form {
    const char *name, *options;
  } forms[] = {{"base", "-sample 2x1"}, {"prog", "-sample 2x1 -progressive"},
               {"ari", "-sample 2x1 -arithmetic"}, {"progari", "-sample 2x1 -progressive -arithmetic"},
               {"rst", "-sample 2x1 -progressive -restart 7B"}};
  Capture base;
  for (const Form &f : forms) {
    SCOPED_TRACE(f.name);
    std::string jpg = dir + "/" + f.name + ".jpg";
    ASSERT_EQ(std::system(("cjpeg -quality 100 " + std::string(f.options) + " '" + dir +
                           "/noise.ppm' > '" + jpg + "'").c_str()),
              0);
    Bytes b = load_path(jpg);
    ASSERT_GT(b.size(), size_t(3 * kJpegScanReadBytes));
    Capture c;
    ASSERT_EQ(decode(b, &c), 0);
    ASSERT_EQ(c.rows.size(), size_t(h));
    if (&f == forms) {
      ASSERT_EQ(std::system(("djpeg -dct int -nosmooth -pnm '" + jpg + "' > '" + dir +
                             "/base.pnm'").c_str()),
                0);
      Pnm p;
      ASSERT_TRUE(read_pnm_path(dir + "/base.pnm", &p));
      EXPECT_LE(max_difference(c, p), 1);
      base = c;
    } else {
      // The same encoder settings give the same coefficients in every process.
      EXPECT_EQ(c.rows, base.rows);
    }
  }
}

// A sparse progressive image decoded right after a dense one of the same
// size (whose coefficient memory the allocator is apt to hand out again)
// gives the pixels of its baseline file: nothing the dense image left in
// that memory shows through.
TEST(JpegDecode, ProgressiveAfterADenseOneOfTheSameSize) {
  if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "cjpeg is not installed";
  std::string dir = save_fixture::temp_folder("jpeg_prog_reuse");
  const int w = 256, h = 192;
  std::string noise = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::string smooth = noise;
  uint32_t seed = 11;
  for (int i = 0; i < w * h * 3; ++i) {
    seed = seed * 1664525u + 1013904223u;
    noise.push_back(char(seed >> 24));
    smooth.push_back(char((i / 3 % w + i / 3 / w + 40 * (i % 3)) & 0xFF));
  }
  std::ofstream(dir + "/noise.ppm", std::ios::binary) << noise;
  std::ofstream(dir + "/smooth.ppm", std::ios::binary) << smooth;
  const struct {
    const char *out, *options, *in;
  } files[] = {{"dense", "-quality 100 -sample 2x1 -progressive", "noise"},
               {"sparse_prog", "-quality 50 -sample 2x1 -progressive", "smooth"},
               {"sparse_base", "-quality 50 -sample 2x1", "smooth"}};
  for (const auto &f : files)
    ASSERT_EQ(std::system(("cjpeg " + std::string(f.options) + " '" + dir + "/" + f.in +
                           ".ppm' > '" + dir + "/" + f.out + ".jpg'").c_str()),
              0);
  Bytes dense = load_path(dir + "/dense.jpg"), sparse = load_path(dir + "/sparse_prog.jpg");
  Capture base;
  ASSERT_EQ(decode(load_path(dir + "/sparse_base.jpg"), &base), 0);
  ASSERT_EQ(base.rows.size(), size_t(h));
  for (int round = 0; round < 3; ++round) {
    Capture d, c;
    ASSERT_EQ(decode(dense, &d), 0);
    ASSERT_EQ(decode(sparse, &c), 0);
    EXPECT_EQ(c.rows, base.rows) << "round " << round;
  }
}

// Sequential data that ends early: the band in which it ends is completed
// with zero blocks (mid-grey), and the bands below are not delivered.
TEST(JpegDecode, MissingSequentialDataEndsWithItsBand) {
  Bytes b = load("s444.jpg");
  size_t sos = find_marker(b, 0xDA);
  Capture c;
  ASSERT_EQ(decode(Bytes(b.begin(), b.begin() + segment_end(b, sos) + 200), &c), 0);
  ASSERT_GT(c.rows.size(), 0u);
  ASSERT_LT(c.rows.size(), 32u);
  EXPECT_EQ(c.rows.size() % 8, 0u);
  const Bytes &last = c.rows.back();
  for (size_t x = last.size() - 24; x < last.size(); ++x) ASSERT_EQ(last[x], 128);
}

// ---- Settings -----------------------------------------------------------

TEST(JpegDecode, TablesStreamWithRgbFlag) {
  Bytes full = load("s444.jpg");
  // Abbreviated image: SOI, frame, scan; tables: SOI, DQT, DHT, EOI after it.
  Bytes image = {0xFF, 0xD8}, tables = {0xFF, 0xD8};
  for (size_t at = 2; at < full.size();) {
    uint8_t m = full[at + 1];
    if (m == 0xDA) {
      image.insert(image.end(), full.begin() + at, full.end());
      break;
    }
    size_t end = segment_end(full, at);
    Bytes &to = (m == 0xDB || m == 0xC4) ? tables : image;
    to.insert(to.end(), full.begin() + at, full.begin() + end);
    at = end;
  }
  tables.push_back(0xFF), tables.push_back(0xD9);
  uint32_t offset = uint32_t(image.size());
  Bytes both = image;
  both.insert(both.end(), tables.begin(), tables.end());
  Capture plain, split, rgb;
  ASSERT_EQ(decode(full, &plain), 0);
  jpeg_set_tables_offset(offset);
  ASSERT_EQ(decode(both, &split), 0);
  EXPECT_EQ(split.rows, plain.rows);
  jpeg_set_tables_offset(offset | 0x80000000u);
  ASSERT_EQ(decode(both, &rgb), 0);
  // Without conversion the third byte is luminance.
  const uint8_t *p = plain.rows[10].data() + 3 * 20, *q = rgb.rows[10].data() + 3 * 20;
  double luma = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
  EXPECT_NEAR(q[2], luma, 2.0);
  // The setting lasts one call.
  Capture again;
  ASSERT_EQ(decode(both, &again), 0);
  EXPECT_NE(again.rows, plain.rows);
}

TEST(JpegDecode, CoefficientOutput) {
  Capture samples, coefs, progressive;
  Bytes b = load("s420.jpg"), p = load("s420_prog.jpg");
  b[find_marker(b, 0xC0) + 8] = 45;  // width 45: padded to 48
  p[find_marker(p, 0xC2) + 8] = 45;
  ASSERT_EQ(decode(b, &samples), 0);
  jpeg_set_coefficient_output(1);
  int rc = decode(b, &coefs);
  int rc_progressive = decode(p, &progressive);
  jpeg_set_coefficient_output(0);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(rc_progressive, 0);
  // The multi-scan decoder delivers the same coefficients.
  EXPECT_EQ(progressive.rows, coefs.rows);
  EXPECT_EQ(coefs.header.width, 48);
  EXPECT_EQ(coefs.header.height, 32);
  EXPECT_EQ(coefs.header.bits, 96);
  ASSERT_EQ(coefs.rows.size(), 32u);
  // The DC term of the block at (8, 8) is eight times its mean less 128.
  int32_t dc;
  std::memcpy(&dc, coefs.rows[8].data() + 8 * 4, 4);
  // Mean luminance of that block from the decoded colours.
  double sum = 0;
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) {
      const uint8_t *p = samples.rows[y].data() + 3 * x;
      sum += 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
    }
  EXPECT_NEAR(dc / 8.0 + 128, sum / 64, 3.0);
}

// ---- ICC profile ----------------------------------------------------------

Bytes icc_chunk(int seq, int count, const Bytes &payload) {
  Bytes b = {0xFF, 0xE2};
  int len = int(payload.size()) + 16;
  b.push_back(uint8_t(len >> 8)), b.push_back(uint8_t(len));
  const char id[] = "ICC_PROFILE";
  b.insert(b.end(), id, id + 12);
  b.push_back(uint8_t(seq)), b.push_back(uint8_t(count));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

void *icc_of(const Bytes &bytes, int *length) {
  void *block = mem_alloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  void *r = jpeg_get_icc_profile(s, 0, length);
  stream_open(s, 0, 0);
  mem_free(block);
  return r;
}

TEST(JpegDecode, IccProfileJoinsChunksInFileOrder) {
  Bytes b = load("grey.jpg");
  Bytes chunks;
  for (int i = 0; i < 3; ++i) {
    Bytes c = icc_chunk(i + 1, 3, Bytes(100 + i, uint8_t('a' + i)));
    chunks.insert(chunks.end(), c.begin(), c.end());
  }
  int length = -1;
  uint8_t *p = static_cast<uint8_t *>(icc_of(insert(b, 2, chunks), &length));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(length, 303);
  EXPECT_EQ(p[0], 'a');
  EXPECT_EQ(p[100], 'b');
  EXPECT_EQ(p[302], 'c');
  mem_free(p);
  EXPECT_EQ(icc_of(b, &length), nullptr);
  EXPECT_EQ(length, 0);
}

TEST(JpegDecode, IccChunksAreBounded) {
  // A chunk count of 0 with a large chunk, and a chunk shorter than its header.
  Bytes b = load("grey.jpg");
  Bytes big = icc_chunk(1, 0, Bytes(60000, 7));
  Bytes tiny = icc_chunk(2, 0, {});
  tiny[3] = 4;
  Bytes file = insert(insert(b, 2, tiny), 2, big);
  int length = 0;
  void *p = icc_of(file, &length);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(length, 60000);
  EXPECT_LE(size_t(length), mem_size(p));
  mem_free(p);
}

}  // namespace
