// Grid of the colour chain's values with tetrahedral interpolation.
#include "imaging/color/icc_grid.h"

#include <algorithm>
#include <new>

#include "imaging/color/icc_transform.h"

namespace {

// Node spacing in byte values: 255 / kStep + 1 nodes a channel, so that
// 0 and 255 are nodes.
constexpr int kStep = 3;
constexpr int kNodes = 255 / kStep + 1;
static_assert(255 % kStep == 0, "the last node must be 255");
static_assert(int64_t(kNodes) * kNodes * kNodes == ICC_GRID_NODES, "the header's count");

}  // namespace

bool icc_grid_build(IccGrid *grid, const IccProfileModel *source, const IccProfileModel *destination) {
  const int m = icc_channel_count(destination);
  if (m < 1 || m > 4) return false;
  const size_t nodes = size_t(kNodes) * kNodes * kNodes;
  std::vector<uint8_t> rgb;
  try {
    grid->values.assign(nodes * 4, 0);
    rgb.resize(size_t(kNodes) * 3);
  } catch (const std::bad_alloc &) {
    return false;
  }
  grid->channels = m;
  std::vector<uint16_t> wide(size_t(kNodes) * 4);
  // One line of nodes (blue varying) at a time through the exact chain.
  for (int r = 0; r < kNodes; ++r)
    for (int g = 0; g < kNodes; ++g) {
      for (int b = 0; b < kNodes; ++b) {
        rgb[3 * b] = uint8_t(r * kStep);
        rgb[3 * b + 1] = uint8_t(g * kStep);
        rgb[3 * b + 2] = uint8_t(b * kStep);
      }
      if (!icc_transform_wide(wide.data(), rgb.data(), source, destination, kNodes)) return false;
      uint16_t *line = &grid->values[(size_t(r) * kNodes + g) * kNodes * 4];
      for (int b = 0; b < kNodes; ++b)
        for (int k = 0; k < m; ++k) line[4 * b + k] = wide[size_t(b) * m + k];
    }
  const int32_t strides[3] = {kNodes * kNodes * 4, kNodes * 4, 4};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      const int node = std::min(v / kStep, kNodes - 2);  // 255 sits at the top of the last cell
      grid->offset[c][v] = node * strides[c];
      grid->fraction[c][v] = uint8_t(v - node * kStep);
    }
  return true;
}

void icc_grid_row(const IccGrid &grid, uint8_t *out, const uint8_t *in, int count, int in_step,
                  int out_step) {
  const uint16_t *base = grid.values.data();
  const int m = grid.channels;
  constexpr int32_t kR = kNodes * kNodes * 4, kG = kNodes * 4, kB = 4;
  for (int x = 0; x < count; ++x, in += in_step, out += out_step) {
    const int bv = in[0], gv = in[1], rv = in[2];
    const uint16_t *c0 = base + grid.offset[0][rv] + grid.offset[1][gv] + grid.offset[2][bv];
    const int fr = grid.fraction[0][rv], fg = grid.fraction[1][gv], fb = grid.fraction[2][bv];
    // The tetrahedron of the cell that holds the point: from the near
    // corner along the largest fraction first.
    int32_t d1, d2, w0, w1, w2, w3;
    if (fr >= fg) {
      if (fg >= fb) {
        d1 = kR, d2 = kR + kG, w1 = fr - fg, w2 = fg - fb, w3 = fb, w0 = kStep - fr;
      } else if (fr >= fb) {
        d1 = kR, d2 = kR + kB, w1 = fr - fb, w2 = fb - fg, w3 = fg, w0 = kStep - fr;
      } else {
        d1 = kB, d2 = kR + kB, w1 = fb - fr, w2 = fr - fg, w3 = fg, w0 = kStep - fb;
      }
    } else {
      if (fr >= fb) {
        d1 = kG, d2 = kR + kG, w1 = fg - fr, w2 = fr - fb, w3 = fb, w0 = kStep - fg;
      } else if (fg >= fb) {
        d1 = kG, d2 = kG + kB, w1 = fg - fb, w2 = fb - fr, w3 = fr, w0 = kStep - fg;
      } else {
        d1 = kB, d2 = kG + kB, w1 = fb - fg, w2 = fg - fr, w3 = fr, w0 = kStep - fb;
      }
    }
    const uint16_t *c1 = c0 + d1, *c2 = c0 + d2, *c3 = c0 + kR + kG + kB;
    uint8_t v[4];
    for (int k = 0; k < 4; ++k) {
      const uint32_t sum = uint32_t(w0 * c0[k] + w1 * c1[k] + w2 * c2[k] + w3 * c3[k]);
      v[k] = uint8_t((sum + kStep * 128) / (kStep * 256));
    }
    if (m == 3) {  // blue, green, red, as the pixels are stored
      out[0] = v[2], out[1] = v[1], out[2] = v[0];
    } else {
      for (int k = 0; k < m; ++k) out[k] = v[k];
    }
  }
}
