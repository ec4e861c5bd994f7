// PNG decoding and inflate, side by side with libpng's simplified read API
// and zlib's uncompress on the same data: a 4000 x 3000 photo-like colour
// image and a 2480 x 3508 grey scan, both compressed by pnmtopng at its
// default settings.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/tone/inflate.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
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

// A grey document scan: paper with fibre noise, lines of dark strokes with
// soft edges, every grey level present (so that it stays an 8-bit grey PNG).
std::vector<uint8_t> scan_pixels(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * h);
  uint32_t seed = 777;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      int paper = 236 + int((seed >> 27) & 15);
      int v = paper;
      bool text_line = (y / 40) % 2 == 1 && x > 150 && x < w - 150;
      if (text_line) {
        int d = (x * 3 + (y % 40) * 7) % 37;  // strokes of a glyph-like pattern
        if (d < 6) v = 20 + d * 35 + int((seed >> 24) & 7);
      }
      p[size_t(y) * w + x] = uint8_t(std::min(255, v));
    }
  for (int i = 0; i < 256; ++i) p[size_t(i)] = uint8_t(i);  // a calibration strip
  return p;
}

// Compresses the pixels with pnmtopng at its default settings, through a
// PNM file in a private temporary folder. Empty when the tool fails.
std::vector<uint8_t> pnmtopng(const std::vector<uint8_t> &pixels, int w, int h, bool colour) {
  char folder[] = "/tmp/bench_png.XXXXXX";
  if (!mkdtemp(folder)) return {};
  std::string pnm = std::string(folder) + (colour ? "/in.ppm" : "/in.pgm");
  std::string png = std::string(folder) + "/out.png";
  std::vector<uint8_t> out;
  if (FILE *f = std::fopen(pnm.c_str(), "wb")) {
    std::fprintf(f, "%s %d %d 255\n", colour ? "P6" : "P5", w, h);
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
    std::string cmd = "pnmtopng '" + pnm + "' > '" + png + "' 2>/dev/null";
    if (std::system(cmd.c_str()) == 0) {
      if (FILE *g = std::fopen(png.c_str(), "rb")) {
        uint8_t buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, g)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(g);
      }
    }
  }
  std::remove(pnm.c_str());
  std::remove(png.c_str());
  rmdir(folder);
  return out;
}

// The zlib stream of a PNG: its IDAT data joined.
std::vector<uint8_t> idat_data(const std::vector<uint8_t> &png) {
  std::vector<uint8_t> z;
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t len = (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) |
                   (uint32_t(png[at + 2]) << 8) | png[at + 3];
    if (at + 12 + uint64_t(len) > png.size()) break;
    if (!std::memcmp(&png[at + 4], "IDAT", 4))
      z.insert(z.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + len));
    at += 12 + size_t(len);
  }
  return z;
}

struct Image {
  std::vector<uint8_t> png, zlib_stream;
  size_t raw_size = 0;  // filtered bytes: rows with their filter bytes
  std::string layout;
  int width = 0, height = 0;
  bool colour = false;
  void make(const std::vector<uint8_t> &pixels, int w, int h, bool c) {
    width = w;
    height = h;
    colour = c;
    png = pnmtopng(pixels, w, h, c);
    zlib_stream = idat_data(png);
    // Filtered bytes from the IHDR that pnmtopng chose.
    if (png.size() > 33) {
      int depth = png[24], type = png[25];
      int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
      raw_size = size_t(h) * (1 + (size_t(w) * channels * depth + 7) / 8);
      layout = std::to_string(depth) + "-bit, colour type " + std::to_string(type);
    }
  }
};

struct Fixture {
  Image photo, scan;
  Fixture() {
    photo.make(photo_pixels(4000, 3000), 4000, 3000, true);
    scan.make(scan_pixels(2480, 3508), 2480, 3508, false);
  }
};

const Fixture &fixture() {
  static const Fixture f;
  return f;
}

// Rows go into one caller buffer, as libpng's simplified API delivers them.
struct Sink {
  std::vector<uint8_t> pixels;
  int row_bytes = 0;
};

