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
};

// Fills the grid for the pair; false when the chain is not of that kind
// (a source of other than three channels, a destination without lut) or
// memory runs out.
bool icc_grid_build(IccGrid *grid, const IccProfileModel *source, const IccProfileModel *destination);

// `count` pixels of blue, green, red (`in_step` bytes apart) to the
// destination's channels (`out_step` bytes apart; three channels stored
// blue, green, red). In and out may be the same pixels.
void icc_grid_row(const IccGrid &grid, uint8_t *out, const uint8_t *in, int count, int in_step,
                  int out_step);
