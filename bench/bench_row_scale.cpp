// Nearest-neighbour row scaling of a 4000-pixel row, halved and doubled.
#include <benchmark/benchmark.h>

#include <vector>

#include "imaging/geometry/row_scale.h"

namespace {

constexpr int kRowPixels = 4000;

// range(0): output size in percent of the source row.
template <int Bits>
void BM_ScaleRow(benchmark::State &state) {
  const int out_pixels = int(int64_t(kRowPixels) * state.range(0) / 100);
  const ScaleStep step = scale_step(kRowPixels, out_pixels);
  std::vector<uint8_t> src((size_t(kRowPixels) * Bits + 7) / 8);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + 7);
  std::vector<uint8_t> dst((size_t(out_pixels) * Bits + 7) / 8);
  for (auto _ : state) {
    if (Bits == 1) {
      scale_row_1bit(src.data(), dst.data(), step, out_pixels, 0);
    } else if (Bits == 8) {
      scale_row_8bit(src.data(), dst.data(), step, out_pixels);
    } else {
      scale_row_24bit(src.data(), dst.data(), step, out_pixels);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * out_pixels);
}

BENCHMARK_TEMPLATE(BM_ScaleRow, 8)->Arg(50)->Arg(200);
BENCHMARK_TEMPLATE(BM_ScaleRow, 24)->Arg(50)->Arg(200);
BENCHMARK_TEMPLATE(BM_ScaleRow, 1)->Arg(50)->Arg(200);

}  // namespace
