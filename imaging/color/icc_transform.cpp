// Pixels and rows through a source model, the connection space and a
// destination model.
#include <algorithm>
#include <cmath>
#include <utility>

#include "imaging/color/icc_transform.h"

namespace {

inline uint16_t limit16(float v) { return !(v > 0) ? 0 : v >= 65535 ? 65535 : uint16_t(v); }

inline float limitf(float v) { return std::min(std::max(0.0f, v), 65535.0f); }  // NaN gives 0

// The destination side rounds to the nearest 16-bit value: a truncation
// would turn a white that the arithmetic gives as 65534.99 into 65534.
inline void matrix_apply(const float *m, const float *v, uint16_t *out) {
  for (int r = 0; r < 3; ++r)
    out[r] = limit16(m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2] + 0.5f);
}

// The source side of matrix models keeps the fraction of its XYZ: a 16-bit
// linear value cannot hold the dark end of a gamma curve.
inline void matrix_apply(const float *m, const float *v, float *out) {
  for (int r = 0; r < 3; ++r) out[r] = limitf(m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2]);
}

// The connection-space white of a source: the header's illuminant, which
// every profile states as D50; D50 when the model has none.
void pcs_white(const IccProfileModel *m, double *white) {
  const float *il = m->header.illuminant;
  for (int i = 0; i < 3; ++i) white[i] = il[1] > 0 ? il[i] : ICC_D50[i];
}

// Lab in the lut's own encoding to ours and back: lut16 uses ours; lut8 and
// the lutAtoB/BtoA types scale L and a, b over the full 16 bits.
bool full_scale_lab(const IccLut *lut) { return lut->type != ICC_TYPE_LUT16; }

void pcs_from_lut(const IccLut *lut, uint32_t pcs, uint16_t *v) {
  if (pcs == ICC_PCS_XYZ) {
    for (int i = 0; i < 3; ++i) v[i] = limit16(v[i] * (65535.0f / 32768.0f));
  } else if (full_scale_lab(lut)) {
    v[0] = uint16_t(v[0] * 65280u / 65535u);
    v[1] = uint16_t(v[1] * 256u / 257u);
    v[2] = uint16_t(v[2] * 256u / 257u);
  }
}

void pcs_to_lut(const IccLut *lut, uint32_t pcs, uint16_t *v) {
  if (pcs == ICC_PCS_XYZ) {
    for (int i = 0; i < 3; ++i) v[i] = uint16_t(v[i] * 32768u / 65535u);
  } else if (full_scale_lab(lut)) {
    v[0] = uint16_t(v[0] >= 65280 ? 65535 : v[0] * 65535u / 65280u);
    v[1] = uint16_t(std::min(65535u, v[1] * 257u / 256u));
    v[2] = uint16_t(std::min(65535u, v[2] * 257u / 256u));
  }
}

// Both matrices of a matrix-to-matrix chain over a block: source XYZ kept
// with its fraction and limited, destination values limited and rounded,
// exactly as matrix_apply does one pixel.
void matrices_block(const float *sm, const float *dm, const float *r, const float *g,
                    const float *b, int32_t *ro, int32_t *go, int32_t *bo, int n) {
  for (int i = 0; i < n; ++i) {
    const float x = limitf(sm[0] * r[i] + sm[1] * g[i] + sm[2] * b[i]);
    const float y = limitf(sm[3] * r[i] + sm[4] * g[i] + sm[5] * b[i]);
    const float z = limitf(sm[6] * r[i] + sm[7] * g[i] + sm[8] * b[i]);
    ro[i] = int32_t(limitf(dm[0] * x + dm[1] * y + dm[2] * z + 0.5f));
    go[i] = int32_t(limitf(dm[3] * x + dm[4] * y + dm[5] * z + 0.5f));
    bo[i] = int32_t(limitf(dm[6] * x + dm[7] * y + dm[8] * z + 0.5f));
  }
}

struct Chain {
  IccStage source, destination;
  uint32_t source_pcs, destination_pcs;
  float source_matrix[9], destination_matrix[9];
  double white[3];
  int n, m;
};

