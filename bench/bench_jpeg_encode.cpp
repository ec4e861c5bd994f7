// Baseline JPEG encoding of a 4000 x 3000 photo-like 24-bit image at
// quality 90 (luminance sampled 2 x 1): our writer through the save road
// into a growable memory stream, and TurboJPEG with the same subsampling.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/tone/jpeg_encode.h"
#include "core/memory.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

#if defined(KORV_HAVE_TURBOJPEG)
#include <turbojpeg.h>
#endif

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 90;

// Blue, green, red rows, top row first: smooth waves plus noise.
const std::vector<uint8_t> &photo() {
  static std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 2024;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        double wave[3] = {128 + 80 * std::cos(x / 53.0 - y / 77.0),
                          128 + 90 * std::sin((x + y) / 211.0),
                          128 + 100 * std::sin(x / 97.0) * std::cos(y / 131.0)};
        for (int c = 0; c < 3; ++c) {
          seed = seed * 1103515245u + 12345u;
          int v = int(wave[c]) + int((seed >> 16) % 25) - 12;
          p[(size_t(y) * kWidth + x) * 3 + c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
      }
    return p;
  }();
  return pixels;
}

// A 24-bit slot holding the photo (rows stored bottom-up).
int photo_slot() {
  static int handle = [] {
    int bpl = dib_bytes_per_line(kWidth, 24);
    size_t bytes = size_t(IMG_HEADER_BYTES) + size_t(bpl) * kHeight;
    auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
    std::memset(dib, 0, bytes);
    dib->size = IMG_HEADER_BYTES;
    dib->width = kWidth;
    dib->height = kHeight;
    dib->planes = 1;
    dib->bits = 24;
    dib->image_size = uint32_t(bpl) * kHeight;
    uint8_t *rows = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES;
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(rows + size_t(kHeight - 1 - y) * bpl, &photo()[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
    return IMG_create_handle_keep(dib);
  }();
  return handle;
}

void BM_JpegEncode_Ours(benchmark::State &state) {
  int handle = photo_slot();
  jpeg_set_quality(kQuality);
  jpeg_set_sampling(2, 1);
  int64_t bytes = 0;
  for (auto _ : state) {
    StreamRecord *s = stream_open_growable(size_t(8) << 20, int64_t(4) << 20);
    int rc = save_slot_to_stream(handle, s, 13, false);
    if (rc < 0) state.SkipWithError("save failed");
    bytes = s->high_water;
    stream_open_mem(s, 0);
  }
  state.counters["bytes"] = double(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_JpegEncode_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#if defined(KORV_HAVE_TURBOJPEG)
void BM_JpegEncode_TurboJpeg(benchmark::State &state) {
  const std::vector<uint8_t> &p = photo();
  tjhandle tj = tjInitCompress();
  unsigned long size = tjBufSize(kWidth, kHeight, TJSAMP_422);
  unsigned char *out = tjAlloc(int(size));
  for (auto _ : state) {
    unsigned long n = size;
    if (tjCompress2(tj, p.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &out, &n, TJSAMP_422,
                    kQuality, TJFLAG_NOREALLOC) != 0)
      state.SkipWithError("tjCompress2 failed");
    state.counters["bytes"] = double(n);
  }
  tjFree(out);
  tjDestroy(tj);
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_JpegEncode_TurboJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace
