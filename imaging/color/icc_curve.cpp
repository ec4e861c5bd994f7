// Tone curves of ICC profiles: 'curv' tables and gammas, 'para' functions,
// forwards and inverted.
#include <algorithm>
#include <new>
#include <cmath>
#include <vector>

#include "imaging/color/icc_transform.h"

namespace {

// Added before a truncation, so that a result the arithmetic gives a hair
// below a whole number (as 32895.9999 for 32896) keeps its value on every
// floating-point unit.
constexpr double kSlack = 1e-6;

double clamp01(double x) { return !(x > 0) ? 0 : x > 1 ? 1 : x; }  // NaN gives 0

double para_forward(const IccCurve &c, double x) {
  const float *p = c.params;  // g, a, b, c, d, e, f
  const double g = p[0];
  double y;
  switch (c.function) {
    case 0: y = std::pow(x, g); break;
    case 1: {
      const double t = p[1] * x + p[2];
      y = t > 0 && x >= -p[2] / (p[1] ? p[1] : 1) ? std::pow(t, g) : 0;
      break;
    }
    case 2: {
      const double t = p[1] * x + p[2];
      y = (t > 0 ? std::pow(t, g) : 0) + p[3];
      break;
    }
    case 3: {
      const double t = p[1] * x + p[2];
      y = x >= p[4] ? (t > 0 ? std::pow(t, g) : 0) : p[3] * x;
      break;
    }
    default: {
      const double t = p[1] * x + p[2];
      y = x >= p[4] ? (t > 0 ? std::pow(t, g) : 0) + p[5] : p[3] * x + p[6];
      break;
    }
  }
  return std::isfinite(y) ? clamp01(y) : 0;
}

// Inverse of a 'para' curve on 0..1: the forward function sampled at
// 4097 points, the first sample reaching y, interpolated with the one below.
constexpr int kParaSamples = 4096;

void para_samples(const IccCurve &c, std::vector<double> *s) {
  s->resize(kParaSamples + 1);
  double top = 0;
  for (int i = 0; i <= kParaSamples; ++i)
    (*s)[i] = top = std::max(top, para_forward(c, double(i) / kParaSamples));
}

double para_inverse(const std::vector<double> &s, double y, int *hint) {
  int i = *hint;
  while (i < kParaSamples && s[i] < y) ++i;
  *hint = i;
  if (i == 0 || s[i] < y) return double(i) / kParaSamples;
  const double lo = s[i - 1], hi = s[i];
  const double t = hi > lo ? (y - lo) / (hi - lo) : 1;
  return (i - 1 + t) / kParaSamples;
}

// Inverse of a two-entry 'curv': the straight line between its entries.
int line_inverse(const IccCurve &c, uint16_t v) {
  const double e0 = c.entries[0], e1 = c.entries[1];
  const double t = e1 != e0 ? clamp01((v - e0) / (e1 - e0)) : (v > e0 ? 1 : 0);
  return int(t * 255);
}

// First index whose entry is at least v (the last when none is).
int table_search(const std::vector<uint16_t> &e, uint16_t v) {
  const int n = int(e.size());
  for (int i = 0; i < n; ++i)
    if (e[i] >= v) return i;
  return n - 1;
}

}  // namespace

int icc_curve_eval(uint16_t v, const IccCurve *c, int inverse, uint16_t *out) {
  if (!c) return -1;
  const double x = v / 65535.0;
  if (c->type == ICC_TYPE_PARA) {
    if (!inverse) {
      *out = uint16_t(para_forward(*c, x) * 65535 + kSlack);
    } else {
      std::vector<double> s;
      para_samples(*c, &s);
      int hint = 0;
      *out = uint16_t(para_inverse(s, x, &hint) * 255 + 0.5);
    }
    return 1;
  }
  if (c->type != ICC_TYPE_CURVE) return -1;
  const uint32_t n = c->count;
  if (n == 0) {
    *out = inverse ? uint16_t(v / 257) : v;
  } else if (n == 1) {
    const double g = c->gamma > 0 ? c->gamma : 1.0;
    // Inverted, the 8-bit result is rounded: truncation would darken
    // every value by up to a level.
    *out = inverse ? uint16_t(std::pow(x, 1 / g) * 255 + 0.5) : uint16_t(std::pow(x, g) * 65535 + kSlack);
  } else if (n == 2) {
    *out = inverse ? uint16_t(line_inverse(*c, v))
                   : uint16_t(c->entries[0] + (c->entries[1] - c->entries[0]) * x);
  } else if (!inverse) {
    *out = c->entries[size_t((uint64_t(n) - 1) * v / 65535)];
  } else {
    *out = uint16_t(uint64_t(table_search(c->entries, v)) * 255 / (n - 1));
  }
  return 1;
}

float icc_curve_linear(const IccCurve *c, uint8_t v) {
  const uint16_t wide = uint16_t(v * 257);
  if (c && c->type == ICC_TYPE_PARA) return float(para_forward(*c, wide / 65535.0) * 65535);
  if (c && c->type == ICC_TYPE_CURVE && c->count == 1)
    return float(std::pow(wide / 65535.0, c->gamma > 0 ? c->gamma : 1.0) * 65535);
  uint16_t r = 0;
  icc_curve_eval(wide, c, 0, &r);
  return r;
}

double icc_curve_forward(const IccCurve &c, double x) {
  x = clamp01(x);
  if (c.type == ICC_TYPE_PARA) return para_forward(c, x);
  if (c.type != ICC_TYPE_CURVE || c.count == 0) return x;
  if (c.count == 1) return std::pow(x, c.gamma > 0 ? c.gamma : 1.0);
  const double at = x * (c.entries.size() - 1);
  const size_t i = std::min(size_t(at), c.entries.size() - 2);
  const double t = at - double(i);
  return (c.entries[i] + (double(c.entries[i + 1]) - c.entries[i]) * t) / 65535.0;
}

bool icc_build_destination_tables(IccProfileModel *model) {
  IccEvalTables *t = model->tables;
  static const int kTrc[3] = {ICC_RTRC, ICC_GTRC, ICC_BTRC};
  for (int ch = 0; ch < 3; ++ch) {
    uint8_t *table = new (std::nothrow) uint8_t[65536];
    if (!table) return false;
    t->inverse[ch] = table;
    const IccCurve *c = icc_curve_tag(model, kTrc[ch]);
    if (!c) {
      std::fill(table, table + 65536, 0);
    } else if (c->type == ICC_TYPE_CURVE && c->count >= 3) {
      // One sweep: the first entry reaching v moves only forwards as v grows.
      const std::vector<uint16_t> &e = c->entries;
      const uint32_t n = c->count;
      uint32_t i = 0;
      uint16_t top = e[0];
      for (uint32_t v = 0; v < 65536; ++v) {
        while (i + 1 < n && top < v) top = std::max(top, e[++i]);
        table[v] = uint8_t(uint64_t(top >= v ? i : n - 1) * 255 / (n - 1));
      }
    } else if (c->type == ICC_TYPE_PARA) {
      std::vector<double> s;
      para_samples(*c, &s);
      int hint = 0;
      for (uint32_t v = 0; v < 65536; ++v) table[v] = uint8_t(para_inverse(s, v / 65535.0, &hint) * 255 + 0.5);
    } else {
      for (uint32_t v = 0; v < 65536; ++v) {
        uint16_t r = 0;
        icc_curve_eval(uint16_t(v), c, 1, &r);
        table[v] = uint8_t(r);
      }
    }
  }
  return true;
}
