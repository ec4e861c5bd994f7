// A conversion from three-channel pixels to a lut destination (a CMYK
// printer profile, say) as a grid of the exact chain's values, interpolated
// tetrahedrally in integer arithmetic: every pixel costs a few lookups and
// multiplications where the chain would go through curves, the connection
// space and the destination's lut in floating point. Results stay within one
// level of the chain's for all but about one colour in a thousand (those
// near the corners of the destination's own lut, up to five levels off).
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/color/icc_model.h"

// Nodes of a grid, each one pixel through the chain: an image of fewer than
// ICC_GRID_MIN_PIXELS pixels goes through the chain itself.
constexpr int64_t ICC_GRID_NODES = 86 * 86 * 86;
constexpr int64_t ICC_GRID_MIN_PIXELS = 4 * ICC_GRID_NODES;

struct IccGrid {
  int channels = 0;                // destination values per node
  std::vector<uint16_t> values;    // 8.8 fixed point, red slowest, blue fastest
  int32_t offset[3][256] = {};     // per channel: index of the node below
  uint8_t fraction[3][256] = {};   // per channel: distance above it
  std::vector<uint8_t> cells;      // 1 for the cells pixels fall in
  int32_t cell[3][256] = {};       // per channel: index of its cell
};

// Fills the grid for the pair; false when the chain is not of that kind
// (a source of other than three channels, a destination without lut) or
// memory runs out.
bool icc_grid_build(IccGrid *grid, const IccProfileModel *source, const IccProfileModel *destination);

// The same in steps, so that only the nodes an image needs go through the
// chain: the grid made ready for the destination's channels (false when
// there are not 1..4 of them or memory runs out); the cells of `count`
// blue, green, red pixels `in_step` bytes apart marked; then the nodes of
// the marked cells, or every node, computed (false as icc_grid_build).
bool icc_grid_prepare(IccGrid *grid, const IccProfileModel *destination);
void icc_grid_mark(IccGrid *grid, const uint8_t *in, int count, int in_step);
bool icc_grid_fill(IccGrid *grid, const IccProfileModel *source, const IccProfileModel *destination,
                   bool every_node);

// `count` pixels of blue, green, red (`in_step` bytes apart) to the
// destination's channels (`out_step` bytes apart; three channels stored
// blue, green, red). In and out may be the same pixels.
void icc_grid_row(const IccGrid &grid, uint8_t *out, const uint8_t *in, int count, int in_step,
                  int out_step);
