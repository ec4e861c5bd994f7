// Conversions between the XYZ and Lab forms of the connection space.
#include <cmath>

#include "imaging/color/icc_transform.h"

namespace {

constexpr double kThird = 0.13793103448275862;  // 16 / 116

uint16_t limit16(double v) { return !(v > 0) ? 0 : v >= 65535 ? 65535 : uint16_t(v); }

double g_lab(double t) {
  if (t > 0.2068927064827586) return t * t * t;
  const double v = (t - kThird) / 7.787;
  return v > 0 ? v : 0;
}

}  // namespace

double icc_lab_f(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + kThird; }

void icc_xyz_to_lab(const uint16_t *xyz, uint16_t *lab, const double *white) {
  if (xyz[0] == 0 && xyz[1] == 0 && xyz[2] == 0) {
    lab[0] = 0;
    lab[1] = lab[2] = 0x8000;
    return;
  }
  const double fx = icc_lab_f(xyz[0] / (65535.0 * white[0]));
  const double fy = icc_lab_f(xyz[1] / (65535.0 * white[1]));
  const double fz = icc_lab_f(xyz[2] / (65535.0 * white[2]));
  lab[0] = limit16(std::trunc((116 * fy - 16) * 652.8 + 0.5));
  lab[1] = limit16(std::trunc((500 * (fx - fy) + 128) * 256 + 0.5));
  lab[2] = limit16(std::trunc((200 * (fy - fz) + 128) * 256 + 0.5));
}

void icc_lab_to_xyz(const uint16_t *lab, uint16_t *xyz, const double *white, double l_scale) {
  const double l = lab[0] * 100.0 / l_scale;
  if (l == 0) {
    xyz[0] = xyz[1] = xyz[2] = 0;
    return;
  }
  const double fy = (l + 16) / 116;
  const double fx = fy + (lab[1] / 256.0 - 128) * 0.002;
  const double fz = fy - (lab[2] / 256.0 - 128) * 0.005;
  xyz[0] = limit16(g_lab(fx) * white[0] * 65535);
  xyz[1] = limit16(g_lab(fy) * white[1] * 65535);
  xyz[2] = limit16(g_lab(fz) * white[2] * 65535);
}
