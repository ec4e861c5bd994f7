// PNG decoding and inflate, side by side with libpng's simplified read API
// and zlib's uncompress on the same data.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "codecs/tone/inflate.h"
#include "core/memory.h"
#include "korvex.h"

namespace {

// A photo-like colour image: smooth gradients, soft waves and sensor noise.
std::vector<uint8_t> photo_pixels(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * h * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      int n = int((seed >> 16) & 7) - 3;
      int r = (x * 255 / w + ((x * y) >> 12)) & 255;
      int g = (y * 255 / h + ((x + y) >> 3) % 32) & 255;
      int b = ((x ^ y) >> 4) & 255;
      uint8_t *o = &p[(size_t(y) * w + x) * 3];
      o[0] = uint8_t(std::min(255, std::max(0, r + n)));
      o[1] = uint8_t(std::min(255, std::max(0, g + n)));
      o[2] = uint8_t(std::min(255, std::max(0, b + n)));
    }
  return p;
}

// A grey document scan: white paper with lines of dark strokes and light noise.
std::vector<uint8_t> scan_pixels(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * h, 250);
  uint32_t seed = 777;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint8_t &v = p[size_t(y) * w + x];
      bool text_line = (y / 40) % 2 == 1 && x > 150 && x < w - 150;
      if (text_line && ((x / 7 + y / 5) % 5 == 0 || (seed >> 20) % 13 == 0)) v = 30;
      else v = uint8_t(245 + (seed >> 28) % 8);
    }
  return p;
}

std::vector<uint8_t> encode(const std::vector<uint8_t> &pixels, int w, int h, bool colour) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

struct Fixture {
  std::vector<uint8_t> photo, scan;
  std::vector<uint8_t> zlib_stream;  // the photo's IDAT data
  size_t raw_size = 0;
  Fixture() {
    photo = encode(photo_pixels(4000, 3000), 4000, 3000, true);
    scan = encode(scan_pixels(2480, 3508), 2480, 3508, false);
    for (size_t at = 8; at + 12 <= photo.size();) {
      uint32_t len = (uint32_t(photo[at]) << 24) | (photo[at + 1] << 16) | (photo[at + 2] << 8) |
                     photo[at + 3];
      if (!std::memcmp(&photo[at + 4], "IDAT", 4))
        zlib_stream.insert(zlib_stream.end(), photo.begin() + long(at + 8),
                           photo.begin() + long(at + 8 + len));
      at += 12 + len;
    }
    raw_size = size_t(3000) * (1 + 4000 * 3);
  }
};

const Fixture &fixture() {
  static const Fixture f;
  return f;
}

void ours(benchmark::State &state, const std::vector<uint8_t> &file) {
  void *block = mem_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  for (auto _ : state) {
    int handle = IMG_decompress_bitmap_mem(block, 0);
    if (handle < 0) state.SkipWithError("decode failed");
    IMG_delete_bitmap(handle);
  }
  mem_free(block);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void peer(benchmark::State &state, const std::vector<uint8_t> &file, bool colour) {
  std::vector<uint8_t> out;
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    out.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
      state.SkipWithError("libpng failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_PngPhotoOurs(benchmark::State &s) { ours(s, fixture().photo); }
void BM_PngPhotoLibpng(benchmark::State &s) { peer(s, fixture().photo, true); }
void BM_PngScanOurs(benchmark::State &s) { ours(s, fixture().scan); }
void BM_PngScanLibpng(benchmark::State &s) { peer(s, fixture().scan, false); }

void BM_InflateOurs(benchmark::State &state) {
  const Fixture &f = fixture();
  std::vector<uint8_t> out(f.raw_size);
  for (auto _ : state) {
    int64_t n = inflate_buffer(f.zlib_stream.data(), f.zlib_stream.size(), out.data(), out.size(),
                               INFLATE_ZLIB, nullptr);
    if (n != int64_t(f.raw_size)) state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.raw_size));
}

void BM_InflateZlib(benchmark::State &state) {
  const Fixture &f = fixture();
  std::vector<uint8_t> out(f.raw_size);
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    if (uncompress(out.data(), &n, f.zlib_stream.data(), uLong(f.zlib_stream.size())) != Z_OK)
      state.SkipWithError("uncompress failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.raw_size));
}

BENCHMARK(BM_PngPhotoOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPhotoLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngScanOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngScanLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

}  // namespace
