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

bool icc_grid_prepare(IccGrid *grid) {
  try {
    grid->values.assign(size_t(ICC_GRID_NODES) * 4, 0);
    grid->cells.assign(size_t(kNodes - 1) * (kNodes - 1) * (kNodes - 1), 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  const int32_t strides[3] = {kNodes * kNodes * 4, kNodes * 4, 4};
  const int32_t cell_strides[3] = {(kNodes - 1) * (kNodes - 1), kNodes - 1, 1};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      const int node = std::min(v / kStep, kNodes - 2);  // 255 sits at the top of the last cell
      grid->offset[c][v] = node * strides[c];
      grid->cell[c][v] = node * cell_strides[c];
      grid->fraction[c][v] = uint8_t(v - node * kStep);
    }
  return true;
}

void icc_grid_mark(IccGrid *grid, const uint8_t *in, int count, int in_step) {
  uint8_t *cells = grid->cells.data();
  for (int x = 0; x < count; ++x, in += in_step)
    cells[grid->cell[0][in[2]] + grid->cell[1][in[1]] + grid->cell[2][in[0]]] = 1;
}

namespace {

// The nodes at the corners of the marked cells, or of every cell.
bool needed_nodes(const IccGrid &grid, bool every_node, std::vector<uint8_t> *nodes) {
  constexpr int kCells = kNodes - 1;
  try {
    nodes->assign(size_t(ICC_GRID_NODES), every_node ? 1 : 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  if (every_node) return true;
  uint8_t *need = nodes->data();
  const uint8_t *cells = grid.cells.data();
  for (size_t c = 0; c < grid.cells.size(); ++c) {
    if (!cells[c]) continue;
    const int r = int(c / (kCells * kCells)), g = int(c / kCells % kCells), b = int(c % kCells);
    const size_t at = (size_t(r) * kNodes + size_t(g)) * kNodes + size_t(b);
    for (const size_t d : {size_t(0), size_t(1), size_t(kNodes), size_t(kNodes) + 1})
      need[at + d] = need[at + d + size_t(kNodes) * kNodes] = 1;
  }
  return true;
}

}  // namespace

bool icc_grid_fill(IccGrid *grid, const IccProfileModel *source, const IccProfileModel *destination,
                   bool every_node) {
  std::vector<uint8_t> needed, rgb;
  std::vector<uint16_t> wide;
  std::vector<int> which;
  try {
    rgb.resize(size_t(kNodes) * 3);
    wide.resize(size_t(kNodes) * 3);
    which.resize(kNodes);
  } catch (const std::bad_alloc &) {
    return false;
  }
  if (!needed_nodes(*grid, every_node, &needed)) return false;
  // One line of nodes (blue varying) at a time through the exact chain:
  // the nodes of the cells marked, or all of them.
  const uint8_t *need = needed.data();
  for (int r = 0; r < kNodes; ++r)
    for (int g = 0; g < kNodes; ++g, need += kNodes) {
      int n = 0;
      for (int b = 0; b < kNodes; ++b) {
        if (!need[b]) continue;
        rgb[3 * n] = uint8_t(r * kStep);
        rgb[3 * n + 1] = uint8_t(g * kStep);
        rgb[3 * n + 2] = uint8_t(b * kStep);
        which[size_t(n++)] = b;
      }
      if (n == 0) continue;
      if (!icc_transform_lut_input(wide.data(), rgb.data(), source, destination, n)) return false;
      uint16_t *line = &grid->values[(size_t(r) * kNodes + g) * kNodes * 4];
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) line[4 * which[size_t(i)] + k] = wide[size_t(i) * 3 + k];
    }
  return true;
}

namespace {

// The second and third corners of a tetrahedron (offsets from the first)
// and the order of the red (0), green (1) and blue (2) fractions, largest
// first. Codes 3 and 4 cannot occur.
struct Tetrahedron {
  int32_t d1, d2;
  uint8_t a, b, c;
};
constexpr int32_t kR = kNodes * kNodes * 4, kG = kNodes * 4, kB = 4;
constexpr Tetrahedron kTetrahedra[8] = {
    {kB, kG + kB, 2, 1, 0},  // b > g > r
    {kB, kR + kB, 2, 0, 1},  // b > r >= g
    {kG, kG + kB, 1, 2, 0},  // g >= b > r
    {kR, kR + kG, 0, 1, 2},
    {kR, kR + kG, 0, 1, 2},
    {kR, kR + kB, 0, 2, 1},  // r >= b > g
    {kG, kR + kG, 1, 0, 2},  // g > r >= b
    {kR, kR + kG, 0, 1, 2},  // r >= g >= b
};

}  // namespace

void icc_grid_row(const IccGrid &grid, uint16_t *out, const uint8_t *in, int count, int in_step) {
  const uint16_t *base = grid.values.data();
  for (int x = 0; x < count; ++x, in += in_step, out += 3) {
    const int bv = in[0], gv = in[1], rv = in[2];
    const uint16_t *c0 = base + grid.offset[0][rv] + grid.offset[1][gv] + grid.offset[2][bv];
    const int fr = grid.fraction[0][rv], fg = grid.fraction[1][gv], fb = grid.fraction[2][bv];
    // The tetrahedron of the cell that holds the point, from the near
    // corner along the largest fraction first: chosen by the three
    // comparisons of the fractions, without branches.
    const int f[3] = {fr, fg, fb};
    const Tetrahedron &t = kTetrahedra[(fr >= fg) | (fg >= fb) << 1 | (fr >= fb) << 2];
    const int32_t w0 = kStep - f[t.a], w1 = f[t.a] - f[t.b], w2 = f[t.b] - f[t.c], w3 = f[t.c];
    const uint16_t *c1 = c0 + t.d1, *c2 = c0 + t.d2, *c3 = c0 + kR + kG + kB;
    for (int k = 0; k < 3; ++k)
      out[k] = uint16_t((uint32_t(w0 * c0[k] + w1 * c1[k] + w2 * c2[k] + w3 * c3[k]) + kStep / 2) / kStep);
  }
}