void chain_setup(Chain *c, const IccProfileModel *s, const IccProfileModel *d) {
  c->source = icc_source_stage(s);
  c->destination = icc_destination_stage(d);
  c->source_pcs = icc_stage_pcs(s, c->source);
  c->destination_pcs = icc_stage_pcs(d, c->destination);
  for (int i = 0; i < 9; ++i) {
    c->source_matrix[i] = float(s->matrix[i]);
    c->destination_matrix[i] = float(d->matrix[i]);
  }
  pcs_white(s, c->white);
  c->n = icc_channel_count(s);
  c->m = icc_channel_count(d);
}

const int kTrc[3] = {ICC_RTRC, ICC_GTRC, ICC_BTRC};

void to_pcs(const Chain &c, const IccProfileModel *s, const uint8_t *in, float *pcs) {
  switch (c.source) {
    case ICC_STAGE_DEFAULT:
    case ICC_STAGE_MATRIX: {
      float lin[3];
      const IccEvalTables *t = s->tables;
      for (int i = 0; i < 3; ++i) {
        if (t && t->forward) {
          lin[i] = t->linear[i][in[i]];
        } else if (c.source == ICC_STAGE_DEFAULT) {
          lin[i] = float(std::pow(in[i] * 257 / 65535.0, ICC_DEFAULT_GAMMA) * 65535);
        } else {
          lin[i] = icc_curve_linear(icc_curve_tag(s, kTrc[i]), in[i]);
        }
      }
      matrix_apply(c.source_matrix, lin, pcs);
      break;
    }
    case ICC_STAGE_LUT: {
      const IccLut *lut = icc_lut_tag(s, ICC_A2B0);
      uint16_t wide[16] = {};
      for (int i = 0; i < lut->inputs && i < 16; ++i) wide[i] = uint16_t((i < c.n ? in[i] : 0) * 257);
      uint16_t out[16] = {};
      icc_lut_eval(lut, wide, out);
      pcs_from_lut(lut, c.source_pcs, out);
      pcs[0] = out[0], pcs[1] = out[1], pcs[2] = out[2];
      break;
    }
    default:
      pcs[0] = pcs[1] = pcs[2] = 0;
      break;
  }
}

void from_pcs(const Chain &c, const IccProfileModel *d, const float *pcs, uint8_t *out) {
  if (c.destination == ICC_STAGE_MATRIX) {
    uint16_t rgb[3];
    matrix_apply(c.destination_matrix, pcs, rgb);
    const IccEvalTables *t = d->tables;
    for (int i = 0; i < 3; ++i) {
      if (t && t->inverse[i]) {
        out[i] = t->inverse[i][rgb[i]];
      } else {
        uint16_t r = 0;
        icc_curve_eval(rgb[i], icc_curve_tag(d, kTrc[i]), 1, &r);
        out[i] = uint8_t(r);
      }
    }
    return;
  }
  if (c.destination == ICC_STAGE_LUT) {
    const IccLut *lut = icc_lut_tag(d, ICC_B2A0);
    uint16_t v[3] = {limit16(pcs[0]), limit16(pcs[1]), limit16(pcs[2])}, r[16] = {};
    pcs_to_lut(lut, c.destination_pcs, v);
    icc_lut_eval(lut, v, r, c.destination_pcs == ICC_PCS_LAB);
    for (int i = 0; i < c.m && i < lut->outputs; ++i) out[i] = uint8_t((r[i] * 255u + 32767u) / 65535u);
  }
}

// The connection-space value of a source pixel in the destination's form.
void pixel_pcs(const Chain &c, const IccProfileModel *s, const uint8_t *in, float *pcs) {
  to_pcs(c, s, in, pcs);
  if (c.source_pcs != c.destination_pcs) {
    const uint16_t v[3] = {limit16(pcs[0]), limit16(pcs[1]), limit16(pcs[2])};
    uint16_t r[3];
    if (c.source_pcs == ICC_PCS_XYZ) icc_xyz_to_lab(v, r, c.white);
    else icc_lab_to_xyz(v, r, c.white, ICC_LAB_L_SCALE);
    pcs[0] = r[0], pcs[1] = r[1], pcs[2] = r[2];
  }
}

void pixel(const Chain &c, const IccProfileModel *s, const IccProfileModel *d, const uint8_t *in,
           uint8_t *out) {
  float pcs[3];
  pixel_pcs(c, s, in, pcs);
  from_pcs(c, d, pcs, out);
}

}  // namespace

