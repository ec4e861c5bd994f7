// A 4000 x 3000 24-bit image saved as PNG into memory: our save (code 43)
// against libpng's simplified writer of the same pixels.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kPngCode = 43;

// Smooth gradients with a little noise, as a photograph has.
void fill_photo(uint8_t *pixels, int stride) {
  std::mt19937 rng(43);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t *row = pixels + int64_t(y) * stride;
    for (int x = 0; x < kWidth; ++x) {
      int noise = int(rng() % 9) - 4;
      double wave = 40 * std::sin(x * 0.004) * std::cos(y * 0.003);
      int b = int(x * 255 / kWidth) + noise;
      int g = int(y * 255 / kHeight + wave) + noise;
      int r = int(128 + wave) + noise;
      row[3 * x] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
      row[3 * x + 1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
      row[3 * x + 2] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
    }
  }
}

// The image as a slot; its packed rows are stored bottom-up.
int make_photo_slot() {
  int stride = dib_bytes_per_line(kWidth, 24);
  size_t bytes = size_t(IMG_HEADER_BYTES) + size_t(stride) * kHeight;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  std::memset(dib, 0, bytes);
  dib->size = IMG_HEADER_BYTES;
  dib->width = kWidth;
  dib->height = kHeight;
  dib->planes = 1;
  dib->bits = 24;
  dib->image_size = uint32_t(int64_t(stride) * kHeight);
  dib->x_resolution = dib->y_resolution = 300;
  fill_photo(dib_pixels(dib), stride);
  return IMG_create_handle_keep(dib);
}

void BM_png_save_ours(benchmark::State &state) {
  int handle = make_photo_slot();
  int bytes = 0;
  for (auto _ : state) {
    int error = 0;
    void *block = IMG_save_mem(handle, 0, 0, kPngCode, &bytes, &error);
    if (!block || error != 0) {
      state.SkipWithError("save failed");
      break;
    }
    IMGLOW_global_free(block);
  }
  state.counters["png_bytes"] = bytes;
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
  IMG_delete_bitmap(handle);
}
BENCHMARK(BM_png_save_ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_png_save_libpng_simplified(benchmark::State &state) {
  int handle = make_photo_slot();
  BitmapHeaderBlock *dib = slot_get(handle)->dib;
  int stride = dib_bytes_per_line(kWidth, 24);
  // The same blue, green, red rows; a negative stride says bottom row first.
  const uint8_t *pixels = dib_pixels(dib);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> out(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t bytes = 0;
  for (auto _ : state) {
    bytes = out.size();
    if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels, -stride, nullptr)) {
      state.SkipWithError(image.message);
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["png_bytes"] = double(bytes);
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
  IMG_delete_bitmap(handle);
}
BENCHMARK(BM_png_save_libpng_simplified)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
