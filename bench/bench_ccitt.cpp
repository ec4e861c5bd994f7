// CCITT coding of an A4 page at 300 dpi (2480 x 3508): a text page and a
// dithered photograph, encoded with our Group 4 and Group 3 encoders and
// decoded with our decoders, side by side with libtiff writing and reading
// the same page as a one-strip TIFF in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/bilevel/ccitt_decode.h"
#include "codecs/bilevel/ccitt_encode.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "core/stream.h"

#ifdef KORV_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

struct Page {
  int bpl = dib_bytes_per_line(kWidth, 1);
  std::vector<uint8_t> bits;  // top row first, 1 bits white
  uint8_t *row(int y) { return bits.data() + size_t(y) * size_t(bpl); }
  void black(int x, int y) { row(y)[x >> 3] &= uint8_t(~(0x80 >> (x & 7))); }
};

// Lines of text: glyphs of strokes, 24 x 32 pixels, in words on 50-pixel
// lines between 1-inch margins.
Page text_page() {
  Page p;
  p.bits.assign(size_t(p.bpl) * kHeight, 0xFF);
  std::mt19937 rng(300);
  std::vector<std::vector<uint8_t>> glyphs(64, std::vector<uint8_t>(24 * 32, 0));
  for (auto &g : glyphs) {
    for (int s = 0; s < 3; ++s) {
      int kind = int(rng() % 3), at = int(rng() % 18);
      for (int t = 0; t < 32; ++t)
        for (int w = 0; w < 3; ++w) {
          int x = kind == 0 ? at + w : kind == 1 ? t * 24 / 32 : (t * 20 / 32 + w);
          int y = kind == 1 ? at + w + 6 : t;
          if (x < 24 && y < 32) g[size_t(y * 24 + x)] = 1;
        }
    }
  }
  for (int line = 300; line + 32 < kHeight - 300; line += 50) {
    int x = 300;
    while (x + 24 < kWidth - 300) {
      int word = 2 + int(rng() % 8);
      for (int c = 0; c < word && x + 24 < kWidth - 300; ++c, x += 27) {
        const auto &g = glyphs[rng() % glyphs.size()];
        for (int y = 0; y < 32; ++y)
          for (int gx = 0; gx < 24; ++gx)
            if (g[size_t(y * 24 + gx)]) p.black(x + gx, line + y);
      }
      x += 27;
    }
  }
  return p;
}

