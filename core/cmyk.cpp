// C, M, Y, K pixels to blue, green, red through a 9 x 9 x 9 x 9 grid of
// colour triples with multilinear interpolation (13-bit fractions).
#include <cstring>
#include <mutex>

#include "core/decode_frame.h"

namespace {

constexpr int kNodes = 9;
constexpr int kFractionBits = 13;
constexpr int kOne = 1 << kFractionBits;

struct CmykGrid {
  // [c][m][y][k] -> red, green, blue
  uint8_t rgb[kNodes][kNodes][kNodes][kNodes][3];
};

// The grid's colours: ink coverage removes light from its complementary
// channel, black from all three.
void fill_grid(CmykGrid *g) {
  for (int c = 0; c < kNodes; ++c)
    for (int m = 0; m < kNodes; ++m)
      for (int y = 0; y < kNodes; ++y)
        for (int k = 0; k < kNodes; ++k) {
          double white = 1.0 - k / 8.0;
          g->rgb[c][m][y][k][0] = static_cast<uint8_t>(255.0 * (1.0 - c / 8.0) * white + 0.5);
          g->rgb[c][m][y][k][1] = static_cast<uint8_t>(255.0 * (1.0 - m / 8.0) * white + 0.5);
          g->rgb[c][m][y][k][2] = static_cast<uint8_t>(255.0 * (1.0 - y / 8.0) * white + 0.5);
        }
}

const CmykGrid &grid() {
  static CmykGrid g;
  static std::once_flag once;
  std::call_once(once, [] { fill_grid(&g); });
  return g;
}

// Node index and 13-bit fraction of an 8-bit sample.
inline void locate(int v, int *node, int *frac) {
  int pos = (v * (kNodes - 1) * kOne) / 255;
  *node = pos >> kFractionBits;
  *frac = pos & (kOne - 1);
  if (*node >= kNodes - 1) {
    *node = kNodes - 2;
    *frac = kOne;
  }
}

void convert_pixel(const CmykGrid &g, const uint8_t *cmyk, uint8_t *bgr) {
  int n[4], f[4];
  for (int i = 0; i < 4; ++i) locate(cmyk[i], &n[i], &f[i]);
  int64_t sum[3] = {0, 0, 0};
  for (int corner = 0; corner < 16; ++corner) {
    int64_t weight = 1;
    int idx[4];
    for (int i = 0; i < 4; ++i) {
      int hi = (corner >> i) & 1;
      idx[i] = n[i] + hi;
      weight *= hi ? f[i] : kOne - f[i];
    }
    if (weight == 0) continue;
    const uint8_t *node = g.rgb[idx[0]][idx[1]][idx[2]][idx[3]];
    for (int ch = 0; ch < 3; ++ch) sum[ch] += weight * node[ch];
  }
  const int shift = 4 * kFractionBits;
  const int64_t half = int64_t(1) << (shift - 1);
  uint8_t r = static_cast<uint8_t>((sum[0] + half) >> shift);
  uint8_t gr = static_cast<uint8_t>((sum[1] + half) >> shift);
  uint8_t b = static_cast<uint8_t>((sum[2] + half) >> shift);
  bgr[0] = b;
  bgr[1] = gr;
  bgr[2] = r;
}

}  // namespace

void cmyk_to_rgb_row(const uint8_t *src, uint8_t *dst, int src_length, uint32_t compression) {
  if (!src || !dst || src_length < 4) return;
  int pixels = src_length / 4;
  if (compression == IMG_COMPRESSION_BGRX) {
    // Forward order is safe in place: pixel i's output never passes its input.
    for (int i = 0; i < pixels; ++i) std::memmove(dst + 3 * i, src + 4 * i, 3);
    return;
  }
  const CmykGrid &g = grid();
  for (int i = 0; i < pixels; ++i) {
    uint8_t cmyk[4];
    std::memcpy(cmyk, src + 4 * i, 4);
    convert_pixel(g, cmyk, dst + 3 * i);
  }
}
