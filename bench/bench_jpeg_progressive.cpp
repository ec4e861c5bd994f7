// Progressive JPEG decoding: a 4000 x 3000
// image of waves and noise at quality 90, 4:2:0 and 4:4:4, written
// progressive by the peer, decoded by ours into a slot and by the peer into
// B,G,R rows in one run: compare the two lines of each layout.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "korvex.h"

#ifdef KORV_HAVE_TURBOJPEG
#include <turbojpeg.h>

namespace {

constexpr int kW = 4000, kH = 3000;

const std::vector<uint8_t> &progressive_file(int subsamp) {
  static std::vector<uint8_t> files[2];
  std::vector<uint8_t> &f = files[subsamp == TJSAMP_420 ? 0 : 1];
  if (!f.empty()) return f;
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  uint32_t noise = 88172645u;
  for (size_t i = 0; i < rgb.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    size_t px = i / 3;
    double x = double(px % kW), y = double(px / kW);
    double wave = 110 * std::sin(x / (40.0 + 13 * (i % 3)) + y / 57.0);
    rgb[i] = uint8_t(std::lround(128 + wave) + int(noise >> 29) - 4);
  }
  tjhandle h = tjInitCompress();
  unsigned char *out = nullptr;
  unsigned long size = 0;
  tjCompress2(h, rgb.data(), kW, 0, kH, TJPF_RGB, &out, &size, subsamp, 90, TJFLAG_PROGRESSIVE);
  f.assign(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return f;
}

// A new buffer each time, taken as ours takes a slot's pixels (large pages
// for a large block). The second argument 1
// repeats chroma samples over the pixels they cover (as ours does) in place
// of the peer's default smooth upsampling.
void peer_progressive(benchmark::State &state) {
  const std::vector<uint8_t> &jpg = progressive_file(int(state.range(0)));
  const int flags = state.range(1) ? TJFLAG_FASTUPSAMPLE : 0;
  tjhandle h = tjInitDecompress();
  for (auto _ : state) {
    uint8_t *bgr = static_cast<uint8_t *>(mem_alloc_image_zeroed(size_t(kW) * kH * 3));
    tjDecompress2(h, jpg.data(), jpg.size(), bgr, kW, 0, kH, TJPF_BGR, flags);
    benchmark::DoNotOptimize(bgr);
    mem_free_image(bgr);
  }
  tjDestroy(h);
}

void ours_progressive(benchmark::State &state) {
  const std::vector<uint8_t> &jpg = progressive_file(int(state.range(0)));
  void *block = mem_alloc(jpg.size());
  std::memcpy(block, jpg.data(), jpg.size());
  for (auto _ : state) {
    int slot = IMG_decompress_bitmap_mem(block, 0);
    if (slot < 0) {
      state.SkipWithError("decode failed");
      break;
    }
    IMG_delete_bitmap(slot);
  }
  mem_free(block);
}

}  // namespace

BENCHMARK(peer_progressive)
    ->Args({TJSAMP_420, 0})
    ->Args({TJSAMP_444, 0})
    ->Args({TJSAMP_420, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ours_progressive)->Arg(TJSAMP_420)->Arg(TJSAMP_444)->Unit(benchmark::kMillisecond);

#else
static void no_peer(benchmark::State &state) {
  for (auto _ : state) {
  }
  state.SkipWithError("TurboJPEG is not installed");
}
BENCHMARK(no_peer);
#endif
