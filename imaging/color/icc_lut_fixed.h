// A destination's three-input lut evaluated in integer arithmetic: each
// input's curve as a table from the 16-bit input to its position in the
// grid, the lut's own grid interpolated as the chain interpolates it
// (multilinearly for Lab, tetrahedrally otherwise) on 15-bit values with
// 14-bit weights, and each output's curve with the roundings to 16 bits and
// to a byte as a table.
// The grid's own cell boundaries are met exactly, so a result differs from
// the chain's only by the fixed-point rounding (a small part of a level).
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/color/icc_model.h"

struct IccLutFixed {
  int outputs = 0;                  // 1 to 4
  bool multilinear = false;
  int32_t stride[3] = {};           // nodes from one grid point to the next, per input
  std::vector<int16_t> clut;        // 4 values a node (those past `outputs` 0), 0..32767
  int shift[3] = {};                // fraction bits of each input's grid positions
  std::vector<uint16_t> input[3];   // 65536 each: grid position << shift
  std::vector<uint8_t> output[4];   // 4097 each: the byte of a grid value / 8
};

// The input tables take what icc_transform_lut_input gives (`pcs` the
// connection space the lut takes). False when the lut has other than three
// inputs or one to four outputs, mixes its outputs after the grid, or
// memory runs out. A lut without a grid gets the grid of its inputs passing
// straight on.
bool icc_lut_fixed_build(IccLutFixed *lut, const IccLut *source, uint32_t pcs, bool multilinear);

// `count` pixels of three 16-bit lut inputs to the lut's byte outputs,
// `out_step` bytes apart, output k at `order[k]`.
void icc_lut_fixed_row(const IccLutFixed &lut, const uint16_t *in, uint8_t *out, int count, int out_step,
                       const int *order);
// One pixel in plain integer code (what the row gives on every machine).
void icc_lut_fixed_pixel(const IccLutFixed &lut, const uint16_t *in, uint8_t *out);
