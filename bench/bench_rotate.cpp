// Turning a 4000 x 3000 photo (24-bit) and an A4 page at 300 dpi (2480 x 3508,
// 1-bit, run rows and packed) by 90, 180, 270 and 1.5 degrees, side by side
// with libvips (single-threaded, result written to memory) and, for the page,
// Leptonica. The peers turn the same pixels: the photo as 3-band bytes, the
// page as 1-band bytes for libvips (its bilevel form) and as a 1 bpp Pix for
// Leptonica. Nearest-neighbour sampling for the small angle everywhere.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

#ifdef KORV_HAVE_VIPS
#include "bench_vips.h"
#endif
#ifdef KORV_HAVE_LEPT
#include "lept_page.h"
#endif

namespace {

enum Form { kPhoto = 0, kPageRuns = 1, kPagePacked = 2 };

constexpr int kPhotoW = 4000, kPhotoH = 3000, kPageW = 2480, kPageH = 3508;

// The packed pixels of a form, bottom row first, rows padded to 4 bytes.
const std::vector<uint8_t> &pixels_of(int form) {
  static std::vector<uint8_t> photo, page;
  const bool is_photo = form == kPhoto;
  std::vector<uint8_t> &px = is_photo ? photo : page;
  if (!px.empty()) return px;
  const int w = is_photo ? kPhotoW : kPageW, h = is_photo ? kPhotoH : kPageH;
  const int32_t bpl = dib_bytes_per_line(w, is_photo ? 24 : 1);
  px.assign(size_t(bpl) * h, is_photo ? 0 : 0xFF);
  if (is_photo) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t *p = px.data() + size_t(y) * bpl + 3 * size_t(x);
        p[0] = uint8_t(x + y), p[1] = uint8_t(x >> 4), p[2] = uint8_t(y >> 4);
      }
  } else {
    std::mt19937 rng(3508);
    for (int y = 300; y < h - 300; ++y) {
      if ((y / 50) % 2) continue;  // text lines and gaps
      for (int x = 240; x < w - 240; x += 3 + int(rng() % 12))
        if (rng() % 3) px[size_t(y) * bpl + (x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
    }
  }
  return px;
}

// A new slot of the form holding its pixels.
int make_image(int form) {
  const bool photo = form == kPhoto;
  const int w = photo ? kPhotoW : kPageW, h = photo ? kPhotoH : kPageH, bits = photo ? 24 : 1;
  const int32_t pal = dib_palette_bytes(bits);
  const std::vector<uint8_t> &src = pixels_of(form);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(IMG_HEADER_BYTES + pal + src.size()));
  std::memset(dib, 0, IMG_HEADER_BYTES + pal);
  dib->size = IMG_HEADER_BYTES;
  dib->width = w, dib->height = h, dib->planes = 1, dib->bits = int16_t(bits);
  if (!photo) dib->palette[1] = PaletteEntry{255, 255, 255, 0};
  std::memcpy(reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + pal, src.data(), src.size());
  int handle = IMG_create_handle_keep(dib);
  if (form == kPageRuns) IMG_dib_to_runs(handle);
  return handle;
}

int64_t pixels_in(int form) {
  return form == kPhoto ? int64_t(kPhotoW) * kPhotoH : int64_t(kPageW) * kPageH;
}

