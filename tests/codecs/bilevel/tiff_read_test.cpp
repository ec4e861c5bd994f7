// The TIFF reader against the independent tools: fixtures made by
// tests/data/tiff/make_fixtures.sh decode pixel-equal to what the tools
// read; hand-built files for the directory, bound and sink-stop cases.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/bilevel/tiff_read.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/settings.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"

namespace {

const std::string kData = std::string(KORV_TEST_DATA) + "/tiff/";

bool have(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Any PNM on a pipe, samples scaled to 8 bits (16-bit samples by their high
// byte, as the reader keeps them).
bool read_pnm_pipe(const std::string &command, RgbImage *out) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return false;
  std::vector<uint8_t> data;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) data.insert(data.end(), buf, buf + n);
  if (pclose(p) != 0 || data.size() < 3 || data[0] != 'P') return false;
  const char kind = char(data[1]);
  size_t pos = 2;
  int fields[3] = {0, 0, 1};
  const int wanted = kind == '4' ? 2 : 3;
  for (int f = 0; f < wanted; ++f) {
    while (pos < data.size() && (isspace(data[pos]) || data[pos] == '#')) {
      if (data[pos] == '#')
        while (pos < data.size() && data[pos] != '\n') ++pos;
      else
        ++pos;
    }
    fields[f] = std::atoi(reinterpret_cast<const char *>(data.data()) + pos);
    while (pos < data.size() && isdigit(data[pos])) ++pos;
  }
  ++pos;
  out->width = fields[0];
  out->height = fields[1];
  const int maxval = fields[2];
  const int channels = kind == '6' ? 3 : 1;
  const int bytes = maxval > 255 ? 2 : 1;
  out->rgb.assign(size_t(out->width) * out->height * 3, 0);
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x)
      for (int c = 0; c < 3; ++c) {
        int v;
        if (kind == '4') {
          size_t at = pos + size_t(y) * ((out->width + 7) / 8) + size_t(x / 8);
          if (at >= data.size()) return false;
          v = (data[at] >> (7 - x % 8)) & 1 ? 0 : 255;
        } else {
          size_t at = pos + ((size_t(y) * out->width + x) * channels + (channels == 3 ? c : 0)) * bytes;
          if (at + bytes > data.size()) return false;
          v = bytes == 2 ? data[at] : data[at] * 255 / maxval;
        }
        out->rgb[(size_t(y) * out->width + x) * 3 + c] = uint8_t(v);
      }
  return true;
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// The largest channel difference, or -1 when the sizes differ.
int max_difference(const RgbImage &a, const RgbImage &b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// The raw bytes of a 32-bit slot's rows, top row first, 4 bytes a pixel.
std::vector<uint8_t> slot_cmyk(int handle) {
  const ImageSlot *s = slot_get(handle);
  std::vector<uint8_t> out;
  for (int y = 0; y < s->height; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    out.insert(out.end(), row.begin(), row.begin() + 4 * s->width);
  }
  return out;
}

struct ToolCase {
  const char *file;
  const char *reference;  // the tool pipeline; %s is the file
  int tolerance;
};

TEST(TiffRead, FixturesDecodeLikeTheTools) {
  if (!have("tifftopnm") || !have("tiff2rgba")) GTEST_SKIP() << "libtiff tools missing";
  const char *pnm = "tifftopnm %s 2>/dev/null";
  const char *rgba = "t=$(mktemp --suffix=.tif); tiff2rgba -c none %s $t 2>/dev/null && "
                     "tifftopnm $t 2>/dev/null | pamchannel -tupletype RGB 0 1 2 2>/dev/null | "
                     "pamtopnm; rm -f $t";
  // The netpbm reader takes floating-point samples for integers.
  const char *floats = "convert %s -depth 8 pgm:- 2>/dev/null";
  const ToolCase cases[] = {
      {"rgb.tif", pnm, 0},
      {"rgb_lzw.tif", pnm, 0},
      {"rgb_lzw_p2.tif", pnm, 0},
      {"rgb_packbits.tif", pnm, 0},
      {"rgb_zip.tif", pnm, 0},
      {"rgb_zip_p2.tif", pnm, 0},
      {"rgb_r1.tif", pnm, 0},
      {"rgb_r16_lzw.tif", pnm, 0},
      {"rgb_planar.tif", pnm, 0},
      {"rgb_planar_lzw_p2.tif", pnm, 0},
      {"rgb_be.tif", pnm, 0},
      {"rgb_be_lzw_p2.tif", pnm, 0},
      {"rgb_jpeg.tif", rgba, 10},  // decoders differ in chroma upsampling
      {"rgb_jpeg_r16.tif", rgba, 10},
      {"rgb16.tif", pnm, 0},
      {"rgb16_zip_p2.tif", pnm, 0},
      {"bilevel.tif", pnm, 0},
      {"bilevel_lsb.tif", pnm, 0},
      {"bilevel_lsb_lzw.tif", pnm, 0},
      {"bilevel_lsb_packbits.tif", pnm, 0},
      {"bilevel_white.tif", pnm, 0},
      {"bilevel_g3.tif", pnm, 0},
      {"bilevel_g3_fill.tif", pnm, 0},
      {"bilevel_g3_2d.tif", pnm, 0},
      {"bilevel_g4.tif", pnm, 0},
      {"bilevel_g4_r8.tif", pnm, 0},
      {"bilevel_g3_2d_r8_lsb.tif", pnm, 0},
      {"grey2.tif", pnm, 0},
      {"grey4.tif", pnm, 0},
      {"grey4_packbits.tif", pnm, 0},
      {"grey8.tif", pnm, 0},
      {"grey8_white.tif", pnm, 0},
      {"grey16.tif", pnm, 0},
      {"grey16_lzw_p2.tif", pnm, 0},
      {"grey16_be_zip_p2.tif", pnm, 0},
      {"grey_float.tif", floats, 1},
      {"grey_float_be.tif", floats, 1},
      {"palette.tif", pnm, 0},
      {"palette_lzw.tif", pnm, 0},
      {"ycbcr_1x1.tif", rgba, 3},
      {"ycbcr_2x1.tif", rgba, 3},
      {"ycbcr_2x2.tif", rgba, 3},
  };
  for (const ToolCase &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = kData + c.file;
    char command[1024];
    std::snprintf(command, sizeof command, c.reference, quoted(path).c_str());
    RgbImage want;
    ASSERT_TRUE(read_pnm_pipe(command, &want)) << command;
    const int handle = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(handle, 0);
    const RgbImage got = slot_rgb(handle);
    IMG_delete_bitmap(handle);
    const int worst = max_difference(got, want);
    EXPECT_GE(worst, 0) << "size " << got.width << "x" << got.height;
    EXPECT_LE(worst, c.tolerance) << first_difference(got, want);
  }
}

TEST(TiffRead, CmykKeepsTheInksOfTheFile) {
  if (!have("convert")) GTEST_SKIP() << "convert missing";
  for (const char *file : {"cmyk.tif", "cmyk_lzw.tif"}) {
    SCOPED_TRACE(file);
    const std::string path = kData + file;
    FILE *p = popen(("convert " + quoted(path) + " -depth 8 cmyk:- 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> want(37 * 23 * 4);
    ASSERT_EQ(std::fread(want.data(), 1, want.size(), p), want.size());
    pclose(p);
    const int handle = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(handle, 0);
    BitmapHeaderBlock h;
    IMGLOW_get_bitmap_header(handle, &h);
    EXPECT_EQ(h.bits, 32);
    EXPECT_EQ(h.compression, 0u);  // CMYK, not blue-green-red
    EXPECT_EQ(slot_cmyk(handle), want);
    IMG_delete_bitmap(handle);
  }
}

TEST(TiffRead, CieLabBecomesRgb) {
  const int handle = IMG_decompress_bitmap((kData + "lab.tif").c_str());
  ASSERT_GE(handle, 0);
  const RgbImage img = slot_rgb(handle);
  IMG_delete_bitmap(handle);
  ASSERT_EQ(img.width, 5);
  auto px = [&](int x) { return img.at(x, 0); };  // red, green, blue
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(px(0)[c], 20) << "black";
    EXPECT_GT(px(1)[c], 250) << "white";
    EXPECT_NEAR(px(2)[c], px(2)[0], 4) << "grey stays neutral";
  }
  EXPECT_GT(px(2)[0], px(0)[0] + 60);
  EXPECT_LT(px(2)[0], px(1)[0] - 60);
  EXPECT_GT(px(3)[0], px(3)[2] + 40) << "positive a and b: red over blue";
  EXPECT_GT(px(4)[2], px(4)[0] + 40) << "negative b: blue over red";
}

TEST(TiffRead, PagesOfAChainAndOfThePageIndex) {
  if (!have("tifftopnm")) GTEST_SKIP() << "tifftopnm missing";
  const std::string three = kData + "three_pages.tif";
  EXPECT_EQ(IMG_decompress_bitmap_page(three.c_str(), 3), IMG_ERR_PAGE);
  int handle = IMG_decompress_bitmap_page(three.c_str(), 2);
  ASSERT_GE(handle, 0);
  RgbImage want;
  ASSERT_TRUE(read_pnm_pipe("tifftopnm " + quoted(kData + "palette.tif") + " 2>/dev/null", &want));
  EXPECT_EQ(first_difference(slot_rgb(handle), want), "");
  IMG_delete_bitmap(handle);

  // The index reaches page 1 although the first directory links nowhere.
  const std::string indexed = kData + "page_index.tif";
  handle = IMG_decompress_bitmap_page(indexed.c_str(), 1);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(read_pnm_pipe("tifftopnm " + quoted(kData + "page_index_p1.tif") + " 2>/dev/null", &want));
  EXPECT_EQ(first_difference(slot_rgb(handle), want), "");
  IMG_delete_bitmap(handle);
  EXPECT_EQ(IMG_decompress_bitmap_page(indexed.c_str(), 2), IMG_ERR_PAGE);
}

}  // namespace

namespace {

TEST(TiffRead, TiledDecodeEqualsTheUntiledImage) {
  const int plain = IMG_decompress_bitmap((kData + "rgb.tif").c_str());
  ASSERT_GE(plain, 0);
  const RgbImage want = slot_rgb(plain);
  IMG_delete_bitmap(plain);
  for (const char *file : {"rgb_tiled.tif", "rgb_tiled_zip.tif"}) {
    SCOPED_TRACE(file);
    const int tiled = IMG_decompress_tiled_bitmap((kData + file).c_str(), 0);
    ASSERT_GE(tiled, 0);
    EXPECT_EQ(first_difference(slot_rgb(tiled), want), "");
    IMG_delete_bitmap(tiled);
  }
  // Group 4 tiles arrive as run rows.
  const int bilevel = IMG_decompress_bitmap((kData + "bilevel.tif").c_str());
  const int tiled_g4 = IMG_decompress_tiled_bitmap((kData + "bilevel_tiled_g4.tif").c_str(), 0);
  ASSERT_GE(bilevel, 0);
  ASSERT_GE(tiled_g4, 0);
  EXPECT_EQ(first_difference(slot_rgb(tiled_g4), slot_rgb(bilevel)), "");
  IMG_delete_bitmap(bilevel);
  IMG_delete_bitmap(tiled_g4);
  // A page without tiles is refused.
  EXPECT_EQ(IMG_decompress_tiled_bitmap((kData + "rgb.tif").c_str(), 0), IMG_ERR_NOT_TILED);
}

// ---- Hand-built files ------------------------------------------------------

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// A little-endian TIFF: header, directories in order (each linked to the
// next unless `next` says otherwise), then the data block.
struct TiffBuilder {
  std::vector<std::vector<Entry>> ifds;
  std::vector<uint8_t> data;         // placed after the directories
  std::vector<int64_t> next;         // per directory: -1 the next one, else that offset
  uint32_t data_at() const {
    uint32_t at = 8;
    for (const auto &d : ifds) at += uint32_t(2 + 12 * d.size() + 4);
    return at;
  }
  uint32_t ifd_at(size_t k) const {
    uint32_t at = 8;
    for (size_t i = 0; i < k; ++i) at += uint32_t(2 + 12 * ifds[i].size() + 4);
    return at;
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    put32(b, 8);
    for (size_t k = 0; k < ifds.size(); ++k) {
      put16(b, uint32_t(ifds[k].size()));
      for (const Entry &e : ifds[k]) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, e.count);
        put32(b, e.value);
      }
      int64_t n = k < next.size() && next[k] >= 0 ? next[k] : -1;
      put32(b, n >= 0 ? uint32_t(n) : (k + 1 < ifds.size() ? ifd_at(k + 1) : 0));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
};

// An 8-bit grey page of w x h whose strips are `strips` (offsets relative to
// the data block) with `rows_per_strip`.
std::vector<Entry> grey_page(uint32_t w, uint32_t h, uint32_t compression, uint32_t rows_per_strip,
                             uint32_t offsets, uint32_t strip_count, uint32_t counts) {
  return {{256, 4, 1, w},           {257, 4, 1, h},
          {258, 3, 1, 8},           {259, 3, 1, compression},
          {262, 3, 1, 1},           {273, 4, strip_count, offsets},
          {277, 3, 1, 1},           {278, 4, 1, rows_per_strip},
          {279, 4, strip_count, counts}};
}

struct Capture {
  int rc = 0;
  BitmapHeaderBlock header{};
  std::vector<std::vector<uint8_t>> rows;
  int stop_at = -1, stop_with = 0;
};

int capture_header(const BitmapHeaderBlock *h, void *user) {
  auto *c = static_cast<Capture *>(user);
  c->header = *h;
  if (h->height > 100000) return IMG_ERR_NO_MEMORY;
  c->rows.assign(size_t(h->height), {});
  return 0;
}

int capture_line(const uint8_t *row, void *user, int r, int length) {
  auto *c = static_cast<Capture *>(user);
  if (r < 0 || r >= int(c->rows.size())) return IMG_ERR_BAD_DATA;
  c->rows[size_t(r)].assign(row, row + length);
  return r == c->stop_at ? c->stop_with : 0;
}

Capture decode_bytes(const std::vector<uint8_t> &file, int page = 0, Capture c = Capture()) {
  void *block = mem_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  c.rc = IMGLOW_decompress_bitmap_mem(block, page, capture_line, &c, capture_header);
  mem_free(block);
  return c;
}

// TIFF-style LZW of `in` as one code stream (9-bit codes only: no string
// is ever repeated long enough to need more).
std::vector<uint8_t> lzw_literal(const std::vector<uint8_t> &in, bool clear_first = true) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](int code) {
    acc = (acc << 9) | uint32_t(code);
    bits += 9;
    while (bits >= 8) {
      out.push_back(uint8_t(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  // Every literal is its own code; a clear every 200 keeps the width at 9.
  if (clear_first) put(256);
  for (size_t i = 0; i < in.size(); ++i) {
    if (i && i % 200 == 0) put(256);
    put(in[i]);
  }
  put(257);
  if (bits) out.push_back(uint8_t(acc << (8 - bits)));
  return out;
}

TEST(TiffRead, DirectoryBoundsAndChains) {
  const std::vector<uint8_t> pixels(16, 7);
  auto one_page = [&](size_t entries) {
    TiffBuilder t;
    t.ifds.push_back(grey_page(4, 4, 1, 4, 0, 1, 16));
    t.ifds[0].resize(entries, Entry{0xFFF0, 3, 1, 0});
    t.ifds[0][5].value = t.data_at();
    t.data = pixels;
    return t;
  };
  EXPECT_EQ(decode_bytes(one_page(9).bytes()).rc, 0);
  TiffBuilder two = one_page(9);
  two.ifds.resize(2);
  two.ifds[1] = {{256, 4, 1, 4}, {257, 4, 1, 4}};  // 2 entries: refused as a first directory
  EXPECT_EQ(decode_bytes(two.bytes()).rc, 0) << "a later short directory ends the chain";
  EXPECT_EQ(decode_bytes(two.bytes(), 1).rc, IMG_ERR_PAGE);

  TiffBuilder first_short;
  first_short.ifds.push_back({{256, 4, 1, 4}, {257, 4, 1, 4}});
  EXPECT_EQ(decode_bytes(first_short.bytes()).rc, IMG_ERR_BAD_DATA);
  EXPECT_EQ(decode_bytes(one_page(551).bytes()).rc, IMG_ERR_BAD_DATA);

  // A cycle of three directories never ends the walk by itself.
  TiffBuilder cycle;
  for (int k = 0; k < 3; ++k) cycle.ifds.push_back(grey_page(4, 4, 1, 4, 0, 1, 16));
  for (auto &d : cycle.ifds) d[5].value = cycle.data_at();
  cycle.next = {-1, -1, int64_t(cycle.ifd_at(0))};
  cycle.data = pixels;
  EXPECT_EQ(decode_bytes(cycle.bytes(), 2).rc, 0);
  EXPECT_EQ(decode_bytes(cycle.bytes(), 40000).rc, IMG_ERR_PAGE);
}

TEST(TiffRead, TextsAreBoundedAndClosed) {
  TiffBuilder t;
  t.ifds.push_back(grey_page(4, 4, 1, 4, 0, 1, 16));
  t.ifds[0].push_back({306, 2, 300, 0});
  t.ifds[0].push_back({315, 2, 300, 0});
  const uint32_t text_at = t.data_at() + 16;
  t.ifds[0][9].value = t.ifds[0][10].value = text_at;
  t.ifds[0][5].value = t.data_at();
  t.data.assign(16, 0);
  t.data.insert(t.data.end(), 300, 'x');  // no NUL anywhere
  ASSERT_EQ(decode_bytes(t.bytes()).rc, 0);
  char name[BITMAP_NAME_SIZE + 8], date[BITMAP_DATE_SIZE + 8];
  IMGLOW_get_bitmap_name(name, date);
  EXPECT_EQ(std::strlen(name), BITMAP_NAME_SIZE - 1);
  EXPECT_EQ(std::strlen(date), BITMAP_DATE_SIZE - 1);
  // A text pointing past the end of the file is cut where the file ends.
  t.ifds[0][10].value = t.data_at() + 16 + 290;
  ASSERT_EQ(decode_bytes(t.bytes()).rc, 0);
  IMGLOW_get_bitmap_name(name, date);
  EXPECT_EQ(std::string(name), std::string(10, 'x'));
  IMGLOW_set_bitmap_name("korvex imaging library", "12-24-2008");
}

TEST(TiffRead, StripTablesAreBoundedByTheFile) {
  // Each must fail cleanly, without reading or allocating past the file.
  struct Case {
    const char *name;
    std::function<void(TiffBuilder &)> change;
  };
  const Case cases[] = {
      {"offset past the end", [](TiffBuilder &t) { t.ifds[0][5].value = 0x7FFFFFF0; }},
      {"a billion strips in a small file",
       [](TiffBuilder &t) {
         t.ifds[0][5].count = 1000000000;
         t.ifds[0][7].value = 1;
       }},
      {"huge width", [](TiffBuilder &t) { t.ifds[0][0].value = 0xFFFFFFF0; }},
      {"selector beyond the samples", [](TiffBuilder &) {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t;
    t.ifds.push_back(grey_page(4, 4, 1, 4, 0, 1, 16));
    t.data.assign(16, 9);
    t.ifds[0][5].value = t.data_at();
    c.change(t);
    const bool selector = std::strcmp(c.name, "selector beyond the samples") == 0;
    void *block = mem_alloc(t.bytes().size());
    std::memcpy(block, t.bytes().data(), t.bytes().size());
    Capture cap;
    StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
    const uint32_t first = selector ? 0xFFFFFFFFu : 0;  // sample 1 of a one-sample page
    cap.rc = tiff_read(first, capture_line, &cap, capture_header, s);
    stream_open(s, 0, 0);
    mem_free(block);
    EXPECT_LT(cap.rc, 0);
  }
}

TEST(TiffRead, SampleSelectorPicksOneSample) {
  // An uncompressed RGB page: selector -1 gives the green bytes as grey.
  TiffBuilder t;
  t.ifds.push_back({{256, 4, 1, 3}, {257, 4, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
                    {273, 4, 1, 0}, {277, 3, 1, 3}, {278, 4, 1, 2}, {279, 4, 1, 18}});
  t.ifds[0][5].value = t.data_at();
  for (int i = 0; i < 18; ++i) t.data.push_back(uint8_t(i * 10));
  void *block = mem_alloc(t.bytes().size());
  std::memcpy(block, t.bytes().data(), t.bytes().size());
  Capture cap;
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  cap.rc = tiff_read(0xFFFFFFFFu, capture_line, &cap, capture_header, s);
  stream_open(s, 0, 0);
  mem_free(block);
  ASSERT_EQ(cap.rc, 0);
  EXPECT_EQ(cap.header.bits, 8);
  EXPECT_EQ(cap.header.palette[200].red, 200);
  ASSERT_EQ(cap.rows.size(), 2u);
  EXPECT_EQ(std::vector<uint8_t>(cap.rows[0].begin(), cap.rows[0].begin() + 3),
            (std::vector<uint8_t>{10, 40, 70}));
  EXPECT_EQ(std::vector<uint8_t>(cap.rows[1].begin(), cap.rows[1].begin() + 3),
            (std::vector<uint8_t>{100, 130, 160}));
}

TEST(TiffRead, LzwErrorsAndSinkStops) {
  // Two strips of 4 rows of 8 bytes; rows_per_strip 4, height 6 makes the
  // second strip short.
  auto build = [](bool bad_first, bool bad_second, uint32_t height) {
    std::vector<uint8_t> rows(8 * 4);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i);
    std::vector<uint8_t> a = lzw_literal(rows, !bad_first);
    std::vector<uint8_t> b = lzw_literal(std::vector<uint8_t>(rows.begin(), rows.begin() + 8 * (height - 4)), !bad_second);
    TiffBuilder t;
    t.ifds.push_back(grey_page(8, height, 5, 4, 0, 2, 0));
    const uint32_t base = t.data_at();
    // Offsets and byte counts arrays, then the strips.
    const uint32_t offsets = base, counts = base + 8, first = base + 16;
    t.ifds[0][5].value = offsets;
    t.ifds[0][8].value = counts;
    put32(t.data, first);
    put32(t.data, first + uint32_t(a.size()));
    put32(t.data, uint32_t(a.size()));
    put32(t.data, uint32_t(b.size()));
    t.data.insert(t.data.end(), a.begin(), a.end());
    t.data.insert(t.data.end(), b.begin(), b.end());
    return t.bytes();
  };
  Capture ok = decode_bytes(build(false, false, 6));
  ASSERT_EQ(ok.rc, 0);
  EXPECT_EQ(ok.rows[5][0], 8);
  EXPECT_EQ(decode_bytes(build(true, false, 6)).rc, IMG_ERR_BAD_DATA) << "a damaged full strip";
  EXPECT_EQ(decode_bytes(build(false, true, 6)).rc, IMG_ERR_BAD_DATA) << "a damaged short strip";
  EXPECT_EQ(decode_bytes(build(false, false, 8)).rc, 0);

  // The caller's stop ends the page even inside a full strip.
  Capture stop;
  stop.stop_at = 1;
  stop.stop_with = IMG_ERR_STOPPED;
  EXPECT_EQ(decode_bytes(build(false, false, 8), 0, stop).rc, IMG_ERR_STOPPED);
}

TEST(TiffRead, DeflateAndPackBitsStopWhereTheyMust) {
  if (!have("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  for (const char *file : {"rgb_zip.tif", "rgb_packbits.tif", "rgb_lzw.tif"}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> bytes = read_file(kData + file);
    ASSERT_FALSE(bytes.empty());
    Capture stop;
    stop.stop_at = 3;
    stop.stop_with = IMG_ERR_STOPPED;
    Capture got = decode_bytes(bytes, 0, stop);
    EXPECT_EQ(got.rc, IMG_ERR_STOPPED);
    size_t delivered = 0;
    for (const auto &r : got.rows) delivered += !r.empty();
    EXPECT_EQ(delivered, 4u) << "no row after the stop";
  }
  // Truncated strips end without reading past the data.
  const std::vector<uint8_t> whole = read_file(kData + "rgb_packbits.tif");
  for (size_t cut : {size_t(300), size_t(1500), whole.size() / 2}) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + long(std::min(cut, whole.size())));
    Capture c = decode_bytes(part);
    EXPECT_LE(c.rc, 0);
  }
}

}  // namespace

namespace {

TEST(TiffRead, PageRules) {
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto page = [&](std::vector<Entry> extra, uint32_t compression) {
    TiffBuilder t;
    t.ifds.push_back(grey_page(4, 4, compression, 4, 0, 1, 16));
    for (const Entry &e : extra) t.ifds[0].push_back(e);
    t.ifds[0][5].value = t.data_at();
    t.data = pixels;
    return t;
  };
  // 300/1 per centimetre is 762 per inch.
  TiffBuilder cm = page({{282, 5, 1, 0}, {283, 5, 1, 0}, {296, 3, 1, 3}}, 1);
  cm.ifds[0][9].value = cm.ifds[0][10].value = cm.data_at() + 16;
  put32(cm.data, 300);
  put32(cm.data, 1);
  Capture c = decode_bytes(cm.bytes());
  ASSERT_EQ(c.rc, 0);
  EXPECT_EQ(c.header.x_resolution, 762);
  EXPECT_EQ(c.header.y_resolution, 762);

  // Group 4 marking on an 8-bit page: read as uncompressed, with the
  // photometric flip every CCITT page gets already applied.
  c = decode_bytes(page({}, 4).bytes());
  ASSERT_EQ(c.rc, 0);
  EXPECT_EQ(c.header.bits, 8);
  EXPECT_EQ(c.rows[3][3], 255 - 16);

  // A private compression goes back to the core with the stream at the header.
  const std::vector<uint8_t> abic = page({}, 32010).bytes();
  void *block = mem_alloc(abic.size());
  std::memcpy(block, abic.data(), abic.size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  Capture cap;
  EXPECT_EQ(tiff_read(0, capture_line, &cap, capture_header, s), IMG_ERR_FALLBACK);
  EXPECT_EQ(stream_seek(s, 0, 1), 0);
  stream_open(s, 0, 0);
  mem_free(block);

  // An unknown compression answers after the header.
  c = decode_bytes(page({}, 12345).bytes());
  EXPECT_EQ(c.rc, IMG_ERR_FALLBACK);
  EXPECT_EQ(c.header.width, 4);
}

TEST(TiffRead, PackBitsRunsCrossRowsWithinAStrip) {
  // Rows of 4 bytes: one run of 6 sevens fills row 0 and starts row 1, a
  // literal finishes row 1, a run of 4 fives is row 3.
  auto page = [](const std::vector<uint8_t> &code) {
    TiffBuilder t;
    t.ifds.push_back(grey_page(4, 4, 32773, 4, 0, 1, 0));
    t.ifds[0][5].value = t.data_at();
    t.ifds[0][8].value = uint32_t(code.size());
    t.data = code;
    t.data.resize(code.size() + 8, 0xAA);  // bytes past the strip
    return t.bytes();
  };
  const std::vector<uint8_t> code = {uint8_t(257 - 6), 7, 1, 8, 9, 3, 1, 2, 3, 4, uint8_t(257 - 4), 5};
  Capture c = decode_bytes(page(code));
  ASSERT_EQ(c.rc, 0);
  auto row = [&](int r) { return std::vector<uint8_t>(c.rows[r].begin(), c.rows[r].begin() + 4); };
  EXPECT_EQ(row(0), (std::vector<uint8_t>{7, 7, 7, 7}));
  EXPECT_EQ(row(1), (std::vector<uint8_t>{7, 7, 8, 9}));
  EXPECT_EQ(row(2), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(row(3), (std::vector<uint8_t>{5, 5, 5, 5}));
  // Code that ends inside row 3 leaves no row to complete with zeros.
  std::vector<uint8_t> short_code = code;
  short_code[10] = uint8_t(257 - 2);
  EXPECT_EQ(decode_bytes(page(short_code)).rc, IMG_ERR_BAD_DATA);
}

TEST(TiffRead, InflateIsBoundedAndKeepsWhatPrecedesDamage) {
  std::vector<uint8_t> plain(100000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t((i * 7) ^ (i >> 5));
  uLongf packed_size = compressBound(uLong(plain.size()));
  std::vector<uint8_t> packed(packed_size);
  ASSERT_EQ(compress(packed.data(), &packed_size, plain.data(), uLong(plain.size())), Z_OK);
  packed.resize(packed_size);

  int length = int(packed.size());
  uint8_t *out = tiff_inflate(packed.data(), &length, plain.size());
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(length, int(plain.size()));
  EXPECT_EQ(std::memcmp(out, plain.data(), plain.size()), 0);
  mem_free(out);

  length = int(packed.size());
  out = tiff_inflate(packed.data(), &length, 1000);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(length, 1000) << "never more than the limit";
  EXPECT_EQ(std::memcmp(out, plain.data(), 1000), 0);
  mem_free(out);

  length = int(packed.size() / 2);
  out = tiff_inflate(packed.data(), &length, plain.size());
  ASSERT_NE(out, nullptr);
  EXPECT_GT(length, 0);
  EXPECT_LT(length, int(plain.size()));
  EXPECT_EQ(std::memcmp(out, plain.data(), size_t(length)), 0);
  mem_free(out);
}

}  // namespace

// ---- What the file can hold ------------------------------------------------

namespace {

// A 64 x 8 grey page of four 2-row strips in `compression`, each strip
// coded by `code`; `spare` bytes follow the strips.
std::vector<uint8_t> four_strips(uint32_t compression,
                                 const std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> &code,
                                 size_t spare = 0) {
  TiffBuilder t;
  t.ifds.push_back(grey_page(64, 8, compression, 2, 0, 4, 0));
  const uint32_t base = t.data_at(), offsets = base, counts = base + 16;
  t.ifds[0][5].value = offsets;
  t.ifds[0][8].value = counts;
  std::vector<std::vector<uint8_t>> strips;
  for (int s = 0; s < 4; ++s) {
    std::vector<uint8_t> rows(128);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(s * 16 + i);
    strips.push_back(code(rows));
  }
  uint32_t at = base + 32;
  for (const auto &s : strips) put32(t.data, at), at += uint32_t(s.size());
  for (const auto &s : strips) put32(t.data, uint32_t(s.size()));
  for (const auto &s : strips) t.data.insert(t.data.end(), s.begin(), s.end());
  t.data.resize(t.data.size() + spare, 0);
  return t.bytes();
}

std::vector<uint8_t> zlib_of(const std::vector<uint8_t> &in) {
  uLongf n = compressBound(uLong(in.size()));
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, in.data(), uLong(in.size()));
  out.resize(n);
  return out;
}

// PackBits as literals of at most 128 bytes.
std::vector<uint8_t> packbits_literal(const std::vector<uint8_t> &in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size(); i += 128) {
    const size_t n = std::min<size_t>(128, in.size() - i);
    out.push_back(uint8_t(n - 1));
    out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + n));
  }
  return out;
}

struct CodedCase {
  const char *name;
  uint32_t compression;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> code;
};

const std::vector<CodedCase> &coded_cases() {
  static const std::vector<CodedCase> cases = {
      {"none", 1, [](const std::vector<uint8_t> &r) { return r; }},
      {"lzw", 5, [](const std::vector<uint8_t> &r) { return lzw_literal(r); }},
      {"deflate", 8, zlib_of},
      {"packbits", 32773, packbits_literal},
  };
  return cases;
}

TEST(TiffRead, FilesCutInsideTheirStripsAreRefused) {
  for (const CodedCase &c : coded_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> whole = four_strips(c.compression, c.code);
    Capture full = decode_bytes(whole);
    ASSERT_EQ(full.rc, 0);
    EXPECT_EQ(full.rows[7][63], 3 * 16 + 127);
    // Cut to 43% (the directory stays, the later strips lie past the end),
    // and cut inside the last strip.
    for (size_t keep : {whole.size() * 43 / 100, whole.size() - 10}) {
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(keep));
      EXPECT_EQ(decode_bytes(cut).rc, IMG_ERR_READ) << keep << " of " << whole.size();
    }
  }
  // A strip whose offset lies past the end of the file.
  std::vector<uint8_t> far = four_strips(5, coded_cases()[1].code);
  TiffBuilder probe;
  probe.ifds.push_back(grey_page(64, 8, 5, 2, 0, 4, 0));
  far[probe.data_at() + 15] = 0x7F;  // the last offset's high byte
  EXPECT_EQ(decode_bytes(far).rc, IMG_ERR_READ);
}

TEST(TiffRead, StripsWhoseCodeEndsEarlyOrIsGarbageAreRefused) {
  // Pseudo-random strips, with bytes after them: damage, not a cut file.
  uint32_t seed = 12345;
  std::vector<uint8_t> noise(1500);
  for (auto &b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  for (uint32_t compression : {5u, 8u}) {
    SCOPED_TRACE(compression);
    TiffBuilder t;
    t.ifds.push_back(grey_page(37, 23, compression, 23, 0, 1, 1500));
    t.ifds[0][5].value = t.data_at();
    t.data = noise;
    t.data.resize(noise.size() + 64, 0);
    Capture c = decode_bytes(t.bytes());
    EXPECT_EQ(c.rc, IMG_ERR_BAD_DATA);
  }
  // Strips whose code ends a row short.
  for (const CodedCase &c : coded_cases()) {
    if (c.compression == 1) continue;
    SCOPED_TRACE(c.name);
    auto short_code = [&](const std::vector<uint8_t> &rows) {
      return c.code(std::vector<uint8_t>(rows.begin(), rows.begin() + 64));
    };
    EXPECT_EQ(decode_bytes(four_strips(c.compression, short_code, 8)).rc, IMG_ERR_BAD_DATA);
  }
}

TEST(TiffRead, DeclaredSizesBeyondTheDataAreRefusedBeforeTheSlot) {
  // 8192 x 8192 declared, one row's worth of data: no coder fills 64 MB
  // from it, so the page is refused before its header.
  const std::vector<uint8_t> row(8192, 0);
  for (const CodedCase &c : coded_cases()) {
    SCOPED_TRACE(c.name);
    TiffBuilder t;
    const std::vector<uint8_t> data = c.code(row);
    t.ifds.push_back(grey_page(8192, 8192, c.compression, 8192, 0, 1, uint32_t(data.size())));
    t.ifds[0][5].value = t.data_at();
    t.data = data;
    Capture got = decode_bytes(t.bytes());
    EXPECT_EQ(got.rc, IMG_ERR_READ);
    EXPECT_EQ(got.header.width, 0) << "refused before the header";
  }
  // Group 4 rows take a bit at least: 8192 rows need 1 KB.
  TiffBuilder g4;
  g4.ifds.push_back(grey_page(8192, 8192, 4, 8192, 0, 1, 100));
  g4.ifds[0][2].value = 1;
  g4.ifds[0][5].value = g4.data_at();
  g4.data.assign(100, 0x80);
  EXPECT_EQ(decode_bytes(g4.bytes()).rc, IMG_ERR_READ);
}

TEST(TiffRead, BlankGroup4PageOfFewBytesDecodes) {
  if (!have("pbmmake") || !have("pnmtotiff") || !have("tiffcp")) GTEST_SKIP() << "tools missing";
  // 10000 x 14000 white in one strip: a bit per row, under 2 KB.
  char dir[] = "/tmp/korvex_g4_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir, one = d + "/one.tif", strip = d + "/strip.tif";
  ASSERT_EQ(std::system(("pbmmake -white 10000 14000 | pnmtotiff -g4 > " + one + " 2>/dev/null && tiffcp -c g4 -r 14000 " +
                         one + " " + strip).c_str()),
            0);
  const std::vector<uint8_t> bytes = read_file(strip);
  EXPECT_LT(bytes.size(), 2100u);
  const int handle = IMG_decompress_bitmap(strip.c_str());
  EXPECT_GE(handle, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  std::system(("rm -rf " + d).c_str());
}

// The frames of the JPEG strips of rgb_jpeg_r16.tif (37 x 23, 16 rows a
// strip) set to `width` x `height`.
std::vector<uint8_t> jpeg_frames(uint16_t width, uint16_t height) {
  std::vector<uint8_t> f = read_file(kData + "rgb_jpeg_r16.tif");
  for (size_t i = 0; i + 9 < f.size(); ++i) {
    if (f[i] != 0xFF || f[i + 1] != 0xC0) continue;
    f[i + 5] = uint8_t(height >> 8), f[i + 6] = uint8_t(height);
    f[i + 7] = uint8_t(width >> 8), f[i + 8] = uint8_t(width);
  }
  return f;
}

TEST(TiffRead, JpegFramesLargerThanTheirStripAreRefused) {
  ASSERT_EQ(decode_bytes(jpeg_frames(37, 16)).rc, 0);
  struct Case {
    uint16_t width, height;
  } cases[] = {{65535, 65535}, {38, 16}, {37, 17}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(decode_bytes(jpeg_frames(c.width, c.height)).rc, IMG_ERR_BAD_DATA);
  }
}

}  // namespace

namespace {

TEST(TiffRead, PageNumbersNeverWrap) {
  const std::string three = kData + "three_pages.tif";
  // Page 65538 would be page 2 in the 16 bits of the page field.
  for (int page : {65536, 65538, 0x3FFF0002, INT32_MAX})
    EXPECT_EQ(IMG_decompress_bitmap_page(three.c_str(), page), IMG_ERR_PAGE) << page;
  BitmapHeaderBlock info{};
  EXPECT_EQ(IMGLOW_get_fileinfo_page(three.c_str(), &info, 65538), IMG_ERR_PAGE);
  // A tile number on a page without tiles is no page either.
  Capture c = decode_bytes(read_file(three), 0);
  ASSERT_EQ(c.rc, 0);
  void *block = mem_alloc(read_file(three).size());
  std::memcpy(block, read_file(three).data(), read_file(three).size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  Capture word;
  EXPECT_EQ(tiff_read(READER_PAGE_FLAG | 1u << 16 | 2, capture_line, &word, capture_header, s),
            IMG_ERR_PAGE);
  stream_open(s, 0, 0);
  mem_free(block);
  // A tiled file has no page past its last one either.
  const std::string tiled = kData + "rgb_tiled.tif";
  EXPECT_EQ(IMG_decompress_bitmap_page(tiled.c_str(), 1), IMG_ERR_PAGE);
  EXPECT_EQ(IMG_decompress_tiled_bitmap(tiled.c_str(), 1), IMG_ERR_PAGE);
  EXPECT_EQ(IMG_decompress_tiled_bitmap(tiled.c_str(), 65536), IMG_ERR_PAGE);
}

TEST(TiffRead, OutOfRangeDirectoryValuesStayDefined) {
  // 1e10 per centimetre is more than 32 bits hold per inch.
  TiffBuilder t;
  t.ifds.push_back(grey_page(4, 4, 1, 4, 0, 1, 16));
  t.ifds[0].insert(t.ifds[0].end(), {{282, 5, 1, 0}, {283, 5, 1, 0}, {296, 3, 1, 3}});
  t.ifds[0][5].value = t.data_at();
  t.ifds[0][9].value = t.ifds[0][10].value = t.data_at() + 16;
  t.data.assign(16, 1);
  put32(t.data, 4282515456u);
  put32(t.data, 1);
  Capture c = decode_bytes(t.bytes());
  ASSERT_EQ(c.rc, 0);
  EXPECT_EQ(c.header.x_resolution, INT32_MAX);
  EXPECT_EQ(c.header.y_resolution, INT32_MAX);

  // Sample counts whose product with the depth passes 32 bits: one that
  // reads as negative counts as one sample, as the layout takes it.
  for (uint32_t samples : {3418668470u, 0x40000000u}) {
    SCOPED_TRACE(samples);
    TiffBuilder wide;
    wide.ifds.push_back(grey_page(4, 4, 1, 4, 0, 1, 16));
    wide.ifds[0][6] = {277, 4, 1, samples};
    wide.ifds[0][5].value = wide.data_at();
    wide.data.assign(16, 1);
    c = decode_bytes(wide.bytes());
    if (int32_t(samples) < 0) {
      EXPECT_EQ(c.rc, 0);
      EXPECT_EQ(c.header.bits, 8);
    } else {
      EXPECT_EQ(c.rc, IMG_ERR_BAD_DATA);
    }
  }

  // Three-bit CMYK: samples straddle the bytes. Pixel 0 is yellow, pixel 1
  // magenta: C0 M0 Y0 K0 C1 M1 Y1 K1 = 0 0 7 0 0 7 0 0.
  TiffBuilder cmyk;
  cmyk.ifds.push_back({{256, 4, 1, 2}, {257, 4, 1, 1}, {258, 3, 1, 3}, {259, 3, 1, 1}, {262, 3, 1, 5},
                       {273, 4, 1, 0}, {277, 3, 1, 4}, {278, 4, 1, 1}, {279, 4, 1, 3}});
  cmyk.ifds[0][5].value = cmyk.data_at();
  cmyk.data = {0x03, 0x81, 0xC0};
  c = decode_bytes(cmyk.bytes());
  ASSERT_EQ(c.rc, 0);
  ASSERT_GE(c.rows[0].size(), 6u);
  EXPECT_EQ(std::vector<uint8_t>(c.rows[0].begin(), c.rows[0].begin() + 6),
            (std::vector<uint8_t>{0, 255, 255, 255, 0, 255}));
}

}  // namespace

namespace {

TEST(TiffRead, JbigPlanesLargerThanTheirPageAreRefused) {
  if (!have("pbmtojbg") || !have("pbmmake")) GTEST_SKIP() << "jbigkit or netpbm missing";
  FILE *p = popen("pbmmake -white 64 4 | pbmtojbg -q", "r");
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> bie;
  uint8_t buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) bie.insert(bie.end(), buf, buf + n);
  ASSERT_EQ(pclose(p), 0);
  auto page = [&](uint32_t width) {
    TiffBuilder t;
    t.ifds.push_back(grey_page(width, 4, 34661, 4, 0, 1, uint32_t(bie.size())));
    t.ifds[0][2].value = 1;
    t.ifds[0][5].value = t.data_at();
    t.data = bie;
    return t.bytes();
  };
  EXPECT_EQ(decode_bytes(page(64)).rc, 0);
  EXPECT_EQ(decode_bytes(page(16)).rc, IMG_ERR_BAD_DATA) << "a 64-pixel plane on a 16-pixel page";
}

}  // namespace

namespace {

// A strip's JPEG decoder reads on past the strip: here the first strip's
// stream runs into the second, whose frame is 65535 x 62975 (fuzz-found).
// The frame is only seen once the decoder announces it, before its buffers
// are made (it asked for 8 GB).
TEST(TiffRead, JpegFrameMetPastItsStripIsRefused) {
  EXPECT_EQ(decode_bytes(read_file(kData + "jpeg_frame_past_strip.tif")).rc, IMG_ERR_BAD_DATA);
  TiffPageInfo page{};
  page.width = 37;
  page.height = 23;
  page.rows_per_strip = 16;
  TiffRowSink sink{};
  sink.page = &page;
  struct Case {
    int32_t width, height, rc;
  } cases[] = {{37, 16, 0}, {37, 7, 0}, {65535, 62975, IMG_ERR_BAD_DATA}, {37, 62975, IMG_ERR_BAD_DATA},
               {65535, 16, IMG_ERR_BAD_DATA}};
  for (const Case &c : cases) {
    BitmapHeaderBlock frame{};
    frame.width = c.width;
    frame.height = c.height;
    EXPECT_EQ(tiff_accept_header(&frame, &sink), c.rc) << c.width << " x " << c.height;
  }
}

// A white 40 x 160 Group 4 page in 16 x 16 tiles, every tile the same code,
// with `counted` of its byte counts, each `count` (the code's length when 0).
std::string tiled_g4(uint32_t counted, uint32_t count = 0) {
  const uint32_t tiles = 3 * 10;
  const std::vector<uint8_t> white = {0xFF, 0xFF, 0x00, 0x10, 0x01};  // 16 V0 rows, EOFB
  TiffBuilder t;
  t.ifds.push_back({{256, 4, 1, 40},
                    {257, 4, 1, 160},
                    {258, 3, 1, 1},
                    {259, 3, 1, 4},
                    {262, 3, 1, 0},
                    {277, 3, 1, 1},
                    {322, 4, 1, 16},
                    {323, 4, 1, 16},
                    {324, 4, tiles, 0},
                    {325, 4, counted, 0}});
  const uint32_t code = t.data_at(), base = code + 8;
  t.data = white;
  t.data.resize(8, 0);
  t.ifds[0][8].value = base;
  t.ifds[0][9].value = base + 4 * tiles;
  for (uint32_t i = 0; i < tiles; ++i) put32(t.data, code);
  for (uint32_t i = 0; i < counted; ++i) put32(t.data, count ? count : uint32_t(white.size()));
  char path[] = "/tmp/korvex_tiles_XXXXXX";
  const int fd = mkstemp(path);
  const std::vector<uint8_t> bytes = t.bytes();
  FILE *f = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// A Group 4 row costs one bit of code whatever its width: a page wider than
// the CCITT limit is refused before its slot, not stored row by row.
TEST(TiffRead, CcittPagesWiderThanTheLimitAreRefused) {
  const std::vector<uint8_t> white = {0xFF, 0xFF, 0x00, 0x10, 0x01};  // 16 V0 rows, EOFB
  for (uint32_t width : {65536u, 65537u, 939524188u}) {
    SCOPED_TRACE(width);
    TiffBuilder t;
    t.ifds.push_back({{256, 4, 1, width}, {257, 4, 1, 6}, {258, 3, 1, 1}, {259, 3, 1, 4},
                      {262, 3, 1, 0}, {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 4, 1, 6},
                      {279, 4, 1, uint32_t(white.size())}});
    t.ifds[0][5].value = t.data_at();
    t.data = white;
    Capture c = decode_bytes(t.bytes());
    if (width <= 65536) {
      EXPECT_EQ(c.rc, 0);
      EXPECT_EQ(c.header.width, int32_t(width));
    } else {
      EXPECT_EQ(c.rc, IMG_ERR_BAD_DATA);
      EXPECT_EQ(c.header.width, 0) << "no header for a refused page";
    }
  }
}

// A tile's size stands for the page once given: an image width that comes
// again after it (tags out of order) does not make every tile that wide.
TEST(TiffRead, ImageWidthAfterTheTileWidthKeepsTheTile) {
  const std::vector<uint8_t> white = {0xFF, 0xFF, 0x00, 0x10, 0x01};  // 16 V0 rows, EOFB
  TiffBuilder t;
  t.ifds.push_back({{256, 4, 1, 16}, {257, 4, 1, 16}, {258, 3, 1, 1}, {259, 3, 1, 4},
                    {262, 3, 1, 0}, {277, 3, 1, 1}, {322, 4, 1, 16}, {323, 4, 1, 16},
                    {324, 4, 1, 0}, {325, 4, 1, uint32_t(white.size())},
                    {256, 4, 1, 0x3800005Cu}});
  t.ifds[0][8].value = t.data_at();
  t.data = white;
  Capture c = decode_bytes(t.bytes());
  EXPECT_EQ(c.rc, 0);
  EXPECT_EQ(c.header.width, 16);
  EXPECT_EQ(c.rows.size(), 16u);
}

TEST(TiffRead, TilesPastTheirByteCountsAreRefused) {
  // Every tile re-reads the page's tables: tiles without a count, or whose
  // counts overlap, would let a few bytes stand for thousands of tiles.
  const std::string whole = tiled_g4(30), short_counts = tiled_g4(4);
  const int slot = IMG_decompress_tiled_bitmap(whole.c_str(), 0);
  ASSERT_GE(slot, 0);
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 160);
  IMG_delete_bitmap(slot);
  EXPECT_EQ(IMG_decompress_tiled_bitmap(short_counts.c_str(), 0), IMG_ERR_READ);
  // Counts that each reach into the tables add up to more than the file.
  const std::string overlapping = tiled_g4(30, 200);
  EXPECT_EQ(IMG_decompress_tiled_bitmap(overlapping.c_str(), 0), IMG_ERR_READ);
  for (const std::string &f : {whole, short_counts, overlapping}) std::remove(f.c_str());
}

}  // namespace
