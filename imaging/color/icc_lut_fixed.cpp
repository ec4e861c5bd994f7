// Integer evaluation of a destination's three-input lut.
#include "imaging/color/icc_lut_fixed.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/color/icc_transform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Distances within a grid cell: 14 bits, so that a 15-bit value times a
// weight and the sum of two such products stay within 31 bits.
constexpr int kBits = 14;
constexpr int32_t kOne = 1 << kBits;

inline int32_t lerp(int32_t a, int32_t b, int32_t f) { return (a * (kOne - f) + b * f + kOne / 2) >> kBits; }

// A 0..1 value as 15 bits.
inline int16_t half(uint32_t v16) { return int16_t((v16 * 32767u + 32767u) / 65535u); }

bool fill_grid(IccLutFixed *f, const IccLut *lut, int *points) {
  const int m = lut->outputs;
  if (lut->clut.empty()) {
    // The inputs pass straight on: a grid of two points each way whose
    // first three outputs are the inputs.
    points[0] = points[1] = points[2] = 2;
    f->clut.assign(8 * 4, 0);
    for (int n = 0; n < 8; ++n)
      for (int k = 0; k < 3 && k < m; ++k) f->clut[size_t(4 * n + k)] = int16_t((n >> (2 - k) & 1) * 32767);
    return true;
  }
  size_t nodes = 1;
  for (int d = 0; d < 3; ++d) nodes *= size_t(points[d] = lut->grid[d]);
  if (lut->clut.size() < nodes * size_t(m)) return false;
  f->clut.assign(nodes * 4, 0);
  for (size_t n = 0; n < nodes; ++n)
    for (int k = 0; k < m; ++k) f->clut[4 * n + size_t(k)] = half(lut->clut[n * size_t(m) + size_t(k)]);
  return true;
}

// Input i's table: from the value the grid side receives (a connection-space
// value, or the lut's own encoding after its mixing step) to the position in
// the grid with as many fraction bits as 16 bits leave (11 for 33 points),
// kept below the last point.
void fill_input(IccLutFixed *f, const IccLut *lut, uint32_t pcs, int i, int points) {
  const bool joint = icc_lut_has_joint_input(lut);
  int shift = kBits;
  while (int64_t(points - 1) << shift > 65536) --shift;
  f->shift[i] = shift;
  const double top = double((int64_t(points - 1) << shift) - 1);
  std::vector<uint16_t> &t = f->input[i];
  for (uint32_t v = 0; v < 65536; ++v) {
    uint16_t e[3] = {uint16_t(v), uint16_t(v), uint16_t(v)};
    if (!joint) icc_pcs_to_lut(lut, pcs, e);
    const double x = icc_lut_input_curve(lut, i, e[i] / 65535.0);
    const double at = (x > 0 ? std::min(x, 1.0) : 0.0) * (points - 1);
    t[v] = uint16_t(std::min(top, std::floor(at * (1 << shift) + 0.5)));
  }
}

// Output k's table: a grid value y / 8 (15 bits) through the output curve and
// the chain's roundings to 16 bits and to a byte.
void fill_output(IccLutFixed *f, const IccLut *lut, int k) {
  std::vector<uint8_t> &t = f->output[k];
  for (int i = 0; i <= 4096; ++i) {
    const double r = icc_lut_output_curve(lut, k, std::min(1.0, i * 8 / 32767.0));
    const uint32_t wide = uint32_t(std::floor((r > 0 ? std::min(r, 1.0) : 0.0) * 65535 + 0.5));
    t[size_t(i)] = uint8_t((wide * 255u + 32767u) / 65535u);
  }
}

// Grid values of the cell of a pixel and its three distances.
struct Cell {
  const int16_t *v;
  int32_t fx, fy, fz, sx, sy, sz;
};

inline Cell cell_of(const IccLutFixed &f, const uint16_t *in) {
  const int32_t a = f.input[0][in[0]], b = f.input[1][in[1]], c = f.input[2][in[2]];
  const int sa = f.shift[0], sb = f.shift[1], sc = f.shift[2];
  Cell cell;
  cell.v = f.clut.data() + 4 * ((a >> sa) * f.stride[0] + (b >> sb) * f.stride[1] + (c >> sc) * f.stride[2]);
  cell.fx = (a & ((1 << sa) - 1)) << (kBits - sa);
  cell.fy = (b & ((1 << sb) - 1)) << (kBits - sb);
  cell.fz = (c & ((1 << sc) - 1)) << (kBits - sc);
  cell.sx = 4 * f.stride[0], cell.sy = 4 * f.stride[1], cell.sz = 4 * f.stride[2];
  return cell;
}

// The chain's tetrahedra: from the near corner through `a` and `b` to the
// far one, weights by the distances in falling order.
void tetrahedral(const Cell &c, int32_t *t) {
  const int32_t x = c.fx, y = c.fy, z = c.fz;
  int32_t da, db, ta, tb, tc;
  if (x >= y) {
    if (y >= z) da = c.sx, db = c.sx + c.sy, ta = x, tb = y, tc = z;
    else if (x >= z) da = c.sx, db = c.sx + c.sz, ta = x, tb = z, tc = y;
    else da = c.sz, db = c.sx + c.sz, ta = z, tb = x, tc = y;
  } else {
    if (x >= z) da = c.sy, db = c.sx + c.sy, ta = y, tb = x, tc = z;
    else if (y >= z) da = c.sy, db = c.sy + c.sz, ta = y, tb = z, tc = x;
    else da = c.sz, db = c.sy + c.sz, ta = z, tb = y, tc = x;
  }
  const int16_t *v = c.v, *far = c.v + c.sx + c.sy + c.sz;
  for (int k = 0; k < 4; ++k)
    t[k] = (v[k] * (kOne - ta) + v[da + k] * (ta - tb) + v[db + k] * (tb - tc) + far[k] * tc + kOne / 2) >> kBits;
}

