// Painting a 2480 x 3508 page scaled to 800 x 1131 with each smoothing
// mode: the bilevel page for modes 0, 2 and 3 (packed and as run rows), a
// photo of the same size for modes 1 and 4, which apply to deeper images.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "imaging/display/display.h"
#include "korvex.h"
#include "platform/gdi.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508, kOutWidth = 800, kOutHeight = 1131;

int make_page(int bits) {
  const int stride = dib_bytes_per_line(kWidth, bits);
  const size_t bytes = size_t(IMG_HEADER_BYTES) + size_t(dib_palette_bytes(bits)) + size_t(stride) * kHeight;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  std::memset(dib, 0, bytes);
  dib->size = IMG_HEADER_BYTES, dib->width = kWidth, dib->height = kHeight, dib->planes = 1;
  dib->bits = int16_t(bits);
  dib->image_size = uint32_t(int64_t(stride) * kHeight);
  if (bits == 1) dib->palette[1] = PaletteEntry{255, 255, 255, 0};
  uint8_t *pixels = dib_pixels(dib);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t *row = pixels + size_t(y) * stride;
    for (int x = 0; x < kWidth; ++x) {
      if (bits == 1) {
        const bool black = (y / 40) % 2 == 0 && y % 40 > 8 && x > 150 && x < kWidth - 150 && (x * 7 + y * 3) % 11 < 3;
        if (!black) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      } else {
        row[3 * x] = uint8_t(x * 255 / kWidth);
        row[3 * x + 1] = uint8_t(y * 255 / kHeight);
        row[3 * x + 2] = uint8_t(128 + 100 * std::sin(x * 0.01));
      }
    }
  }
  return IMG_create_handle_keep(dib);
}

void paint(benchmark::State &state, int bits, bool runs) {
  const int mode = int(state.range(0));
  const int handle = make_page(bits);
  if (runs) IMG_dib_to_runs(handle);
  PlatDc *dc = plat_dc_create_compatible(nullptr);
  PlatBitmap *bitmap = plat_bitmap_create(kOutWidth, kOutHeight, 24);
  plat_select_bitmap(dc, bitmap);
  for (auto _ : state) {
    if (display_render(dc, handle, 0, 0, kOutWidth, kOutHeight, mode, 0) < 0) {
      state.SkipWithError("painting failed");
      break;
    }
  }
  plat_dc_delete(dc);
  plat_bitmap_delete(bitmap);
  IMG_delete_bitmap(handle);
}

void BM_paint_page_packed(benchmark::State &state) { paint(state, 1, false); }
void BM_paint_page_runs(benchmark::State &state) { paint(state, 1, true); }
void BM_paint_photo(benchmark::State &state) { paint(state, 24, false); }

BENCHMARK(BM_paint_page_packed)->Arg(0)->Arg(2)->Arg(3)->ArgName("mode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paint_page_runs)->Arg(0)->Arg(2)->Arg(3)->ArgName("mode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paint_photo)->Arg(0)->Arg(1)->Arg(4)->ArgName("mode")->Unit(benchmark::kMillisecond);

}  // namespace
