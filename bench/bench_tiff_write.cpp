// A 2480 x 3508 300-dpi page, as text and as a dithered picture, saved as
// a TIFF page into memory with LZW (code 9), Group 4 (code 10) and Group 3
// (code 8): our save against libtiff writing the same rows with the same
// compression.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#ifdef KORV_HAVE_LIBTIFF
#include <tiffio.h>
#endif

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// Packed 1-bit rows, top row first, 1 = white.
std::vector<uint8_t> make_page(bool dithered) {
  const int stride = dib_bytes_per_line(kWidth, 1);
  std::vector<uint8_t> rows(size_t(stride) * kHeight, 0xFF);
  std::mt19937 rng(7);
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < kHeight; ++y) {
    uint8_t *row = &rows[size_t(y) * stride];
    const bool text_line = (y / 40) % 2 == 0 && y % 40 > 8;
    for (int x = 0; x < kWidth; ++x) {
      bool black;
      if (dithered) {
        double level = 0.5 + 0.45 * std::sin(x * 0.01) * std::cos(y * 0.008);
        black = level * 16 < kBayer[y & 3][x & 3] + 0.5;
      } else {
        // Words of glyph-like strokes with gaps, margins left and right.
        const int in_word = x % 180;
        black = text_line && x > 150 && x < kWidth - 150 && in_word < 150 &&
                ((x * 7 + y * 3) % 11 < 3 || (x % 12) < 2) && rng() % 8 != 0;
      }
      if (black) row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
    }
  }
  return rows;
}

int make_page_slot(const std::vector<uint8_t> &rows) {
  const int stride = dib_bytes_per_line(kWidth, 1);
  size_t bytes = size_t(IMG_HEADER_BYTES) + 8 + size_t(stride) * kHeight;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  std::memset(dib, 0, bytes);
  dib->size = IMG_HEADER_BYTES;
  dib->width = kWidth;
  dib->height = kHeight;
  dib->planes = 1;
  dib->bits = 1;
  dib->image_size = uint32_t(int64_t(stride) * kHeight);
  dib->x_resolution = dib->y_resolution = 300;
  dib->palette[1] = PaletteEntry{255, 255, 255, 0};
  uint8_t *pixels = dib_pixels(dib);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(pixels + size_t(kHeight - 1 - y) * stride, &rows[size_t(y) * stride], size_t(stride));
  return IMG_create_handle_keep(dib);
}

// Args: page (0 text, 1 dithered), save code (9 LZW, 10 Group 4, 8 Group 3).
void BM_save_ours(benchmark::State &state) {
  std::vector<uint8_t> rows = make_page(state.range(0) != 0);
  int handle = make_page_slot(rows);
  int bytes = 0;
  for (auto _ : state) {
    int error = 0;
    void *block = IMG_save_mem(handle, 0, 0, int(state.range(1)), &bytes, &error);
    if (!block || error != 0) {
      state.SkipWithError("save failed");
      break;
    }
    IMGLOW_global_free(block);
  }
  state.counters["tiff_bytes"] = bytes;
  IMG_delete_bitmap(handle);
}
BENCHMARK(BM_save_ours)->ArgsProduct({{0, 1}, {9, 10, 8}})->ArgNames({"dithered", "code"})->Unit(benchmark::kMillisecond);

#ifdef KORV_HAVE_LIBTIFF
// A growable memory file for libtiff.
struct MemFile {
  std::vector<uint8_t> data;
  toff_t pos = 0;
};
tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto *f = static_cast<MemFile *>(h);
  tsize_t left = tsize_t(f->data.size()) - tsize_t(f->pos);
  if (n > left) n = left < 0 ? 0 : left;
  std::memcpy(buf, f->data.data() + f->pos, size_t(n));
  f->pos += toff_t(n);
  return n;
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
  else f->pos = toff_t(f->data.size()) + off;
  return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return toff_t(static_cast<MemFile *>(h)->data.size()); }
int mem_map(thandle_t, tdata_t *, toff_t *) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

void BM_save_libtiff(benchmark::State &state) {
  const int code = int(state.range(1));
  std::vector<uint8_t> rows = make_page(state.range(0) != 0);
  const int stride = dib_bytes_per_line(kWidth, 1);
  const int packed = (kWidth + 7) / 8;
  size_t bytes = 0;
  for (auto _ : state) {
    MemFile file;
    file.data.reserve(1 << 20);
    TIFF *t = TIFFClientOpen("bench", "w", &file, mem_read, mem_write, mem_seek, mem_close,
                             mem_size, mem_map, mem_unmap);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    if (code == 9) {
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    } else {
      // As our CCITT pages: bits reversed, Group 3 with byte-aligned EOLs.
      TIFFSetField(t, TIFFTAG_COMPRESSION, code == 10 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
      TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
      if (code == 8) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint8_t> strip(size_t(packed) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&strip[size_t(y) * packed], &rows[size_t(y) * stride], size_t(packed));
    TIFFWriteEncodedStrip(t, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(t);
    bytes = file.data.size();
    benchmark::DoNotOptimize(file.data.data());
  }
  state.counters["tiff_bytes"] = double(bytes);
}
BENCHMARK(BM_save_libtiff)->ArgsProduct({{0, 1}, {9, 10, 8}})->ArgNames({"dithered", "code"})->Unit(benchmark::kMillisecond);
#endif

}  // namespace
