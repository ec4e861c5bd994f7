// Turning a 4000 x 3000 photo (24-bit) and an A4 page at 300 dpi (2480 x 3508,
// 1-bit, run rows and packed) by 90, 180, 270 and 1.5 degrees.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

namespace {

enum Form { kPhoto = 0, kPageRuns = 1, kPagePacked = 2 };

// A new slot of the form: a smooth photo, or a page of text-like strokes.
int make_image(int form) {
  const bool photo = form == kPhoto;
  const int w = photo ? 4000 : 2480, h = photo ? 3000 : 3508, bits = photo ? 24 : 1;
  const int32_t bpl = dib_bytes_per_line(w, bits), pal = dib_palette_bytes(bits);
  const size_t bytes = IMG_HEADER_BYTES + pal + size_t(bpl) * h;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  std::memset(dib, 0, IMG_HEADER_BYTES + pal);
  dib->size = IMG_HEADER_BYTES;
  dib->width = w, dib->height = h, dib->planes = 1, dib->bits = int16_t(bits);
  uint8_t *px = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + pal;
  if (photo) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t *p = px + size_t(y) * bpl + 3 * size_t(x);
        p[0] = uint8_t(x + y), p[1] = uint8_t(x >> 4), p[2] = uint8_t(y >> 4);
      }
  } else {
    dib->palette[1] = PaletteEntry{255, 255, 255, 0};
    std::memset(px, 0xFF, size_t(bpl) * h);
    std::mt19937 rng(3508);
    for (int y = 300; y < h - 300; ++y) {
      if ((y / 50) % 2) continue;  // text lines and gaps
      for (int x = 240; x < w - 240; x += 3 + int(rng() % 12))
        if (rng() % 3) px[size_t(y) * bpl + (x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
    }
  }
  int handle = IMG_create_handle_keep(dib);
  if (form == kPageRuns) IMG_dib_to_runs(handle);
  return handle;
}

void BM_rotate(benchmark::State &state) {
  const int form = int(state.range(0)), angle = int(state.range(1));
  int handle = make_image(form);
  for (auto _ : state) {
    benchmark::DoNotOptimize(IMG_rotate_bitmap(handle, angle));
    state.PauseTiming();
    IMG_delete_bitmap(handle);
    handle = make_image(form);
    state.ResumeTiming();
  }
  IMG_delete_bitmap(handle);
  const int64_t pixels = form == kPhoto ? 4000LL * 3000 : 2480LL * 3508;
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_rotate)
    ->ArgNames({"form", "angle"})
    ->ArgsProduct({{kPhoto, kPageRuns, kPagePacked}, {9000, 18000, 27000, 150}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
