// What a caller gets through the public entries, on real inputs made by
// bench/make_inputs.sh (a typeset text page rendered at 300 and 600 dpi, a
// scanned-looking noisy page, a 4000 x 3000 photo collage), side by side
// with the peer doing the same work: decoding into a slot (ours) against
// decoding into one buffer of the whole image (the peer), both from memory
// and from the file; the photo from sRGB to CMYK; and the JPEG encoder's
// rate and distortion against the peer's at equal size.
//
// Names: <what>/<input>/<ours|peer>/<mem|file>. Ratios are ours / peer of
// the same <what>/<input>/<source>. Inputs come from $KORV_BENCH_INPUTS
// (default /tmp/korv-bench-inputs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

#ifdef KORV_HAVE_LIBTIFF
#include <tiffio.h>
#endif
#ifdef KORV_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif
#ifdef KORV_HAVE_LCMS2
#include <lcms2.h>
#endif
#ifdef KORV_HAVE_VIPS
#include <vips/vips.h>
#endif
#include "imaging/display/display.h"
#include "platform/gdi.h"

namespace {

std::string input(const std::string &name) {
  const char *dir = std::getenv("KORV_BENCH_INPUTS");
  return std::string(dir ? dir : "/tmp/korv-bench-inputs") + "/" + name;
}

std::vector<uint8_t> read_all(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Ours: into a slot, from a block of ours holding the file, or by path.
void ours(benchmark::State &state, const std::string &name, bool file) {
  const std::string path = input(name);
  const std::vector<uint8_t> bytes = read_all(path);
  if (bytes.empty()) {
    state.SkipWithError("missing input: run bench/make_inputs.sh");
    return;
  }
  void *block = mem_alloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  for (auto _ : state) {
    int slot = file ? IMG_decompress_bitmap(path.c_str()) : IMG_decompress_bitmap_mem(block, 0);
    if (slot < 0) {
      state.SkipWithError("decode failed");
      break;
    }
    IMG_delete_bitmap(slot);
  }
  mem_free(block);
}

#ifdef KORV_HAVE_LIBTIFF
struct MemoryFile {
  const std::vector<uint8_t> *bytes;
  toff_t at = 0;
};
tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto *m = static_cast<MemoryFile *>(h);
  tsize_t left = tsize_t(m->bytes->size() - m->at);
  if (n > left) n = left;
  std::memcpy(buf, m->bytes->data() + m->at, size_t(n));
  m->at += toff_t(n);
  return n;
}
tsize_t mem_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto *m = static_cast<MemoryFile *>(h);
  m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->bytes->size() + off;
  return m->at;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes->size(); }
int mem_map(thandle_t h, tdata_t *base, toff_t *size) {
  auto *m = static_cast<MemoryFile *>(h);
  *base = tdata_t(m->bytes->data());
  *size = m->bytes->size();
  return 1;
}
void mem_unmap(thandle_t, tdata_t, toff_t) {}

// libtiff: every strip decoded into one buffer of the whole image (what a
// slot holds: a new block each decode, as a slot is), from memory (mapped)
// or by path.
void libtiff(benchmark::State &state, const std::string &name, bool file) {
  const std::string path = input(name);
  const std::vector<uint8_t> bytes = read_all(path);
  if (bytes.empty()) {
    state.SkipWithError("missing input: run bench/make_inputs.sh");
    return;
  }
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    MemoryFile m{&bytes};
    TIFF *t = file ? TIFFOpen(path.c_str(), "r")
                   : TIFFClientOpen("mem", "rm", &m, mem_read, mem_write, mem_seek, mem_close,
                                    mem_size, mem_map, mem_unmap);
    if (!t) {
      state.SkipWithError("libtiff cannot open the input");
      break;
    }
    const tstrip_t strips = TIFFNumberOfStrips(t);
    const tmsize_t strip = TIFFStripSize(t);
    std::unique_ptr<uint8_t[]> image(new uint8_t[size_t(strip) * strips]);
    for (tstrip_t s = 0; s < strips; ++s) TIFFReadEncodedStrip(t, s, image.get() + size_t(s) * strip, strip);
    benchmark::DoNotOptimize(image.get());
    TIFFClose(t);
  }
}
#endif

