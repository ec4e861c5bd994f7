// The photo-like image both JPEG benchmarks code: 4000 x 3000 pixels of
// smooth gradients and waves with a little deterministic noise, as B, G, R
// rows, top row first; and the TurboJPEG subsampling of each benchmark
// argument.
#pragma once

#include <cstdint>
#include <vector>

namespace bench_jpeg {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kQuality = 90;

// Benchmark arguments: the luminance sampling (2 x 2 or 1 x 1).
enum Layout { k420 = 420, k444 = 444 };

inline const std::vector<uint8_t> &photo_bgr() {
  static const std::vector<uint8_t> bgr = [] {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 2463534242u;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        int n = int(seed % 17) - 8;
        uint8_t *q = &p[(size_t(y) * kWidth + x) * 3];
        int r = 128 + ((x * 7 + y * 3) >> 5) % 100 - 50 + n;
        int g = (x * 255 / kWidth + y * 64 / kHeight) + n;
        int b = 200 - ((x ^ y) >> 4) % 90 + n;
        q[0] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
        q[1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
        q[2] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
      }
    return p;
  }();
  return bgr;
}

}  // namespace bench_jpeg