void BM_rotate(benchmark::State &state) {
  const int form = int(state.range(0)), angle = int(state.range(1));
  int handle = make_image(form);
  for (auto _ : state) {
    benchmark::DoNotOptimize(IMG_rotate_bitmap(handle, angle));
    state.PauseTiming();
    IMG_delete_bitmap(handle);
    handle = make_image(form);
    state.ResumeTiming();
  }
  IMG_delete_bitmap(handle);
  state.SetItemsProcessed(state.iterations() * pixels_in(form));
}
BENCHMARK(BM_rotate)
    ->ArgNames({"form", "angle"})
    ->ArgsProduct({{kPhoto, kPageRuns, kPagePacked}, {9000, 18000, 27000, 150}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef KORV_HAVE_VIPS

// The form's pixels as a libvips image (top row first, no padding); the
// page as one band of 0 and 255.
VipsImage *vips_source(int form) {
  static std::vector<uint8_t> photo, page;
  const bool is_photo = form == kPhoto;
  std::vector<uint8_t> &buf = is_photo ? photo : page;
  const int w = is_photo ? kPhotoW : kPageW, h = is_photo ? kPhotoH : kPageH;
  const int bands = is_photo ? 3 : 1;
  if (buf.empty()) {
    const std::vector<uint8_t> &src = pixels_of(form);
    const int32_t bpl = dib_bytes_per_line(w, is_photo ? 24 : 1);
    buf.resize(size_t(w) * h * bands);
    for (int y = 0; y < h; ++y) {
      const uint8_t *row = src.data() + size_t(h - 1 - y) * bpl;
      uint8_t *out = buf.data() + size_t(y) * w * bands;
      if (is_photo)
        std::memcpy(out, row, size_t(w) * 3);
      else
        for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
  }
  return vips_image_new_from_memory(buf.data(), buf.size(), w, h, bands, VIPS_FORMAT_UCHAR);
}

void BM_vips(benchmark::State &state) {
  bench_vips_start("bench_rotate");
  const int form = int(state.range(0)), angle = int(state.range(1));
  VipsImage *in = vips_source(form);
  for (auto _ : state) {
    VipsImage *out = nullptr;
    int rc;
    switch (angle) {
      case 9000: rc = vips_rot(in, &out, VIPS_ANGLE_D90, nullptr); break;
      case 18000: rc = vips_rot(in, &out, VIPS_ANGLE_D180, nullptr); break;
      case 27000: rc = vips_rot(in, &out, VIPS_ANGLE_D270, nullptr); break;
      default:
        rc = vips_rotate(in, &out, angle / 100.0, "interpolate", vips_interpolate_nearest_static(),
                         nullptr);
    }
    if (rc != 0) {
      state.SkipWithError("vips refused the turn");
      break;
    }
    bench_vips_finish(out, state);
  }
  g_object_unref(in);
  state.SetItemsProcessed(state.iterations() * pixels_in(form));
}
BENCHMARK(BM_vips)
    ->ArgNames({"form", "angle"})
    ->ArgsProduct({{kPhoto, kPagePacked}, {9000, 18000, 27000, 150}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif  // KORV_HAVE_VIPS

#ifdef KORV_HAVE_LEPT

// The page as a 1 bpp Pix (set bit = black there).
PIX *lept_page() {
  static PIX *page = lept_from_packed(pixels_of(kPagePacked), kPageW, kPageH);
  return page;
}

void BM_lept(benchmark::State &state) {
  const int angle = int(state.range(1));
  setMsgSeverity(L_SEVERITY_WARNING);  // no note per shear turn
  PIX *in = lept_page();
  for (auto _ : state) {
    PIX *out;
    switch (angle) {
      case 9000: out = pixRotate90(in, 1); break;
      case 18000: out = pixRotate180(nullptr, in); break;
      case 27000: out = pixRotate90(in, -1); break;
      default:
        out = pixRotate(in, float(angle / 100.0 * 3.14159265358979 / 180.0), L_ROTATE_SAMPLING,
                        L_BRING_IN_WHITE, kPageW, kPageH);
    }
    if (!out) {
      state.SkipWithError("Leptonica refused the turn");
      break;
    }
    benchmark::DoNotOptimize(pixGetData(out));
    pixDestroy(&out);
  }
  state.SetItemsProcessed(state.iterations() * pixels_in(kPagePacked));
}
BENCHMARK(BM_lept)
    ->ArgNames({"form", "angle"})
    ->ArgsProduct({{kPagePacked}, {9000, 18000, 27000, 150}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif  // KORV_HAVE_LEPT

}  // namespace