#ifdef KORV_HAVE_TURBOJPEG
// TurboJPEG into B, G, R rows of the whole image, a new buffer each time,
// taken as ours takes a slot's pixels (large pages for a large block); from
// the file: read into memory first. Its default chroma upsampling is
// smooth; with `box` it repeats each chroma sample over the pixels it
// covers, as ours does.
void turbo(benchmark::State &state, const std::string &name, bool file, bool box) {
  const std::string path = input(name);
  std::vector<uint8_t> bytes = read_all(path);
  if (bytes.empty()) {
    state.SkipWithError("missing input: run bench/make_inputs.sh");
    return;
  }
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  tjDecompressHeader3(h, bytes.data(), bytes.size(), &w, &ht, &sub, &cs);
  const int flags = box ? TJFLAG_FASTUPSAMPLE : 0;
  for (auto _ : state) {
    if (file) bytes = read_all(path);
    uint8_t *bgr = static_cast<uint8_t *>(mem_alloc_image_zeroed(size_t(w) * ht * 3));
    const int r = tjDecompress2(h, bytes.data(), bytes.size(), bgr, w, 0, ht, TJPF_BGR, flags);
    benchmark::DoNotOptimize(bgr);
    mem_free_image(bgr);
    if (r != 0) {
      state.SkipWithError(tjGetErrorStr2(h));
      break;
    }
  }
  tjDestroy(h);
}
#endif

void register_decodes() {
  struct Case {
    const char *what, *name;
    bool tiff;
  };
  const Case cases[] = {
      {"g4", "text300-g4.tif", true},       {"g4", "text600-g4.tif", true},
      {"g4", "noisy300-g4.tif", true},      {"deflate", "text300-zip.tif", true},
      {"deflate", "text600-zip.tif", true}, {"deflate", "noisy300-zip.tif", true},
      {"lzw", "photo-lzw.tif", true},       {"lzw-predictor", "photo-lzw2.tif", true},
      {"deflate", "photo-zip.tif", true},   {"jpeg-baseline", "photo-base.jpg", false},
      {"jpeg-progressive", "photo-prog.jpg", false},
      {"jpeg-arithmetic", "photo-arith.jpg", false},
      {"jpeg-lossless", "photo-ll.jpg", false},
  };
  for (const Case &c : cases)
    for (bool file : {false, true}) {
      const std::string base = std::string(c.what) + "/" + c.name + "/";
      const std::string source = file ? "/file" : "/mem";
      const std::string name = c.name;
      benchmark::RegisterBenchmark((base + "ours" + source).c_str(),
                                   [=](benchmark::State &s) { ours(s, name, file); })
          ->Unit(benchmark::kMillisecond);
#ifdef KORV_HAVE_LIBTIFF
      if (c.tiff)
        benchmark::RegisterBenchmark((base + "peer" + source).c_str(),
                                     [=](benchmark::State &s) { libtiff(s, name, file); })
            ->Unit(benchmark::kMillisecond);
#endif
#ifdef KORV_HAVE_TURBOJPEG
      // The peer decodes neither arithmetic-coded nor lossless files here.
      if (!c.tiff && std::strcmp(c.what, "jpeg-lossless") != 0)
        for (bool box : {false, true})
          benchmark::RegisterBenchmark((base + (box ? "peer-box" : "peer") + source).c_str(),
                                       [=](benchmark::State &s) { turbo(s, name, file, box); })
              ->Unit(benchmark::kMillisecond);
#endif
    }
}

// ---- sRGB to CMYK of the photo --------------------------------------------------

const char *kSrgb = "/usr/share/color/icc/sRGB.icc";
const char *kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The photo as a 32-bit B, G, R, x slot.
int photo_bgrx_slot(std::vector<uint8_t> *bgrx, int *width, int *height) {
  const std::vector<uint8_t> ppm = read_all(input("photo.ppm"));
  int w = 0, h = 0, max = 0, at = 0;
  if (ppm.empty() || std::sscanf(reinterpret_cast<const char *>(ppm.data()), "P6 %d %d %d%n", &w, &h, &max, &at) < 3)
    return -1;
  const uint8_t *rgb = ppm.data() + at + 1;
  const int32_t bpl = dib_bytes_per_line(w, 32);
  bgrx->assign(size_t(bpl) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t *p = rgb + (size_t(y) * w + x) * 3;
      uint8_t *q = bgrx->data() + size_t(h - 1 - y) * bpl + 4 * size_t(x);
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  *width = w, *height = h;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(IMG_HEADER_BYTES + bgrx->size()));
  std::memset(dib, 0, IMG_HEADER_BYTES);
  dib->size = IMG_HEADER_BYTES, dib->width = w, dib->height = h, dib->planes = 1, dib->bits = 32;
  dib->compression = 200;  // B, G, R, x
  std::memcpy(reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES, bgrx->data(), bgrx->size());
  return IMG_create_handle_keep(dib);
}

