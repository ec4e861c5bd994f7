// Baseline JPEG encoding of the 4000 x 3000 photo-like 24-bit image at
// quality 90, 4:2:0 and 4:4:4 (the argument): our writer through the save
// road into a growable memory stream, and TurboJPEG with the same
// subsampling, in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_jpeg_photo.h"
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

using namespace bench_jpeg;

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
      std::memcpy(rows + size_t(kHeight - 1 - y) * bpl, &photo_bgr()[size_t(y) * kWidth * 3],
                  size_t(kWidth) * 3);
    return IMG_create_handle_keep(dib);
  }();
  return handle;
}

void ours(benchmark::State &state) {
  int handle = photo_slot();
  int factor = state.range(0) == k420 ? 2 : 1;
  jpeg_set_quality(kQuality);
  jpeg_set_sampling(factor, factor);
  int64_t bytes = 0;
  for (auto _ : state) {
    StreamRecord *s = stream_open_growable(size_t(8) << 20, int64_t(4) << 20);
    int rc = save_slot_to_stream(handle, s, 13, false);
    if (rc < 0) state.SkipWithError("save failed");
    bytes = s->high_water;
    stream_open_mem(s, 0);
  }
  state.counters["bytes"] = double(bytes);
}

#if defined(KORV_HAVE_TURBOJPEG)
void peer(benchmark::State &state) {
  const std::vector<uint8_t> &p = photo_bgr();
  int subsamp = state.range(0) == k420 ? TJSAMP_420 : TJSAMP_444;
  tjhandle tj = tjInitCompress();
  unsigned long size = tjBufSize(kWidth, kHeight, subsamp);
  unsigned char *out = tjAlloc(int(size));
  for (auto _ : state) {
    unsigned long n = size;
    if (tjCompress2(tj, p.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &out, &n, subsamp,
                    kQuality, TJFLAG_NOREALLOC) != 0)
      state.SkipWithError("tjCompress2 failed");
    state.counters["bytes"] = double(n);
  }
  tjFree(out);
  tjDestroy(tj);
}
BENCHMARK(peer)->Arg(k420)->Arg(k444)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(ours)->Arg(k420)->Arg(k444)->Unit(benchmark::kMillisecond);

}  // namespace
