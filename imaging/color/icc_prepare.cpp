// Default models, the matrices of a conversion and what each model can do
// on either side of the connection space.
#include <cmath>
#include <new>

#include "imaging/color/icc_transform.h"
#include "korvex.h"

namespace {

constexpr double kDefaultColorants[3][3] = {
    {0.393, 0.212, 0.019},  // red X, Y, Z
    {0.365, 0.701, 0.112},  // green
    {0.192, 0.087, 0.958},  // blue
};

const int kColorantSlots[3] = {ICC_RXYZ, ICC_GXYZ, ICC_BXYZ};
const int kTrcSlots[3] = {ICC_RTRC, ICC_GTRC, ICC_BTRC};

bool has_colorants(const IccProfileModel *m) {
  for (int s : kColorantSlots)
    if (!icc_xyz_tag(m, s)) return false;
  return true;
}

bool has_curves(const IccProfileModel *m) {
  for (int s : kTrcSlots)
    if (!icc_curve_tag(m, s)) return false;
  return true;
}

// Row 1 the X values of red, green, blue; row 2 the Y values; row 3 Z.
void colorant_matrix(const IccProfileModel *m, double *out) {
  for (int c = 0; c < 3; ++c) {
    const IccXYZ *t = icc_xyz_tag(m, kColorantSlots[c]);
    for (int r = 0; r < 3; ++r) out[3 * r + c] = t ? t->xyz[r] : 0;
  }
}

// Inverse by cofactors; false (matrix left as it is) for a determinant of 0.
bool invert3(double *m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
               i = m[8];
  const double c0 = e * i - f * h, c1 = f * g - d * i, c2 = d * h - e * g;
  const double det = a * c0 + b * c1 + c * c2;
  if (det == 0 || !std::isfinite(det)) return false;
  const double r[9] = {c0, c * h - b * i, b * f - c * e, c1, a * i - c * g,
                       c * d - a * f, c2, b * g - a * h, a * e - b * d};
  for (int k = 0; k < 9; ++k) m[k] = r[k] / det;
  return true;
}

IccEvalTables *tables_of(IccProfileModel *m) {
  if (!m->tables) m->tables = new (std::nothrow) IccEvalTables;
  return m->tables;
}

}  // namespace

int icc_channel_count(const IccProfileModel *model) {
  switch (model->header.color_space) {
    case ICC_SPACE_RGB: return 3;
    case ICC_SPACE_CMYK: return 4;
    default: return 0;
  }
}

int icc_default_model(IccProfileModel *model, int bits, uint32_t compression) {
  icc_model_clear(model);
  const bool rgb = (bits >= 24 && bits < 32) || (bits == 32 && compression == 200);
  if (!rgb) {
    model->header.color_space = ICC_SPACE_CMYK;
    return 0;
  }
  model->header.color_space = ICC_SPACE_RGB;
  for (int c = 0; c < 3; ++c) {
    IccXYZ *t = new (std::nothrow) IccXYZ;
    if (!t) return IMG_ERR_NO_MEMORY;
    t->type = ICC_TYPE_XYZ;
    for (int k = 0; k < 3; ++k) t->xyz[k] = kDefaultColorants[c][k];
    model->tags[kColorantSlots[c]] = t;
  }
  return 0;
}

int icc_prepare_source(IccProfileModel *model) {
  if (icc_xyz_tag(model, ICC_RXYZ)) colorant_matrix(model, model->matrix);
  return 0;
}

int icc_prepare_destination(IccProfileModel *model) {
  if (const IccLut *lut = icc_lut_tag(model, ICC_B2A0)) {
    if (lut->type != ICC_TYPE_LUT8 && lut->type != ICC_TYPE_LUT16) return 2;
    for (int k = 0; k < 9; ++k) model->matrix[k] = lut->matrix[k];
    return invert3(model->matrix) ? 1 : -1;
  }
  if (!icc_xyz_tag(model, ICC_RXYZ)) return 0;
  colorant_matrix(model, model->matrix);
  return invert3(model->matrix) ? 1 : -1;
}

IccStage icc_source_stage(const IccProfileModel *m) {
  if (m->header.size == 0) return has_colorants(m) ? ICC_STAGE_DEFAULT : ICC_STAGE_NONE;
  if (const IccLut *lut = icc_lut_tag(m, ICC_A2B0))
    if (lut->outputs == 3) return ICC_STAGE_LUT;
  return has_colorants(m) && has_curves(m) ? ICC_STAGE_MATRIX : ICC_STAGE_NONE;
}

IccStage icc_destination_stage(const IccProfileModel *m) {
  if (const IccLut *lut = icc_lut_tag(m, ICC_B2A0))
    if (lut->inputs == 3) return ICC_STAGE_LUT;
  return has_colorants(m) && has_curves(m) ? ICC_STAGE_MATRIX : ICC_STAGE_NONE;
}

uint32_t icc_stage_pcs(const IccProfileModel *m, IccStage stage) {
  return stage == ICC_STAGE_LUT && m->header.pcs == ICC_PCS_LAB ? ICC_PCS_LAB : ICC_PCS_XYZ;
}

bool icc_build_source_tables(IccProfileModel *m) {
  const IccStage stage = icc_source_stage(m);
  if (stage != ICC_STAGE_DEFAULT && stage != ICC_STAGE_MATRIX) return true;
  IccEvalTables *t = tables_of(m);
  if (!t) return false;
  for (int ch = 0; ch < 3; ++ch) {
    const IccCurve *c = icc_curve_tag(m, kTrcSlots[ch]);
    for (int v = 0; v < 256; ++v) {
      const uint16_t wide = uint16_t(v * 257);
      if (stage == ICC_STAGE_DEFAULT) {
        t->linear[ch][v] = float(std::pow(wide / 65535.0, ICC_DEFAULT_GAMMA) * 65535);
      } else {
        t->linear[ch][v] = icc_curve_linear(c, uint8_t(v));
      }
    }
  }
  t->forward = true;
  return true;
}

void icc_drop_tables(IccProfileModel *m) {
  if (!m->tables) return;
  for (uint8_t *&p : m->tables->inverse) {
    delete[] p;
    p = nullptr;
  }
  delete m->tables;
  m->tables = nullptr;
}

bool icc_prepare_tables(IccProfileModel *source, IccProfileModel *destination) {
  if (!icc_build_source_tables(source)) return false;
  if (icc_destination_stage(destination) != ICC_STAGE_MATRIX) return true;
  return tables_of(destination) && icc_build_destination_tables(destination);
}