void cmyk_ours(benchmark::State &state) {
  const std::vector<uint8_t> a = read_all(kSrgb), b = read_all(kCmyk);
  std::vector<uint8_t> bgrx;
  int w, h;
  if (a.empty() || b.empty() || photo_bgrx_slot(&bgrx, &w, &h) < 0) {
    state.SkipWithError("profiles or photo missing");
    return;
  }
  void *pa = mem_alloc(a.size()), *pb = mem_alloc(b.size());
  std::memcpy(pa, a.data(), a.size());
  std::memcpy(pb, b.data(), b.size());
  for (auto _ : state) {
    state.PauseTiming();
    int handle = photo_bgrx_slot(&bgrx, &w, &h);
    state.ResumeTiming();
    if (IMG_apply_profile(handle, pa, pb, 0) != 1) state.SkipWithError("conversion failed");
    state.PauseTiming();
    IMG_delete_bitmap(handle);
    state.ResumeTiming();
  }
  mem_free(pa);
  mem_free(pb);
}

#ifdef KORV_HAVE_LCMS2
// The colour library: transform made in each iteration too, as ours is.
void cmyk_lcms2(benchmark::State &state) {
  const std::vector<uint8_t> a = read_all(kSrgb), b = read_all(kCmyk);
  std::vector<uint8_t> bgrx, cmyk;
  int w, h;
  int handle = a.empty() || b.empty() ? -1 : photo_bgrx_slot(&bgrx, &w, &h);
  if (handle < 0) {
    state.SkipWithError("profiles or photo missing");
    return;
  }
  IMG_delete_bitmap(handle);
  cmyk.resize(bgrx.size());
  for (auto _ : state) {
    cmsHPROFILE in = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    cmsDoTransformLineStride(t, bgrx.data(), cmyk.data(), w, h, w * 4, w * 4, 0, 0);
    cmsDeleteTransform(t);
    benchmark::DoNotOptimize(cmyk.data());
  }
}
#endif

// ---- 50% nearest-neighbour reduction of the photo for display -----------------

// The photo as a 24-bit slot.
int photo_bgr_slot(int *width, int *height) {
  std::vector<uint8_t> bgrx;
  int handle = photo_bgrx_slot(&bgrx, width, height);
  if (handle < 0) return -1;
  IMG_delete_bitmap(handle);
  const int w = *width, h = *height;
  const int32_t bpl = dib_bytes_per_line(w, 24), bplx = dib_bytes_per_line(w, 32);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(IMG_HEADER_BYTES + size_t(bpl) * h));
  std::memset(dib, 0, IMG_HEADER_BYTES);
  dib->size = IMG_HEADER_BYTES, dib->width = w, dib->height = h, dib->planes = 1, dib->bits = 24;
  uint8_t *px = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(px + size_t(y) * bpl + 3 * size_t(x), &bgrx[size_t(y) * bplx + 4 * size_t(x)], 3);
  return IMG_create_handle_keep(dib);
}

// Ours: the display renderer paints the slot at half size, nearest
// neighbour (mode 0), into a 24-bit bitmap.
void half_ours(benchmark::State &state) {
  int w, h;
  const int handle = photo_bgr_slot(&w, &h);
  if (handle < 0) {
    state.SkipWithError("photo missing");
    return;
  }
  PlatDc *dc = plat_dc_create_compatible(nullptr);
  PlatBitmap *bitmap = plat_bitmap_create(w / 2, h / 2, 24);
  plat_select_bitmap(dc, bitmap);
  for (auto _ : state)
    if (display_render(dc, handle, 0, 0, w / 2, h / 2, 0, 0) < 0) state.SkipWithError("painting failed");
  plat_dc_delete(dc);
  plat_bitmap_delete(bitmap);
  IMG_delete_bitmap(handle);
}

#ifdef KORV_HAVE_VIPS
// The peer: vips_subsample by 2 of the same pixels in memory, written out
// to one buffer.
void half_vips(benchmark::State &state) {
  const std::vector<uint8_t> ppm = read_all(input("photo.ppm"));
  int w = 0, h = 0, max = 0, at = 0;
  if (ppm.empty() || std::sscanf(reinterpret_cast<const char *>(ppm.data()), "P6 %d %d %d%n", &w, &h, &max, &at) < 3) {
    state.SkipWithError("photo missing");
    return;
  }
  if (VIPS_INIT("bench")) {
    state.SkipWithError("vips failed to start");
    return;
  }
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  const uint8_t *rgb = ppm.data() + at + 1;
  for (auto _ : state) {
    VipsImage *in = vips_image_new_from_memory(rgb, size_t(w) * h * 3, w, h, 3, VIPS_FORMAT_UCHAR);
    VipsImage *out = nullptr;
    vips_subsample(in, &out, 2, 2, nullptr);
    size_t size = 0;
    void *pixels = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    g_object_unref(out);
    g_object_unref(in);
  }
}
#endif

// ---- JPEG rate and distortion -----------------------------------------------------

