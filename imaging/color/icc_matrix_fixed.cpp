// Matrix sources to the connection space in integer arithmetic.
#include "imaging/color/icc_matrix_fixed.h"

#include <algorithm>
#include <cmath>

#include "imaging/color/icc_transform.h"

namespace {

inline uint16_t clamp16(int32_t v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); }

inline int32_t fixed8(double v) { return int32_t(std::llround(v * 256)); }

// A table's value between its entries, 16 apart.
inline int32_t between(int32_t a, int32_t b, int32_t r) { return a + ((b - a) * r + 8) / 16; }

}  // namespace

bool icc_matrix_fixed_build(IccMatrixFixed *m, const IccProfileModel *source,
                            const IccProfileModel *destination) {
  const IccStage stage = icc_source_stage(source);
  const IccEvalTables *t = source->tables;
  const IccLut *lut = icc_lut_tag(destination, ICC_B2A0);
  if ((stage != ICC_STAGE_DEFAULT && stage != ICC_STAGE_MATRIX) || !t || !t->forward || !lut ||
      icc_destination_stage(destination) != ICC_STAGE_LUT || icc_lut_has_joint_input(lut))
    return false;
  for (int k = 0; k < 9; ++k) {
    const double c = double(float(source->matrix[k]));  // the chain's own (float) colorants
    if (!(std::fabs(c) < 16)) return false;              // the sums must stay within 31 bits
    for (int v = 0; v < 256; ++v) {
      const float l = t->linear[k % 3][v];
      m->term[k / 3][k % 3][v] = fixed8(c * double(l > 0 ? std::min(l, 65535.0f) : 0.0f));
    }
  }
  m->lab = icc_stage_pcs(destination, ICC_STAGE_LUT) == ICC_PCS_LAB;
  if (m->lab) {
    const float *il = source->header.illuminant;
    double white[3];
    for (int c = 0; c < 3; ++c) {
      white[c] = il[1] > 0 ? il[c] : ICC_D50[c];
      if (!(white[c] > 0.05 && white[c] < 20)) return false;  // the chain's own arithmetic then
    }
    for (int i = 0; i <= 4096; ++i) {
      const double v = i * 16 / 65535.0;
      const double fx = icc_lab_f(v / white[0]), fy = icc_lab_f(v / white[1]), fz = icc_lab_f(v / white[2]);
      // L = (116 fy - 16) x 652.8; a = 500 (fx - fy) x 256 + 32768;
      // b = 200 (fy - fz) x 256 + 32768.
      m->a_of_x[i] = fixed8(128000 * fx);
      m->lab_of_y[i][0] = fixed8((116 * fy - 16) * 652.8);
      m->lab_of_y[i][1] = fixed8(128000 * fy);
      m->lab_of_y[i][2] = fixed8(51200 * fy);
      m->b_of_z[i] = fixed8(51200 * fz);
    }
  }
  return true;
}

void icc_matrix_fixed_row(const IccMatrixFixed &m, uint16_t *out, const uint8_t *in, int count, int in_step) {
  constexpr int32_t kHalf = 128, kMiddle = 32768 << 8;
  for (int x = 0; x < count; ++x, in += in_step, out += 3) {
    const uint8_t r = in[2], g = in[1], b = in[0];
    // Whole 16-bit steps, as the chain cuts its XYZ.
    uint16_t xyz[3];
    for (int o = 0; o < 3; ++o) xyz[o] = clamp16((m.term[o][0][r] + m.term[o][1][g] + m.term[o][2][b]) >> 8);
    if (!m.lab) {
      out[0] = xyz[0], out[1] = xyz[1], out[2] = xyz[2];
      continue;
    }
    const uint32_t ix = xyz[0] >> 4, iy = xyz[1] >> 4, iz = xyz[2] >> 4;
    const int32_t rx = xyz[0] & 15, ry = xyz[1] & 15, rz = xyz[2] & 15;
    const int32_t *y0 = m.lab_of_y[iy], *y1 = m.lab_of_y[iy + 1];
    const int32_t ax = between(m.a_of_x[ix], m.a_of_x[ix + 1], rx), bz = between(m.b_of_z[iz], m.b_of_z[iz + 1], rz);
    const int32_t l = between(y0[0], y1[0], ry), ay = between(y0[1], y1[1], ry), by = between(y0[2], y1[2], ry);
    out[0] = clamp16((l + kHalf) >> 8);
    out[1] = clamp16((ax - ay + kMiddle + kHalf) >> 8);
    out[2] = clamp16((by - bz + kMiddle + kHalf) >> 8);
  }
}