int sink_header(const BitmapHeaderBlock *h, void *user) {
  auto *s = static_cast<Sink *>(user);
  s->row_bytes = dib_bytes_per_line(h->width, h->bits);
  s->pixels.resize(size_t(s->row_bytes) * size_t(h->height));
  return 0;
}

int sink_line(const uint8_t *row, void *user, int r, int length) {
  auto *s = static_cast<Sink *>(user);
  std::memcpy(s->pixels.data() + size_t(r) * size_t(s->row_bytes), row, size_t(length));
  return 0;
}

void ours(benchmark::State &state, const Image &image) {
  if (image.png.empty()) {
    state.SkipWithError("pnmtopng is not installed");
    return;
  }
  void *block = mem_alloc(image.png.size());
  std::memcpy(block, image.png.data(), image.png.size());
  StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
  stream->capacity = stream->high_water = int64_t(image.png.size());
  Sink sink;
  for (auto _ : state) {
    if (png_read(0, sink_line, &sink, sink_header, stream) != 0) state.SkipWithError("failed");
  }
  stream_open(stream, 0, 0);
  mem_free(block);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.raw_size));
  state.SetLabel(image.layout);
}

// The whole decode road into a slot, for comparison with the reader alone.
void ours_slot(benchmark::State &state, const Image &image) {
  if (image.png.empty()) {
    state.SkipWithError("pnmtopng is not installed");
    return;
  }
  void *block = mem_alloc(image.png.size());
  std::memcpy(block, image.png.data(), image.png.size());
  for (auto _ : state) {
    int handle = IMG_decompress_bitmap_mem(block, 0);
    if (handle < 0) state.SkipWithError("decode failed");
    IMG_delete_bitmap(handle);
  }
  mem_free(block);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.raw_size));
  state.SetLabel(image.layout);
}

void peer(benchmark::State &state, const Image &image) {
  if (image.png.empty()) {
    state.SkipWithError("pnmtopng is not installed");
    return;
  }
  std::vector<uint8_t> out;
  for (auto _ : state) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, image.png.data(), image.png.size());
    img.format = image.colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    out.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr))
      state.SkipWithError("libpng failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.raw_size));
  state.SetLabel(image.layout);
}

void inflate_ours(benchmark::State &state, const Image &image) {
  std::vector<uint8_t> out(image.raw_size);
  for (auto _ : state) {
    int64_t n = inflate_buffer(image.zlib_stream.data(), image.zlib_stream.size(), out.data(),
                               out.size(), INFLATE_ZLIB, nullptr);
    if (n != int64_t(image.raw_size)) state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.raw_size));
  state.SetLabel(image.layout);
}

void inflate_zlib(benchmark::State &state, const Image &image) {
  std::vector<uint8_t> out(image.raw_size);
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    if (uncompress(out.data(), &n, image.zlib_stream.data(), uLong(image.zlib_stream.size())) !=
        Z_OK)
      state.SkipWithError("uncompress failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.raw_size));
  state.SetLabel(image.layout);
}

void BM_PngPhotoOurs(benchmark::State &s) { ours(s, fixture().photo); }
void BM_PngPhotoLibpng(benchmark::State &s) { peer(s, fixture().photo); }
void BM_PngPhotoOursToSlot(benchmark::State &s) { ours_slot(s, fixture().photo); }
void BM_PngScanOurs(benchmark::State &s) { ours(s, fixture().scan); }
void BM_PngScanLibpng(benchmark::State &s) { peer(s, fixture().scan); }
void BM_PngScanOursToSlot(benchmark::State &s) { ours_slot(s, fixture().scan); }
void BM_InflatePhotoOurs(benchmark::State &s) { inflate_ours(s, fixture().photo); }
void BM_InflatePhotoZlib(benchmark::State &s) { inflate_zlib(s, fixture().photo); }
void BM_InflateScanOurs(benchmark::State &s) { inflate_ours(s, fixture().scan); }
void BM_InflateScanZlib(benchmark::State &s) { inflate_zlib(s, fixture().scan); }

BENCHMARK(BM_PngPhotoOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPhotoLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPhotoOursToSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngScanOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngScanLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngScanOursToSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflatePhotoOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflatePhotoZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateScanOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateScanZlib)->Unit(benchmark::kMillisecond);

}  // namespace
