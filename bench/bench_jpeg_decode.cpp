// JPEG decoding of the 4000 x 3000 photo-like image (quality 90, 4:2:0 and
// 4:4:4, coded by TurboJPEG), ours through the memory decode entry into a
// slot and the peer's into B,G,R rows, in one run: compare the two lines of
// each layout (argument 2 is 4:2:0, 0 is 4:4:4).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_jpeg_photo.h"
#include "core/memory.h"
#include "korvex.h"

#ifdef KORV_HAVE_TURBOJPEG
#include <turbojpeg.h>

namespace {

using namespace bench_jpeg;

const std::vector<uint8_t> &encoded(int subsamp) {
  static std::vector<uint8_t> files[2];
  std::vector<uint8_t> &f = files[subsamp == TJSAMP_420 ? 0 : 1];
  if (f.empty()) {
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, photo_bgr().data(), kWidth, 0, kHeight, TJPF_BGR, &out, &size, subsamp,
                kQuality, 0);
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
