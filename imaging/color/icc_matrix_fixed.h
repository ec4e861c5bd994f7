// The connection-space values of a three-channel matrix source (the default
// model included) in integer arithmetic, for a lut destination's grid side:
// each channel's linear value from a table, the colorant matrix on them, and
// for a Lab destination the cube-root function from a table with
// interpolation. Values agree with the chain's to about one 16-bit step.
#pragma once

#include <cstdint>

#include "imaging/color/icc_model.h"

struct IccMatrixFixed {
  bool lab = false;
  // term[o][c][v]: colorant matrix entry (o, c) times channel c's linear
  // value at byte v, 0..65535 with 8 fraction bits; the three terms of an
  // output add up to its XYZ value.
  int32_t term[3][3][256] = {};
  // Lab: the parts of L, a and b that come from X, Y and Z (of the cube-root
  // function of value / white) at 16 k, 8 fraction bits.
  int32_t a_of_x[4097] = {}, b_of_z[4097] = {};
  int32_t lab_of_y[4097][3] = {};  // L, the part a subtracts, the part b adds
};

// False when the source is no matrix model made ready for rows, or the
// destination's lut mixes its inputs before its grid.
bool icc_matrix_fixed_build(IccMatrixFixed *m, const IccProfileModel *source,
                            const IccProfileModel *destination);

// `count` pixels of blue, green, red (`in_step` bytes apart) to three 16-bit
// connection-space values each.
void icc_matrix_fixed_row(const IccMatrixFixed &m, uint16_t *out, const uint8_t *in, int count, int in_step);
