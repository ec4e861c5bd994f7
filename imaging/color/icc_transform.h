// The colour transform of ICC models: curves, the conversions between the
// XYZ and Lab forms of the connection space, lut evaluation, and pixels and
// rows through a source and a destination model.
#pragma once

#include <cstdint>

#include "imaging/color/icc_model.h"

// Connection-space values are three 16-bit numbers. XYZ: 65535 is 1.0.
// Lab: L x 652.8 (L 100 = 65280), a and b as (value + 128) x 256.
constexpr double ICC_LAB_L_SCALE = 65280.0;
constexpr double ICC_DEFAULT_GAMMA = 2.199;
// The connection-space white (D50).
constexpr double ICC_D50[3] = {0.9642, 1.0, 0.8249};

// One 16-bit value through a curve: forwards (a 16-bit result) or inverted
// (an 8-bit result). 1, or -1 when the record is not a curve (out is then
// left as it is). 'para' curves are evaluated too.
int icc_curve_eval(uint16_t v, const IccCurve *curve, int inverse, uint16_t *out);
// The linear value of a device byte on the source side of a matrix model:
// as icc_curve_eval forwards, but gammas and parametric curves keep their
// fraction (the dark end of a gamma would otherwise collapse to 0 or 1).
float icc_curve_linear(const IccCurve *curve, uint8_t v);
// A curve inside a lut, forwards on 0..1 with interpolation between entries.
double icc_curve_forward(const IccCurve &curve, double x);

// The function of XYZ / white that Lab is made of: a cube root, linear
// near 0.
double icc_lab_f(double t);
void icc_xyz_to_lab(const uint16_t *xyz, uint16_t *lab, const double *white);
void icc_lab_to_xyz(const uint16_t *lab, uint16_t *xyz, const double *white, double l_scale);

// A lut on 16-bit values in the lut's own encoding of its input and output
// spaces: `in` holds lut->inputs values, `out` receives lut->outputs. The
// grid is interpolated tetrahedrally in three dimensions (linearly across
// any further ones), or multilinearly throughout, which suits Lab input.
void icc_lut_eval(const IccLut *lut, const uint16_t *in, uint16_t *out, bool multilinear = false);

// The parts of a lut's evaluation, in that order, for tables made of them
// (values 0..1): the step that mixes the inputs ahead of the grid (a lut16's
// matrix; a lutBtoA's B curves and matrix), if it has one; each input's
// curve into the grid; each output's curve after it, unless the outputs are
// mixed there (a lutAtoB's matrix: icc_lut_outputs_apart false).
bool icc_lut_has_joint_input(const IccLut *lut);
void icc_lut_joint_input(const IccLut *lut, double *v);
double icc_lut_input_curve(const IccLut *lut, int i, double x);
bool icc_lut_outputs_apart(const IccLut *lut);
double icc_lut_output_curve(const IccLut *lut, int o, double y);

// What a model can do on each side of the connection space.
enum IccStage { ICC_STAGE_NONE, ICC_STAGE_DEFAULT, ICC_STAGE_MATRIX, ICC_STAGE_LUT };
IccStage icc_source_stage(const IccProfileModel *model);
IccStage icc_destination_stage(const IccProfileModel *model);
// Connection space a stage works in: ICC_PCS_XYZ or ICC_PCS_LAB.
uint32_t icc_stage_pcs(const IccProfileModel *model, IccStage stage);

// Tables that let a row cost lookups where the chain would evaluate curves
// (they hold exactly the chain's values).
struct IccEvalTables {
  bool forward = false;
  float linear[3][256];       // source: byte to linear 16-bit value
  uint8_t *inverse[3] = {};   // destination: 16-bit value to byte (65536 each)
};
// Builds the forward tables of a source or the inverse tables of a
// destination; false when memory runs out.
bool icc_build_source_tables(IccProfileModel *model);
bool icc_build_destination_tables(IccProfileModel *model);
// Both, for a conversion between two prepared models.
bool icc_prepare_tables(IccProfileModel *source, IccProfileModel *destination);

int icc_transform_pixel(uint8_t *out, const uint8_t *in, const IccProfileModel *source,
                        const IccProfileModel *destination);
// Converts `width` pixels: source pixels `in_step` bytes apart (default: the
// source's channel count), output pixels `out_step` apart (default: the
// destination's). Three-channel pixels are stored blue, green, red; four-
// channel pixels cyan, magenta, yellow, black. Returns 1.
int icc_transform_row(uint8_t *out, const uint8_t *in, const IccProfileModel *source,
                      const IccProfileModel *destination, int width, int in_step = 0,
                      int out_step = 0);

// What a lut destination's grid side receives for `count` pixels of three
// bytes (red first), as 16-bit values: the connection-space value, or when
// the lut mixes its inputs first, that value in the lut's encoding through
// the mixing step. Only for a
// three-channel source and a lut destination (false otherwise, nothing
// written).
bool icc_transform_lut_input(uint16_t *out, const uint8_t *rgb, const IccProfileModel *source,
                             const IccProfileModel *destination, int count);
// A connection-space value in the encoding of `lut`'s input.
void icc_pcs_to_lut(const IccLut *lut, uint32_t pcs, uint16_t *v);

// Converts the slot's pixels in place. 1 when rows were converted, 0 for an
// image without rows; IMG_ERR_NO_MEMORY; IMG_ERR_BAD_DATA for a profile that
// cannot be read or a model that gives no connection-space value;
// IMG_ERR_DEPTH when the pixels do not fit the models (images below 24 bits,
// a CMYK destination on a 24-bit image, an RGB source on a CMYK image).
extern "C" int icc_apply_to_slot(int handle, const void *source, const void *destination);
