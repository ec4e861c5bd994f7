// Evaluation of lut tags: tables, the colour lookup grid (tetrahedral in
// three dimensions, linear across any further ones), the lutAtoB and
// lutBtoA element chains.
#include <algorithm>
#include <cmath>

#include "imaging/color/icc_transform.h"

namespace {

constexpr int kMax = 16;

double clamp01(double x) { return !(x > 0) ? 0 : x > 1 ? 1 : x; }  // NaN gives 0

// Entry lookup with interpolation in a table of n 16-bit entries.
double table_eval(const uint16_t *t, uint32_t n, double x) {
  const double at = clamp01(x) * (n - 1);
  const uint32_t i = std::min(uint32_t(at), n - 2);
  const double f = at - i;
  return (t[i] + (double(t[i + 1]) - t[i]) * f) / 65535.0;
}

struct Grid {
  const uint16_t *values;
  int inputs, outputs;
  bool multilinear;
  uint32_t lo[kMax], hi[kMax];  // offsets of the cell's two planes per input
  double frac[kMax];
};

void grid_setup(Grid *g, const IccLut &lut, const double *x) {
  g->values = lut.clut.data();
  g->inputs = lut.inputs;
  g->outputs = lut.outputs;
  uint32_t stride = lut.outputs;
  for (int d = lut.inputs - 1; d >= 0; --d) {
    const int points = lut.grid[d];
    const double at = clamp01(x[d]) * (points - 1);
    const int i0 = std::min(int(at), points - 1);
    const int i1 = std::min(i0 + 1, points - 1);
    g->frac[d] = at - i0;
    g->lo[d] = uint32_t(i0) * stride;
    g->hi[d] = uint32_t(i1) * stride;
    stride *= uint32_t(points);
  }
}

// The three last dimensions from `d` on, tetrahedrally, at base offset `at`.
void tetra(const Grid &g, int d, uint32_t at, double *out) {
  const double rx = g.frac[d], ry = g.frac[d + 1], rz = g.frac[d + 2];
  const uint32_t x0 = g.lo[d], x1 = g.hi[d], y0 = g.lo[d + 1], y1 = g.hi[d + 1];
  const uint32_t z0 = g.lo[d + 2], z1 = g.hi[d + 2];
  const uint16_t *v = g.values + at;
  const uint16_t *c0 = v + x0 + y0 + z0, *c7 = v + x1 + y1 + z1;
  const uint16_t *ca, *cb;
  double ta, tb, tc;  // weights along the path c0 -> ca -> cb -> c7
  if (rx >= ry) {
    if (ry >= rz) { ca = v + x1 + y0 + z0; cb = v + x1 + y1 + z0; ta = rx; tb = ry; tc = rz; }
    else if (rx >= rz) { ca = v + x1 + y0 + z0; cb = v + x1 + y0 + z1; ta = rx; tb = rz; tc = ry; }
    else { ca = v + x0 + y0 + z1; cb = v + x1 + y0 + z1; ta = rz; tb = rx; tc = ry; }
  } else {
    if (rx >= rz) { ca = v + x0 + y1 + z0; cb = v + x1 + y1 + z0; ta = ry; tb = rx; tc = rz; }
    else if (ry >= rz) { ca = v + x0 + y1 + z0; cb = v + x0 + y1 + z1; ta = ry; tb = rz; tc = rx; }
    else { ca = v + x0 + y0 + z1; cb = v + x0 + y1 + z1; ta = rz; tb = ry; tc = rx; }
  }
  for (int o = 0; o < g.outputs; ++o)
    out[o] = c0[o] + (double(ca[o]) - c0[o]) * ta + (double(cb[o]) - ca[o]) * tb +
             (double(c7[o]) - cb[o]) * tc;
}

void grid_eval(const Grid &g, int d, uint32_t at, double *out) {
  const int left = g.inputs - d;
  if (left == 3 && !g.multilinear) {
    tetra(g, d, at, out);
    return;
  }
  if (left == 0) {
    for (int o = 0; o < g.outputs; ++o) out[o] = g.values[at + o];
    return;
  }
  double a[kMax], b[kMax];
  grid_eval(g, d + 1, at + g.lo[d], a);
  grid_eval(g, d + 1, at + g.hi[d], b);
  const double f = g.frac[d];
  for (int o = 0; o < g.outputs; ++o) out[o] = a[o] + (b[o] - a[o]) * f;
}

// Grid lookup on 0..1 inputs; 0..1 outputs.
void clut_eval(const IccLut &lut, const double *x, double *y, bool multilinear) {
  Grid g;
  grid_setup(&g, lut, x);
  g.multilinear = multilinear;
  grid_eval(g, 0, 0, y);
  for (int o = 0; o < lut.outputs; ++o) y[o] /= 65535.0;
}

void curves_eval(const std::vector<IccCurve> &curves, double *v) {
  for (size_t i = 0; i < curves.size(); ++i) v[i] = icc_curve_forward(curves[i], v[i]);
}

double curve_at(const std::vector<IccCurve> &curves, int i, double x) {
  return size_t(i) < curves.size() ? icc_curve_forward(curves[size_t(i)], x) : x;
}

void matrix12_eval(const float *m, double *v) {
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = clamp01(m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2] + m[9 + i]);
  std::copy(r, r + 3, v);
}

