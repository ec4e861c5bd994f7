// The values a lut destination's grid side receives (icc_transform_lut_input)
// for three-channel pixels, as a grid of the chain's values interpolated
// tetrahedrally in integer arithmetic: for sources other than matrix models,
// whose own luts and connection-space conversions would cost far more. The
// destination's lut itself is not in the grid (its cell boundaries and
// curves would fall between the nodes): see icc_lut_fixed.h.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/color/icc_model.h"

// Nodes of a grid, each one pixel through the chain.
constexpr int64_t ICC_GRID_NODES = 86 * 86 * 86;

struct IccGrid {
  std::vector<uint16_t> values;    // 3 values and one unused a node, red slowest, blue fastest
  int32_t offset[3][256] = {};     // per channel: index of the node below
  uint8_t fraction[3][256] = {};   // per channel: distance above it
  std::vector<uint8_t> cells;      // 1 for the cells pixels fall in
  int32_t cell[3][256] = {};       // per channel: index of its cell
};

// Made in steps, so that only the nodes an image needs go through the
// chain: the grid made ready (false when memory runs out); the cells of
// `count` blue, green, red pixels `in_step` bytes apart marked; then the
// nodes of the marked cells, or every node, computed (false when the chain
// is not of that kind, a source of other than three channels or a
// destination without lut, or memory runs out).
bool icc_grid_prepare(IccGrid *grid);
void icc_grid_mark(IccGrid *grid, const uint8_t *in, int count, int in_step);
bool icc_grid_fill(IccGrid *grid, const IccProfileModel *source, const IccProfileModel *destination,
                   bool every_node);

// `count` pixels of blue, green, red (`in_step` bytes apart) to three
// 16-bit values each.
void icc_grid_row(const IccGrid &grid, uint16_t *out, const uint8_t *in, int count, int in_step);