void multilinear(const Cell &c, int32_t *t) {
  const int16_t *v = c.v;
  const int32_t sx = c.sx, sy = c.sy, sz = c.sz;
  for (int k = 0; k < 4; ++k) {
    const int32_t z00 = lerp(v[k], v[sz + k], c.fz), z01 = lerp(v[sy + k], v[sy + sz + k], c.fz);
    const int32_t z10 = lerp(v[sx + k], v[sx + sz + k], c.fz), z11 = lerp(v[sx + sy + k], v[sx + sy + sz + k], c.fz);
    t[k] = lerp(lerp(z00, z01, c.fy), lerp(z10, z11, c.fy), c.fx);
  }
}

#if defined(__SSE2__)
// The same lerps four outputs at a time: each pair of values interleaved
// with its pair of weights, multiplied and summed by one instruction.
inline __m128i lerp4(__m128i a, __m128i b, __m128i w) {
  const __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w);
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kOne / 2)), kBits);
}

inline __m128i weights(int32_t f) { return _mm_set1_epi32(f << 16 | (kOne - f)); }

inline __m128i node(const int16_t *v) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v)); }

// Two results of four 32-bit values as their 16-bit pairs, interleaved.
inline __m128i lerp_pair(__m128i r0, __m128i r1, __m128i w) {
  const __m128i p = _mm_packs_epi32(r0, r1);
  return lerp4(p, _mm_srli_si128(p, 8), w);
}

// The four results as indices of the output tables.
__m128i multilinear4(const Cell &c) {
  const int16_t *v = c.v;
  const int32_t sx = c.sx, sy = c.sy, sz = c.sz;
  const __m128i wz = weights(c.fz);
  const __m128i z00 = lerp4(node(v), node(v + sz), wz), z01 = lerp4(node(v + sy), node(v + sy + sz), wz);
  const __m128i z10 = lerp4(node(v + sx), node(v + sx + sz), wz);
  const __m128i z11 = lerp4(node(v + sx + sy), node(v + sx + sy + sz), wz);
  const __m128i wy = weights(c.fy);
  const __m128i r = lerp_pair(lerp_pair(z00, z01, wy), lerp_pair(z10, z11, wy), weights(c.fx));
  const __m128i index = _mm_srai_epi32(_mm_add_epi32(r, _mm_set1_epi32(4)), 3);
  return _mm_packs_epi32(index, index);
}
#endif

}  // namespace

bool icc_lut_fixed_build(IccLutFixed *f, const IccLut *lut, uint32_t pcs, bool multilinear) {
  if (lut->inputs != 3 || lut->outputs < 1 || lut->outputs > 4 || !icc_lut_outputs_apart(lut)) return false;
  f->outputs = lut->outputs;
  f->multilinear = multilinear;
  int points[3];
  try {
    if (!fill_grid(f, lut, points)) return false;
    f->stride[2] = 1, f->stride[1] = points[2], f->stride[0] = points[1] * points[2];
    for (int i = 0; i < 3; ++i) {
      f->input[i].resize(65536);
      fill_input(f, lut, pcs, i, points[i]);
    }
    for (int k = 0; k < f->outputs; ++k) {
      f->output[k].resize(4097);
      fill_output(f, lut, k);
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

void icc_lut_fixed_pixel(const IccLutFixed &f, const uint16_t *in, uint8_t *out) {
  const Cell c = cell_of(f, in);
  int32_t t[4];
  if (f.multilinear) multilinear(c, t);
  else tetrahedral(c, t);
  for (int k = 0; k < f.outputs; ++k) out[k] = f.output[k][size_t((t[k] + 4) >> 3)];
}

void icc_lut_fixed_row(const IccLutFixed &f, const uint16_t *in, uint8_t *out, int count, int out_step,
                       const int *order) {
  const int m = f.outputs;
  const uint8_t *table[4] = {};
  int place[4] = {};
  for (int k = 0; k < m; ++k) table[k] = f.output[k].data(), place[k] = order[k];
  for (int x = 0; x < count; ++x, in += 3, out += out_step) {
    const Cell c = cell_of(f, in);
    int32_t t[4];
#if defined(__SSE2__)
    if (f.multilinear) {
      const __m128i index = multilinear4(c);
      t[0] = _mm_extract_epi16(index, 0), t[1] = _mm_extract_epi16(index, 1);
      t[2] = _mm_extract_epi16(index, 2), t[3] = _mm_extract_epi16(index, 3);
      for (int k = 0; k < m; ++k) out[place[k]] = table[k][t[k]];
      continue;
    }
#endif
    if (f.multilinear) multilinear(c, t);
    else tetrahedral(c, t);
    for (int k = 0; k < m; ++k) out[place[k]] = table[k][size_t((t[k] + 4) >> 3)];
  }
}