bool is_identity(const double *m) {
  for (int i = 0; i < 9; ++i)
    if (m[i] != (i % 4 == 0 ? 1.0 : 0.0)) return false;
  return true;
}

}  // namespace

bool icc_lut_has_joint_input(const IccLut *lut) {
  if (lut->type == ICC_TYPE_LUT8 || lut->type == ICC_TYPE_LUT16)
    return lut->inputs == 3 && !is_identity(lut->matrix);
  return lut->type == ICC_TYPE_LUT_BA && lut->offsets[1] && lut->inputs == 3;
}

void icc_lut_joint_input(const IccLut *lut, double *v) {
  if (!icc_lut_has_joint_input(lut)) return;
  if (lut->type == ICC_TYPE_LUT_BA) {
    curves_eval(lut->b_curves, v);
    matrix12_eval(lut->matrix12, v);
    return;
  }
  const double *k = lut->matrix;
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = clamp01(k[3 * i] * v[0] + k[3 * i + 1] * v[1] + k[3 * i + 2] * v[2]);
  std::copy(r, r + 3, v);
}

double icc_lut_input_curve(const IccLut *lut, int i, double x) {
  if (lut->type == ICC_TYPE_LUT8 || lut->type == ICC_TYPE_LUT16)
    return table_eval(&lut->input_tables[size_t(i) * lut->input_entries], lut->input_entries, x);
  if (lut->type == ICC_TYPE_LUT_AB) return curve_at(lut->a_curves, i, x);
  if (!icc_lut_has_joint_input(lut)) x = curve_at(lut->b_curves, i, x);
  return curve_at(lut->m_curves, i, x);
}

bool icc_lut_outputs_apart(const IccLut *lut) {
  return !(lut->type == ICC_TYPE_LUT_AB && lut->offsets[1] && lut->outputs == 3);
}

double icc_lut_output_curve(const IccLut *lut, int o, double y) {
  if (lut->type == ICC_TYPE_LUT8 || lut->type == ICC_TYPE_LUT16)
    return table_eval(&lut->output_tables[size_t(o) * lut->output_entries], lut->output_entries, y);
  if (lut->type == ICC_TYPE_LUT_AB) return curve_at(lut->b_curves, o, curve_at(lut->m_curves, o, y));
  return curve_at(lut->a_curves, o, y);
}

void icc_lut_eval(const IccLut *lut, const uint16_t *in, uint16_t *out, bool multilinear) {
  double v[kMax] = {}, r[kMax] = {};
  const int n = std::min<int>(lut->inputs, kMax), m = std::min<int>(lut->outputs, kMax);
  for (int i = 0; i < n; ++i) v[i] = in[i] / 65535.0;
  icc_lut_joint_input(lut, v);
  for (int i = 0; i < n; ++i) v[i] = icc_lut_input_curve(lut, i, v[i]);
  if (!lut->clut.empty()) clut_eval(*lut, v, r, multilinear);
  else std::copy(v, v + n, r);
  if (icc_lut_outputs_apart(lut)) {
    for (int o = 0; o < m; ++o) r[o] = icc_lut_output_curve(lut, o, r[o]);
  } else {  // a lutAtoB's matrix mixes the outputs between its curves
    curves_eval(lut->m_curves, r);
    matrix12_eval(lut->matrix12, r);
    curves_eval(lut->b_curves, r);
  }
  for (int o = 0; o < m; ++o) out[o] = uint16_t(std::floor(clamp01(r[o]) * 65535 + 0.5));
}
