// Deskew of an A4 page at 300 dpi (2480 x 3508, 1-bit run rows) whose text
// lines are tilted by 3 degrees, side by side with Leptonica's skew search
// and deskew; and area-average shrinking of a 4000 x 3000 photo (24-bit) to
// 50% and 37.5%, side by side with libvips' resize (single-threaded, result
// written to memory).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

#ifdef KORV_HAVE_VIPS
#include "bench_vips.h"
#endif
#ifdef KORV_HAVE_LEPT
#include <leptonica/allheaders.h>
#endif

namespace {

constexpr int kPageW = 2480, kPageH = 3508, kPhotoW = 4000, kPhotoH = 3000;

// Black pixels of the page, top row first, one byte per pixel (1 = black):
// words 30 rows high every 50 rows, strokes 3 pixels thick, tilted 3 degrees.
const std::vector<uint8_t> &page_pixels() {
  static std::vector<uint8_t> px;
  if (!px.empty()) return px;
  px.assign(size_t(kPageW) * kPageH, 0);
  std::mt19937 rng(2480);
  const double slope = std::tan(3 * 3.14159265358979 / 180);
  for (int line = 300; line < kPageH - 400; line += 50)
    for (int x = 240; x < kPageW - 240; ++x) {
      if (rng() % 9 == 0) x += 20;  // gaps between words
      for (int k = 0; k < 3; ++k) {
        const int y = line + int(x * slope) + k + (x / 7 % 2) * 12;
        if (y >= 0 && y < kPageH && x < kPageW) px[size_t(y) * kPageW + x] = 1;
      }
    }
  return px;
}

int make_page() {
  const int32_t bpl = dib_bytes_per_line(kPageW, 1);
  auto *dib = static_cast<BitmapHeaderBlock *>(
      mem_alloc_image(IMG_HEADER_BYTES + 8 + size_t(bpl) * kPageH));
  std::memset(dib, 0, IMG_HEADER_BYTES + 8);
  dib->size = IMG_HEADER_BYTES;
  dib->width = kPageW, dib->height = kPageH, dib->planes = 1, dib->bits = 1;
  dib->palette[1] = PaletteEntry{255, 255, 255, 0};
  uint8_t *rows = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + 8;
  std::memset(rows, 0xFF, size_t(bpl) * kPageH);
  const std::vector<uint8_t> &px = page_pixels();
  for (int y = 0; y < kPageH; ++y)
    for (int x = 0; x < kPageW; ++x)
      if (px[size_t(y) * kPageW + x])
        rows[size_t(kPageH - 1 - y) * bpl + (x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
  const int handle = IMG_create_handle_keep(dib);
  IMG_dib_to_runs(handle);
  return handle;
}

// Smooth photo, bottom row first (BGR, rows padded to 4 bytes).
int make_photo() {
  const int32_t bpl = dib_bytes_per_line(kPhotoW, 24);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(IMG_HEADER_BYTES + size_t(bpl) * kPhotoH));
  std::memset(dib, 0, IMG_HEADER_BYTES);
  dib->size = IMG_HEADER_BYTES;
  dib->width = kPhotoW, dib->height = kPhotoH, dib->planes = 1, dib->bits = 24;
  uint8_t *rows = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES;
  for (int y = 0; y < kPhotoH; ++y)
    for (int x = 0; x < kPhotoW; ++x) {
      uint8_t *p = rows + size_t(y) * bpl + 3 * size_t(x);
      p[0] = uint8_t(x + y), p[1] = uint8_t(x >> 4), p[2] = uint8_t(y >> 4);
    }
  return IMG_create_handle_keep(dib);
}

void BM_measure(benchmark::State &state) {
  const int handle = make_page();
  int angle = 0;
  for (auto _ : state) benchmark::DoNotOptimize(IMG_get_deskew_angle(handle, &angle, -7, 8));
  if (angle != -3) state.SkipWithError("wrong angle");
  IMG_delete_bitmap(handle);
}
BENCHMARK(BM_measure)->Unit(benchmark::kMillisecond)->UseRealTime();

// Measure and straighten, as Leptonica's pixDeskew does.
void BM_deskew(benchmark::State &state) {
  int handle = make_page();
  for (auto _ : state) {
    int angle = 0;
    IMG_get_deskew_angle(handle, &angle, -7, 8);
    benchmark::DoNotOptimize(IMG_deskew_bitmap(handle, angle));
    state.PauseTiming();
    IMG_delete_bitmap(handle);
    handle = make_page();
    state.ResumeTiming();
  }
  IMG_delete_bitmap(handle);
}
BENCHMARK(BM_deskew)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shrink by area averaging to range(0) / 1000 of the photo.
void BM_resize(benchmark::State &state) {
  const double scale = state.range(0) / 1000.0;
  int handle = make_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        IMG_resize_bitmap_bicubic(handle, int(kPhotoW * scale), int(kPhotoH * scale)));
    state.PauseTiming();
    IMG_delete_bitmap(handle);
    handle = make_photo();
    state.ResumeTiming();
  }
  IMG_delete_bitmap(handle);
}
BENCHMARK(BM_resize)->Arg(500)->Arg(375)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KORV_HAVE_LEPT

PIX *lept_page() {
  static PIX *page = nullptr;
  if (page) return page;
  page = pixCreate(kPageW, kPageH, 1);
  const std::vector<uint8_t> &px = page_pixels();
  for (int y = 0; y < kPageH; ++y)
    for (int x = 0; x < kPageW; ++x)
      if (px[size_t(y) * kPageW + x]) pixSetPixel(page, x, y, 1);
  return page;
}

void BM_lept_measure(benchmark::State &state) {
  setMsgSeverity(L_SEVERITY_ERROR);
  PIX *in = lept_page();
  for (auto _ : state) {
    l_float32 angle = 0, conf = 0;
    benchmark::DoNotOptimize(pixFindSkew(in, &angle, &conf));
  }
}
BENCHMARK(BM_lept_measure)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_lept_deskew(benchmark::State &state) {
  setMsgSeverity(L_SEVERITY_ERROR);
  PIX *in = lept_page();
  for (auto _ : state) {
    PIX *out = pixDeskew(in, 0);
    benchmark::DoNotOptimize(out);
    pixDestroy(&out);
  }
}
BENCHMARK(BM_lept_deskew)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif  // KORV_HAVE_LEPT

#ifdef KORV_HAVE_VIPS

void BM_vips_resize(benchmark::State &state) {
  bench_vips_start("bench_deskew_resize");
  static std::vector<uint8_t> buf;
  if (buf.empty()) {
    buf.resize(size_t(kPhotoW) * kPhotoH * 3);
    for (int y = 0; y < kPhotoH; ++y)
      for (int x = 0; x < kPhotoW; ++x) {
        uint8_t *p = &buf[3 * (size_t(kPhotoH - 1 - y) * kPhotoW + x)];
        p[0] = uint8_t(y >> 4), p[1] = uint8_t(x >> 4), p[2] = uint8_t(x + y);
      }
  }
  VipsImage *in = vips_image_new_from_memory(buf.data(), buf.size(), kPhotoW, kPhotoH, 3,
                                             VIPS_FORMAT_UCHAR);
  const double scale = state.range(0) / 1000.0;
  for (auto _ : state) {
    VipsImage *out = nullptr;
    if (vips_resize(in, &out, scale, nullptr) != 0) {
      state.SkipWithError("vips refused the resize");
      break;
    }
    bench_vips_finish(out, state);
  }
  g_object_unref(in);
}
BENCHMARK(BM_vips_resize)->Arg(500)->Arg(375)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif  // KORV_HAVE_VIPS

}  // namespace
