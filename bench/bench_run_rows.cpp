// Packed rows to run rows and back on an A4 fax width (2480 pixels at 300 dpi).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/run_rows.h"

namespace {

constexpr int kWidth = 2480;

// A row through a line of text: margins, words of short black strokes with
// white gaps, or (blank) nothing but white.
std::vector<uint8_t> fax_row(bool blank) {
  std::vector<uint8_t> row(size_t(dib_bytes_per_line(kWidth, 1)), 0xFF);
  if (blank) return row;
  std::mt19937 rng(2480);
  for (int x = 240; x < kWidth - 240;) {
    x += 2 + int(rng() % 14);
    int stroke = 2 + int(rng() % 7);
    for (int k = 0; k < stroke && x < kWidth; ++k, ++x)
      row[size_t(x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    if (rng() % 6 == 0) x += 20 + int(rng() % 30);  // space between words
  }
  return row;
}

void BM_bits_to_runs(benchmark::State &state) {
  std::vector<uint8_t> row = fax_row(state.range(0) == 0);
  std::vector<int32_t> out(size_t(run_row_max_words(kWidth)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(bits_to_runs(row.data(), out.data(), kWidth));
    benchmark::ClobberMemory();
  }
  state.counters["record_bytes"] = out[0];
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_bits_to_runs)->Arg(1)->Arg(0)->ArgName("text");

void BM_runs_to_bits(benchmark::State &state) {
  std::vector<uint8_t> row = fax_row(state.range(0) == 0);
  std::vector<int32_t> runs(size_t(run_row_max_words(kWidth)));
  bits_to_runs(row.data(), runs.data(), kWidth);
  std::vector<uint8_t> back(row.size());
  for (auto _ : state) {
    runs_to_bits(kWidth, runs.data() + 1, back.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_runs_to_bits)->Arg(1)->Arg(0)->ArgName("text");

}  // namespace