int icc_transform_pixel(uint8_t *out, const uint8_t *in, const IccProfileModel *source,
                        const IccProfileModel *destination) {
  Chain c;
  chain_setup(&c, source, destination);
  pixel(c, source, destination, in, out);
  return 1;
}

bool icc_transform_lut_input(uint16_t *out, const uint8_t *rgb, const IccProfileModel *source,
                             const IccProfileModel *destination, int count) {
  Chain c;
  chain_setup(&c, source, destination);
  if (c.destination != ICC_STAGE_LUT || c.n != 3) return false;
  const IccLut *lut = icc_lut_tag(destination, ICC_B2A0);
  const bool joint = icc_lut_has_joint_input(lut);
  for (int x = 0; x < count; ++x, rgb += 3, out += 3) {
    float pcs[3];
    pixel_pcs(c, source, rgb, pcs);
    uint16_t v[3] = {limit16(pcs[0]), limit16(pcs[1]), limit16(pcs[2])};
    if (joint) {
      pcs_to_lut(lut, c.destination_pcs, v);
      double d[16] = {v[0] / 65535.0, v[1] / 65535.0, v[2] / 65535.0};
      icc_lut_joint_input(lut, d);
      for (int i = 0; i < 3; ++i) v[i] = uint16_t(std::floor(std::min(std::max(d[i], 0.0), 1.0) * 65535 + 0.5));
    }
    for (int i = 0; i < 3; ++i) out[i] = v[i];
  }
  return true;
}

void icc_pcs_to_lut(const IccLut *lut, uint32_t pcs, uint16_t *v) { pcs_to_lut(lut, pcs, v); }

int icc_transform_row(uint8_t *out, const uint8_t *in, const IccProfileModel *source,
                      const IccProfileModel *destination, int width, int in_step, int out_step) {
  Chain c;
  chain_setup(&c, source, destination);
  if (in_step <= 0) in_step = c.n;
  if (out_step <= 0) out_step = c.m;
  const IccEvalTables *st = source->tables, *dt = destination->tables;
  const bool fast = (c.source == ICC_STAGE_DEFAULT || c.source == ICC_STAGE_MATRIX) &&
                    c.destination == ICC_STAGE_MATRIX && st && st->forward && dt &&
                    dt->inverse[0] && dt->inverse[1] && dt->inverse[2] && c.n == 3 && c.m == 3;
  if (fast) {
    // The same chain as pixel(), for matrix models on both sides, a block of
    // pixels at a time so that the arithmetic runs on whole vectors.
    const uint8_t *ir = dt->inverse[0], *ig = dt->inverse[1], *ib = dt->inverse[2];
    constexpr int kBlock = 256;
    float r[kBlock], g[kBlock], b[kBlock];
    int32_t ri[kBlock], gi[kBlock], bi[kBlock];
    for (int x0 = 0; x0 < width; x0 += kBlock) {
      const int n = std::min(kBlock, width - x0);
      const uint8_t *p = in;
      for (int i = 0; i < n; ++i, p += in_step) {
        r[i] = st->linear[0][p[2]];
        g[i] = st->linear[1][p[1]];
        b[i] = st->linear[2][p[0]];
      }
      matrices_block(c.source_matrix, c.destination_matrix, r, g, b, ri, gi, bi, n);
      for (int i = 0; i < n; ++i, in += in_step, out += out_step) {
        out[0] = ib[bi[i]];
        out[1] = ig[gi[i]];
        out[2] = ir[ri[i]];
      }
    }
    return 1;
  }
  for (int x = 0; x < width; ++x, in += in_step, out += out_step) {
    uint8_t src[4] = {in[0], in[1], in[2], c.n == 4 ? in[3] : uint8_t(0)};
    if (c.n == 3) std::swap(src[0], src[2]);  // blue, green, red to red, green, blue
    uint8_t dst[4] = {};
    pixel(c, source, destination, src, dst);
    if (c.m == 3) std::swap(dst[0], dst[2]);
    for (int i = 0; i < c.m; ++i) out[i] = dst[i];
  }
  return 1;
}
