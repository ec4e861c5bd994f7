// Converting a 4000 x 3000 photo (24-bit) from one matrix/TRC profile to
// another: ours through IMG_apply_profile, and the colour library's
// cmsDoTransform on the same bytes, with its transform made once (as ours
// is made inside each call, the second peer figure includes making it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"
#ifdef KORV_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
const char *kSource = "/usr/share/color/icc/sRGB.icc";
const char *kDestination = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

std::vector<uint8_t> read_file(const char *path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A smooth photo-like gradient with some texture.
void fill_photo(uint8_t *px, int32_t bpl) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t *p = px + size_t(y) * bpl + 3 * size_t(x);
      p[0] = uint8_t(x + y), p[1] = uint8_t((x >> 4) ^ y), p[2] = uint8_t((y >> 4) + x * 3);
    }
}

int make_photo() {
  const int32_t bpl = dib_bytes_per_line(kWidth, 24);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(IMG_HEADER_BYTES + size_t(bpl) * kHeight));
  std::memset(dib, 0, IMG_HEADER_BYTES);
  dib->size = IMG_HEADER_BYTES;
  dib->width = kWidth, dib->height = kHeight, dib->planes = 1, dib->bits = 24;
  fill_photo(reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES, bpl);
  return IMG_create_handle_keep(dib);
}

struct Profiles {
  std::vector<uint8_t> source = read_file(kSource), destination = read_file(kDestination);
  void *a = nullptr, *b = nullptr;
  Profiles() {
    a = mem_alloc(source.size() + 1);
    b = mem_alloc(destination.size() + 1);
    std::memcpy(a, source.data(), source.size());
    std::memcpy(b, destination.data(), destination.size());
  }
  ~Profiles() {
    mem_free(a);
    mem_free(b);
  }
  bool ok() const { return !source.empty() && !destination.empty(); }
};

void BM_icc_ours(benchmark::State &state) {
  Profiles p;
  if (!p.ok()) {
    state.SkipWithError("profiles not installed");
    return;
  }
  int handle = make_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(IMG_apply_profile(handle, p.a, p.b, 0));
    state.PauseTiming();
    IMG_delete_bitmap(handle);
    handle = make_photo();
    state.ResumeTiming();
  }
  IMG_delete_bitmap(handle);
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_icc_ours)->Unit(benchmark::kMillisecond);

#ifdef KORV_HAVE_LCMS2
void lcms_run(benchmark::State &state, bool include_setup) {
  Profiles p;
  if (!p.ok()) {
    state.SkipWithError("profiles not installed");
    return;
  }
  const int32_t bpl = dib_bytes_per_line(kWidth, 24);
  std::vector<uint8_t> image(size_t(bpl) * kHeight);
  auto make = [&] {
    cmsHPROFILE in = cmsOpenProfileFromMem(p.source.data(), cmsUInt32Number(p.source.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(p.destination.data(), cmsUInt32Number(p.destination.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return t;
  };
  cmsHTRANSFORM fixed = include_setup ? nullptr : make();
  for (auto _ : state) {
    state.PauseTiming();
    fill_photo(image.data(), bpl);
    state.ResumeTiming();
    cmsHTRANSFORM t = include_setup ? make() : fixed;
    cmsDoTransformLineStride(t, image.data(), image.data(), kWidth, kHeight, bpl, bpl, 0, 0);
    if (include_setup) cmsDeleteTransform(t);
    benchmark::DoNotOptimize(image.data());
  }
  if (fixed) cmsDeleteTransform(fixed);
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_icc_lcms2(benchmark::State &state) { lcms_run(state, false); }
void BM_icc_lcms2_with_setup(benchmark::State &state) { lcms_run(state, true); }
BENCHMARK(BM_icc_lcms2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_icc_lcms2_with_setup)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
