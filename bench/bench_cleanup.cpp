// Speck removal and ruled-line removal on an A4 page at 300 dpi (2480 x 3508,
// 1-bit, run rows and packed), side by side with Leptonica: small connected
// components removed by size (pixSelectBySize, components under 3 x 3 go)
// and horizontal rules found by an opening with a 101 x 1 brick and
// subtracted from the page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

#ifdef KORV_HAVE_LEPT
#include "lept_page.h"
#endif

namespace {

enum Form { kPageRuns = 1, kPagePacked = 2 };
constexpr int kPageW = 2480, kPageH = 3508;

void black(std::vector<uint8_t> &px, int32_t bpl, int x, int y) {
  px[size_t(kPageH - 1 - y) * bpl + (x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
}

// Text-like strokes in lines, a speck every few hundred pixels and a
// ruled line every 300 rows; packed, bottom row first.
const std::vector<uint8_t> &page_pixels() {
  static std::vector<uint8_t> px;
  if (!px.empty()) return px;
  const int32_t bpl = dib_bytes_per_line(kPageW, 1);
  px.assign(size_t(bpl) * kPageH, 0xFF);
  std::mt19937 rng(3508);
  for (int y = 300; y < kPageH - 300; ++y) {
    if ((y / 25) % 2) continue;
    for (int x = 240; x < kPageW - 240; x += 3 + int(rng() % 9))
      for (int k = 0; k < 3; ++k) black(px, bpl, x + k, y);
  }
  for (int n = 0; n < 20000; ++n) black(px, bpl, int(rng() % kPageW), int(rng() % kPageH));
  for (int y = 150; y < kPageH; y += 300)
    for (int x = 100; x < kPageW - 100; ++x) black(px, bpl, x, y), black(px, bpl, x, y + 1);
  return px;
}

int make_page(int form) {
  const int32_t pal = dib_palette_bytes(1);
  const std::vector<uint8_t> &src = page_pixels();
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(IMG_HEADER_BYTES + pal + src.size()));
  std::memset(dib, 0, IMG_HEADER_BYTES + pal);
  dib->size = IMG_HEADER_BYTES;
  dib->width = kPageW, dib->height = kPageH, dib->planes = 1, dib->bits = 1;
  dib->palette[1] = PaletteEntry{255, 255, 255, 0};
  std::memcpy(reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + pal, src.data(), src.size());
  const int handle = IMG_create_handle_keep(dib);
  if (form == kPageRuns) IMG_dib_to_runs(handle);
  return handle;
}

template <int (*Op)(int)>
void run_on_pages(benchmark::State &state) {
  const int form = int(state.range(0));
  int handle = make_page(form);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Op(handle));
    state.PauseTiming();
    IMG_delete_bitmap(handle);
    handle = make_page(form);
    state.ResumeTiming();
  }
  IMG_delete_bitmap(handle);
  state.SetItemsProcessed(state.iterations() * int64_t(kPageW) * kPageH);
}

int despeckle(int h) { return IMG_despeckle_bitmap(h, 20); }
int lines(int h) { return IMGLOW_remove_lines(h, 0, 0, 100); }

void BM_despeckle(benchmark::State &state) { run_on_pages<despeckle>(state); }
void BM_remove_lines(benchmark::State &state) { run_on_pages<lines>(state); }
BENCHMARK(BM_despeckle)->ArgName("form")->Arg(kPageRuns)->Arg(kPagePacked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_remove_lines)->ArgName("form")->Arg(kPageRuns)->Arg(kPagePacked)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KORV_HAVE_LEPT

PIX *lept_page() {
  static PIX *page = lept_from_packed(page_pixels(), kPageW, kPageH);
  return page;
}

void BM_lept_despeckle(benchmark::State &state) {
  PIX *in = lept_page();
  for (auto _ : state) {
    PIX *out = pixSelectBySize(in, 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, nullptr);
    benchmark::DoNotOptimize(pixGetData(out));
    pixDestroy(&out);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kPageW) * kPageH);
}
void BM_lept_remove_lines(benchmark::State &state) {
  PIX *in = lept_page();
  for (auto _ : state) {
    PIX *rules = pixOpenBrick(nullptr, in, 101, 1);
    PIX *out = pixSubtract(nullptr, in, rules);
    benchmark::DoNotOptimize(pixGetData(out));
    pixDestroy(&rules);
    pixDestroy(&out);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kPageW) * kPageH);
}
BENCHMARK(BM_lept_despeckle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_lept_remove_lines)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif  // KORV_HAVE_LEPT

}  // namespace