#ifdef KORV_HAVE_TURBOJPEG
double psnr(const uint8_t *a, const uint8_t *b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  return 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Bytes and PSNR of our baseline file at `quality` and the peer's PSNR at
// the same size (interpolated between its two qualities around that size).
void jpeg_rate_distortion(benchmark::State &state) {
  const int quality = int(state.range(0));
  std::vector<uint8_t> bgrx;
  int w, h;
  int handle = photo_bgrx_slot(&bgrx, &w, &h);
  if (handle < 0) {
    state.SkipWithError("photo missing");
    return;
  }
  IMG_delete_bitmap(handle);
  // B, G, R top-down, the reference.
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  const int32_t bpl = dib_bytes_per_line(w, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&bgr[(size_t(y) * w + x) * 3], &bgrx[size_t(h - 1 - y) * bpl + 4 * size_t(x)], 3);
  const std::vector<uint8_t> ppm = read_all(input("photo.ppm"));
  tjhandle d = tjInitDecompress(), c = tjInitCompress();
  std::vector<uint8_t> out(bgr.size());
  auto decode_psnr = [&](const uint8_t *jpg, unsigned long n) {
    tjDecompress2(d, jpg, n, out.data(), w, 0, h, TJPF_BGR, 0);
    return psnr(out.data(), bgr.data(), bgr.size());
  };
  auto peer = [&](int q, unsigned long *size) {
    unsigned char *jpg = nullptr;
    // The same 2 x 1 chroma sampling as our encoder's default.
    tjCompress2(c, bgr.data(), w, 0, h, TJPF_BGR, &jpg, size, TJSAMP_422, q, 0);
    double p = decode_psnr(jpg, *size);
    tjFree(jpg);
    return p;
  };
  double ours_psnr = 0, peer_psnr = 0;
  int ours_bytes = 0;
  for (auto _ : state) {
    handle = photo_bgrx_slot(&bgrx, &w, &h);
    // Ours from a 24-bit slot of the same pixels.
    IMGLOW_set_comp_quality(quality);
    BitmapHeaderBlock *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(IMG_HEADER_BYTES + size_t(dib_bytes_per_line(w, 24)) * h));
    std::memset(dib, 0, IMG_HEADER_BYTES);
    dib->size = IMG_HEADER_BYTES, dib->width = w, dib->height = h, dib->planes = 1, dib->bits = 24;
    const int32_t bpl24 = dib_bytes_per_line(w, 24);
    for (int y = 0; y < h; ++y)
      std::memcpy(reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + size_t(h - 1 - y) * bpl24, &bgr[size_t(y) * w * 3], size_t(w) * 3);
    IMG_delete_bitmap(handle);
    handle = IMG_create_handle_keep(dib);
    int error = 0;
    void *jpg = IMG_save_mem(handle, 0, 0, 13, &ours_bytes, &error);
    IMG_delete_bitmap(handle);
    if (!jpg) {
      state.SkipWithError("save failed");
      break;
    }
    ours_psnr = decode_psnr(static_cast<uint8_t *>(jpg), (unsigned long)ours_bytes);
    mem_free(jpg);
    // The peer's qualities around our size.
    unsigned long lo_size = 0, hi_size = 0;
    double lo_psnr = peer(1, &lo_size), hi_psnr = lo_psnr;
    for (int q = 2; q <= 100; ++q) {
      unsigned long size = 0;
      double p = peer(q, &size);
      hi_size = size, hi_psnr = p;
      if (size >= (unsigned long)ours_bytes) break;
      lo_size = size, lo_psnr = p;
    }
    const double t = hi_size == lo_size ? 0 : (double(ours_bytes) - lo_size) / (double(hi_size) - lo_size);
    peer_psnr = lo_psnr + t * (hi_psnr - lo_psnr);
  }
  tjDestroy(d);
  tjDestroy(c);
  state.counters["ours_bytes"] = ours_bytes;
  state.counters["ours_psnr"] = ours_psnr;
  state.counters["peer_psnr_same_size"] = peer_psnr;
  state.counters["psnr_gap"] = peer_psnr - ours_psnr;
}
#endif

const bool registered = [] {
  register_decodes();
  benchmark::RegisterBenchmark("cmyk/photo.ppm/ours/mem", cmyk_ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("half-nn/photo.ppm/ours/mem", half_ours)->Unit(benchmark::kMillisecond);
#ifdef KORV_HAVE_VIPS
  benchmark::RegisterBenchmark("half-nn/photo.ppm/peer/mem", half_vips)->Unit(benchmark::kMillisecond);
#endif
#ifdef KORV_HAVE_LCMS2
  benchmark::RegisterBenchmark("cmyk/photo.ppm/peer/mem", cmyk_lcms2)->Unit(benchmark::kMillisecond);
#endif
#ifdef KORV_HAVE_TURBOJPEG
  benchmark::RegisterBenchmark("jpeg-rd", jpeg_rate_distortion)
      ->Arg(50)->Arg(75)->Arg(90)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
  return true;
}();

}  // namespace
