// Octree reduction of a 12-megapixel photo (the collage bench/make_inputs.sh
// makes, decoded once) to 256 colours without dithering, side by side with
// ImageMagick's colour quantiser on the same pixels with one thread. Each
// side starts every repetition from a fresh copy of the photo, outside the
// timing. Inputs in KORV_BENCH_INPUTS (default /tmp/korv-bench-inputs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

#ifdef KORV_HAVE_MAGICK
#include <magick/MagickCore.h>
#endif

namespace {

std::string input(const char *name) {
  const char *dir = std::getenv("KORV_BENCH_INPUTS");
  return std::string(dir ? dir : "/tmp/korv-bench-inputs") + "/" + name;
}

// The decoded photo, kept for the whole run.
int photo() {
  static int handle = IMG_decompress_bitmap(input("photo-base.jpg").c_str());
  return handle;
}

// A 24-bit copy of the photo in a new slot.
int photo_copy() {
  const ImageSlot *s = slot_get(photo());
  if (!s || !s->dib) return -1;
  const size_t bytes = size_t(IMG_HEADER_BYTES) + s->dib->image_size;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) return -1;
  std::memcpy(dib, s->dib, bytes);
  const int handle = IMG_create_handle_keep(dib);
  if (handle < 0) mem_free_image(dib);
  return handle;
}

void BM_octree_256(benchmark::State &state) {
  if (photo() < 0) return state.SkipWithError("missing input: run bench/make_inputs.sh");
  for (auto _ : state) {
    state.PauseTiming();
    const int handle = photo_copy();
    state.ResumeTiming();
    benchmark::DoNotOptimize(IMG_octree_color(handle, 8, nullptr, 256));
    state.PauseTiming();
    IMG_delete_bitmap(handle);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_octree_256)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KORV_HAVE_MAGICK
void BM_magick_256(benchmark::State &state) {
  if (photo() < 0) return state.SkipWithError("missing input: run bench/make_inputs.sh");
  static bool started = false;
  if (!started) {
    MagickCoreGenesis(nullptr, MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);
    started = true;
  }
  const ImageSlot *s = slot_get(photo());
  const BitmapHeaderBlock *dib = s->dib;
  ExceptionInfo *error = AcquireExceptionInfo();
  for (auto _ : state) {
    state.PauseTiming();
    // Rows are 4-byte aligned: the collage is 4000 wide, so they are packed.
    Image *image = ConstituteImage(size_t(dib->width), size_t(dib->height), "BGR", CharPixel,
                                   dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), error);
    QuantizeInfo q;
    GetQuantizeInfo(&q);
    q.number_colors = 256;
    q.dither = MagickFalse;
    q.dither_method = NoDitherMethod;
    state.ResumeTiming();
    benchmark::DoNotOptimize(QuantizeImage(&q, image));
    state.PauseTiming();
    DestroyImage(image);
    state.ResumeTiming();
  }
  DestroyExceptionInfo(error);
}
BENCHMARK(BM_magick_256)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