// An ordered dither (8 x 8 Bayer) of smooth shading.
Page dithered_page() {
  static const int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
                                  {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                  {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                  {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  Page p;
  p.bits.assign(size_t(p.bpl) * kHeight, 0xFF);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double v = 0.5 + 0.25 * std::sin(x / 210.0) * std::cos(y / 330.0) +
                 0.2 * std::sin((x + y) / 700.0);
      if (v * 64 < bayer[y & 7][x & 7]) p.black(x, y);
    }
  return p;
}

Page &page(int which) {
  static Page text = text_page(), dither = dithered_page();
  return which ? dither : text;
}

// ---- Ours ------------------------------------------------------------------------

struct PageSource {
  SaveFrame frame{};
  Page *page = nullptr;
  static int get(SaveFrame *f, uint8_t *buffer, int row, int length) {
    auto *s = reinterpret_cast<PageSource *>(f);
    std::memcpy(buffer, s->page->row(row), size_t(std::min(length, s->page->bpl)));
    return 0;
  }
};

BitmapHeaderBlock page_header() {
  BitmapHeaderBlock h{};
  h.size = 40;
  h.width = kWidth;
  h.height = kHeight;
  h.planes = 1;
  h.bits = 1;
  return h;
}

std::vector<uint8_t> our_encode(int which, bool g4) {
  PageSource src;
  src.page = &page(which);
  BitmapHeaderBlock h = page_header();
  StreamRecord *s = stream_open_growable(1 << 21, 1 << 21);
  int rc = g4 ? ccitt_encode_g4(s, &h, PageSource::get, &src.frame, 0, CCITT_OUTPUT_G4)
              : ccitt_encode_g3(s, &h, PageSource::get, &src.frame, 0, CCITT_OUTPUT_G3);
  std::vector<uint8_t> out;
  if (rc == 0) out.assign(s->block, s->block + s->high_water);
  stream_open(s, 0, 0);
  return out;
}

void BM_encode_ours(benchmark::State &state) {
  bool g4 = state.range(1) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out = our_encode(int(state.range(0)), g4);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(bytes);
}

// Sinks of the decode benchmarks: take the row, or make packed bits of a
// run row (what libtiff hands back).
struct RowCount {
  int rows = 0;
  bool expand = false;
  std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(dib_bytes_per_line(kWidth, 1)) + 8);
  static int sink(const uint8_t *row, void *user, int, int length) {
    auto *c = static_cast<RowCount *>(user);
    ++c->rows;
    if (c->expand && length != dib_bytes_per_line(kWidth, 1))
      runs_to_bits(kWidth, reinterpret_cast<const int32_t *>(row) + 1, c->bits.data());
    benchmark::DoNotOptimize(row[0]);
    return 0;
  }
};

int our_decode(std::vector<uint8_t> &code, int compression, bool expand) {
  TiffPageInfo p{};
  p.width = kWidth;
  p.height = kHeight;
  p.compression = compression;
  p.photometric = 1;
  p.fill_order = 1;
  p.predictor = 1;
  p.strip_byte_counts = uint32_t(code.size());
  RowCount c;
  c.expand = expand;
  int rc = compression == 45 ? ccitt_decode_g4(code.data(), kHeight, 0, &p, nullptr, RowCount::sink, &c)
           : compression == 129
               ? ccitt_decode_g3_2d(code.data(), kHeight, 0, &p, nullptr, RowCount::sink, &c)
               : ccitt_decode_g3_1d(code.data(), kHeight, 0, &p, nullptr, RowCount::sink, &c);
  return rc < 0 ? rc : c.rows;
}

#ifdef KORV_HAVE_LIBTIFF

// ---- libtiff over a memory file -----------------------------------------------

struct MemFile {
  std::vector<uint8_t> data;
  toff_t at = 0;
  static tsize_t read(thandle_t h, tdata_t buf, tsize_t n) {
    auto *m = static_cast<MemFile *>(h);
    tsize_t avail = m->at < m->data.size() ? tsize_t(m->data.size() - m->at) : 0;
    n = std::min(n, avail);
    std::memcpy(buf, m->data.data() + m->at, size_t(n));
    m->at += toff_t(n);
    return n;
  }
  static tsize_t write(thandle_t h, tdata_t buf, tsize_t n) {
    auto *m = static_cast<MemFile *>(h);
    if (m->at + toff_t(n) > m->data.size()) m->data.resize(size_t(m->at + toff_t(n)));
    std::memcpy(m->data.data() + m->at, buf, size_t(n));
    m->at += toff_t(n);
    return n;
  }
  static toff_t seek(thandle_t h, toff_t off, int whence) {
    auto *m = static_cast<MemFile *>(h);
    m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->data.size() + off;
    return m->at;
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t h) { return static_cast<MemFile *>(h)->data.size(); }
  static int map(thandle_t, tdata_t *, toff_t *) { return 0; }
  static void unmap(thandle_t, tdata_t, toff_t) {}
  TIFF *open(const char *mode) {
    at = 0;
    return TIFFClientOpen("mem", mode, this, read, write, seek, close, size, map, unmap);
  }
};

// compression COMPRESSION_CCITTFAX4, or COMPRESSION_CCITTFAX3 with its
// T4Options (0: one-dimensional, 1: two-dimensional).
void libtiff_encode(MemFile *f, int which, int compression, int t4_options) {
  f->data.clear();
  f->data.reserve(1 << 21);
  TIFF *t = f->open("w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);  // 1 bits white, as ours
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, t4_options);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
  Page &p = page(which);
  for (int y = 0; y < kHeight; ++y) TIFFWriteScanline(t, p.row(y), uint32_t(y), 0);
  TIFFClose(t);
}

void BM_encode_libtiff(benchmark::State &state) {
  int compression = state.range(1) ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3;
  MemFile f;
  for (auto _ : state) {
    libtiff_encode(&f, int(state.range(0)), compression, 0);
    benchmark::DoNotOptimize(f.data.data());
  }
  state.counters["bytes"] = double(f.data.size());
}

// The page's strip as libtiff coded it, for both decoders to read.
struct Coded {
  MemFile file;
  std::vector<uint8_t> strip;
};

Coded &coded(int which, int kind) {  // kind 0 G3 1-D, 1 G3 2-D, 2 G4
  static Coded cache[2][3];
  Coded &c = cache[which][kind];
  if (c.strip.empty()) {
    libtiff_encode(&c.file, which, kind == 2 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3, kind);
    TIFF *t = c.file.open("r");
    c.strip.resize(size_t(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, c.strip.data(), tmsize_t(c.strip.size()));
    TIFFClose(t);
  }
  return c;
}

void BM_decode_libtiff(benchmark::State &state) {
  Coded &c = coded(int(state.range(0)), int(state.range(1)));
  std::vector<uint8_t> out(size_t(dib_bytes_per_line(kWidth, 1)) * kHeight);
  for (auto _ : state) {
    TIFF *t = c.file.open("r");
    tmsize_t n = TIFFReadEncodedStrip(t, 0, out.data(), tmsize_t(out.size()));
    TIFFClose(t);
    if (n <= 0) state.SkipWithError("libtiff decode failed");
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_decode_ours(benchmark::State &state) {
  int kind = int(state.range(1));
  Coded &c = coded(int(state.range(0)), kind);
  int compression = kind == 2 ? 45 : kind == 1 ? 129 : 128;
  for (auto _ : state) {
    int rows = our_decode(c.strip, compression, state.range(2) != 0);
    if (rows != kHeight) state.SkipWithError("decode failed");
  }
}

// Args: page (0 text, 1 dithered), kind; for ours also whether run rows
// are expanded to packed bits as libtiff's rows are.
BENCHMARK(BM_encode_libtiff)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_libtiff)->ArgsProduct({{0, 1}, {2, 1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_ours)->ArgsProduct({{0, 1}, {2, 1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

#endif  // KORV_HAVE_LIBTIFF

// Args: page (0 text, 1 dithered), 1 Group 4 / 0 Group 3.
BENCHMARK(BM_encode_ours)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace
