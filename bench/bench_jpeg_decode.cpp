// JPEG decoding of a 4000 x 3000 photo-like image (quality 90, 4:2:0 and
// 4:4:4), ours through the memory decode entry into a slot and the peer's
// into B,G,R rows, in one run: compare the two lines of each layout.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "korvex.h"

#ifdef KORV_HAVE_TURBOJPEG
#include <turbojpeg.h>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Smooth gradients and waves with a little deterministic noise.
std::vector<uint8_t> photo_like() {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  uint32_t seed = 2463534242u;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      int n = int(seed % 17) - 8;
      uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
      int r = 128 + ((x * 7 + y * 3) >> 5) % 100 - 50 + n;
      int g = (x * 255 / kWidth + y * 64 / kHeight) + n;
      int b = 200 - ((x ^ y) >> 4) % 90 + n;
      p[0] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
      p[1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
      p[2] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
    }
  return rgb;
}

const std::vector<uint8_t> &encoded(int subsamp) {
  static std::vector<uint8_t> files[2];
  std::vector<uint8_t> &f = files[subsamp == TJSAMP_420 ? 0 : 1];
  if (f.empty()) {
    static const std::vector<uint8_t> rgb = photo_like();
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, subsamp, 90, 0);
    f.assign(out, out + size);
    tjFree(out);
    tjDestroy(h);
  }
  return f;
}

void peer(benchmark::State &state) {
  int subsamp = int(state.range(0));
  const std::vector<uint8_t> &jpg = encoded(subsamp);
  std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
  tjhandle h = tjInitDecompress();
  for (auto _ : state)
    tjDecompress2(h, jpg.data(), jpg.size(), bgr.data(), kWidth, 0, kHeight, TJPF_BGR, 0);
  tjDestroy(h);
}

void ours(benchmark::State &state) {
  int subsamp = int(state.range(0));
  const std::vector<uint8_t> &jpg = encoded(subsamp);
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

BENCHMARK(peer)->Arg(TJSAMP_420)->Arg(TJSAMP_444)->Unit(benchmark::kMillisecond);
BENCHMARK(ours)->Arg(TJSAMP_420)->Arg(TJSAMP_444)->Unit(benchmark::kMillisecond);

#else
static void no_peer(benchmark::State &state) {
  for (auto _ : state) {
  }
  state.SkipWithError("TurboJPEG is not installed");
}
BENCHMARK(no_peer);
#endif
