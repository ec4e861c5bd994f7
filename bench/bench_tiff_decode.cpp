// TIFF decoding of a 2480 x 3508 bilevel page (300 dpi A4) as LZW, Deflate,
// Group 4 and Group 3 2-D: our reader over a memory stream against libtiff's
// TIFFReadEncodedStrip over the same bytes in memory. Both deliver every row;
// neither stores the image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"

#ifdef KORV_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

constexpr int kWidth = 2480, kHeight = 3508;
constexpr int kRowBytes = (kWidth + 7) / 8;

// Packed rows, 1 = black, top row first.
std::vector<uint8_t> text_page() {
  std::vector<uint8_t> bits(size_t(kRowBytes) * kHeight, 0);
  uint32_t seed = 4242;
  for (int line = 0; line < 70; ++line) {
    const int top = 200 + line * 44;
    int x = 200;
    while (x < kWidth - 250) {
      seed = seed * 1103515245u + 12345u;
      const int word = 20 + int((seed >> 16) % 120);
      for (int y = top; y < top + 28 && y < kHeight; ++y)
        for (int c = x; c < x + word; ++c) {
          // Glyph-like strokes: vertical stems and a few bars.
          const bool stem = ((c - x) % 9) < 3;
          const bool bar = (y - top) % 14 < 3 && ((c - x) / 9) % 2 == 0;
          if ((stem || bar) && ((seed >> ((c + y) & 15)) & 1))
            bits[size_t(y) * kRowBytes + c / 8] |= uint8_t(0x80 >> (c % 8));
        }
      x += word + 18;
    }
  }
  return bits;
}

// An ordered dither of a smooth gradient: many short runs.
std::vector<uint8_t> dithered_page() {
  static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<uint8_t> bits(size_t(kRowBytes) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int level = (x * 7 / 10 + y * 3 / 14 + ((x * y) >> 13)) % 256;
      if (level / 16 > m[y & 3][x & 3]) bits[size_t(y) * kRowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  return bits;
}

#ifdef KORV_HAVE_LIBTIFF
// An in-memory file for libtiff's client interface.
struct MemFile {
  std::vector<uint8_t> data;
  toff_t pos = 0;
};

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto *f = static_cast<MemFile *>(h);
  if (f->pos >= f->data.size()) return 0;
  const tsize_t k = std::min<tsize_t>(n, tsize_t(f->data.size() - f->pos));
  std::memcpy(buf, f->data.data() + f->pos, size_t(k));
  f->pos += toff_t(k);
  return k;
}
tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t n) {
  auto *f = static_cast<MemFile *>(h);
  if (f->pos + toff_t(n) > f->data.size()) f->data.resize(size_t(f->pos + toff_t(n)));
  std::memcpy(f->data.data() + f->pos, buf, size_t(n));
  f->pos += toff_t(n);
  return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto *f = static_cast<MemFile *>(h);
  if (whence == SEEK_SET) f->pos = off;
  else if (whence == SEEK_CUR) f->pos += off;
  else f->pos = f->data.size() + off;
  return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile *>(h)->data.size(); }
int mem_map(thandle_t, tdata_t *, toff_t *) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

TIFF *open_mem(MemFile *f, const char *mode) {
  return TIFFClientOpen("mem", mode, f, mem_read, mem_write, mem_seek, mem_close, mem_size,
                        mem_map, mem_unmap);
}

// The page written by libtiff with the given compression.
std::vector<uint8_t> encode(const std::vector<uint8_t> &bits, int compression, int t4options) {
  MemFile f;
  TIFF *t = open_mem(&f, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, t4options);
  const bool ccitt = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ccitt ? kHeight : TIFFDefaultStripSize(t, 0));
  for (int y = 0; y < kHeight; ++y)
    TIFFWriteScanline(t, const_cast<uint8_t *>(bits.data()) + size_t(y) * kRowBytes, uint32_t(y), 0);
  TIFFClose(t);
  return f.data;
}

void quiet(const char *, const char *, va_list) {}

// ---- Decoders ------------------------------------------------------------------

int count_header(const BitmapHeaderBlock *, void *) { return 0; }
int count_row(const uint8_t *row, void *user, int, int length) {
  *static_cast<uint64_t *>(user) += uint64_t(length) + row[0];
  return 0;
}

void ours(benchmark::State &state, const std::vector<uint8_t> &file) {
  void *block = mem_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  for (auto _ : state) {
    StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
    uint64_t sum = 0;
    int rc = tiff_read(0, count_row, &sum, count_header, s);
    stream_open(s, 0, 0);
    if (rc < 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(sum);
  }
  mem_free(block);
}

void peer(benchmark::State &state, const std::vector<uint8_t> &file) {
  TIFFSetWarningHandler(quiet);
  MemFile f;
  f.data = file;
  std::vector<uint8_t> out(size_t(kRowBytes) * kHeight);
  for (auto _ : state) {
    f.pos = 0;
    TIFF *t = open_mem(&f, "rm");
    const tstrip_t strips = TIFFNumberOfStrips(t);
    uint8_t *at = out.data();
    for (tstrip_t i = 0; i < strips; ++i) {
      tmsize_t n = TIFFReadEncodedStrip(t, i, at, -1);
      if (n < 0) state.SkipWithError("peer failed");
      at += n;
    }
    TIFFClose(t);
    benchmark::DoNotOptimize(out.data());
  }
}

struct Case {
  const char *name;
  int compression;
  int t4options;
};

const Case kCases[] = {{"LZW", COMPRESSION_LZW, 0},
                       {"Deflate", COMPRESSION_ADOBE_DEFLATE, 0},
                       {"G4", COMPRESSION_CCITTFAX4, 0},
                       {"G3_2D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING}};

int register_all() {
  static std::vector<uint8_t> pages[2] = {text_page(), dithered_page()};
  static const char *page_names[2] = {"text", "dithered"};
  static std::vector<std::vector<uint8_t>> files;
  files.reserve(8);
  for (int p = 0; p < 2; ++p)
    for (const Case &c : kCases) {
      files.push_back(encode(pages[p], c.compression, c.t4options));
      const std::vector<uint8_t> *file = &files.back();
      const std::string name = std::string(c.name) + "/" + page_names[p];
      benchmark::RegisterBenchmark(("ours/" + name).c_str(),
                                   [file](benchmark::State &s) { ours(s, *file); })
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("libtiff/" + name).c_str(),
                                   [file](benchmark::State &s) { peer(s, *file); })
          ->Unit(benchmark::kMillisecond);
    }
  return 0;
}

const int registered = register_all();
#endif

}  // namespace
