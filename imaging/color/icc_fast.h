// Three-channel pixels into a lut destination at a few lookups and integer
// steps a pixel: the connection-space value from the matrix model in
// integers, or for other sources from a grid of the chain's values; then the
// destination's lut in integers on its own grid. From a matrix model every
// result stays within one level of the chain's; through the grid of a lut
// source about one value in four million misses by two (the source's own
// lut has cell boundaries between the grid's nodes).
#pragma once

#include <cstdint>

#include "imaging/color/icc_grid.h"
#include "imaging/color/icc_lut_fixed.h"
#include "imaging/color/icc_matrix_fixed.h"

// Images of fewer pixels go through the chain itself (the tables would cost
// more than the pixels).
constexpr int64_t ICC_FAST_MIN_PIXELS = 1 << 16;

struct IccFast {
  IccLutFixed lut;
  bool by_matrix = false;
  IccMatrixFixed matrix;
  IccGrid grid;         // sources other than matrix models
  int order[4] = {};    // where output k goes in a pixel
  // The last pixel of each of 65536 hashes of the colour: colour and valid
  // bit in the top half, its result as stored in the image in the bottom.
  // A photo meets most of its colours again soon.
  std::vector<uint64_t> recent;
};

enum { ICC_FAST_NONE = 0, ICC_FAST_READY = 1, ICC_FAST_NEEDS_GRID = 2 };
// For a prepared pair with tables: ICC_FAST_READY, or ICC_FAST_NEEDS_GRID
// (icc_grid_mark and icc_grid_fill on fast->grid are left to the caller);
// ICC_FAST_NONE when the pair is not of this kind; -1 when memory runs out.
int icc_fast_prepare(IccFast *fast, const IccProfileModel *source, const IccProfileModel *destination);

// `count` pixels of blue, green, red (`in_step` bytes apart) to the
// destination's channels (`out_step` bytes apart; three channels stored
// blue, green, red). In and out may be the same pixels.
void icc_fast_row(IccFast *fast, uint8_t *out, const uint8_t *in, int count, int in_step, int out_step);
