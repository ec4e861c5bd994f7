// The ICC colour transform: curves and connection-space conversions, slot
// images converted against the command-line calculator of the colour
// library, the pixel layouts refused, and profiles kept for painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "icc_fixture.h"
#include "imaging/color/icc_fast.h"
#include "imaging/color/icc_transform.h"

using namespace icctest;

namespace {

IccCurve table_curve(std::vector<uint16_t> entries) {
  IccCurve c;
  c.type = ICC_TYPE_CURVE;
  c.count = uint32_t(entries.size());
  c.entries = std::move(entries);
  return c;
}

TEST(IccCurve, ForwardsAndInverted) {
  IccCurve g;
  g.type = ICC_TYPE_CURVE;
  g.count = 1;
  g.gamma = 1.0f;
  uint16_t out = 0;
  ASSERT_EQ(icc_curve_eval(0x8080, &g, 0, &out), 1);
  EXPECT_EQ(out, 0x8080);
  ASSERT_EQ(icc_curve_eval(0x8080, &g, 1, &out), 1);
  EXPECT_EQ(out, 128);

  // Tables: forwards the nearest entry below; inverted, the first entry
  // reaching the value, 255 beyond the last.
  const IccCurve t = table_curve({0, 1000, 30000, 60000});
  ASSERT_EQ(icc_curve_eval(21845, &t, 0, &out), 1);  // 3 x 21845 / 65535 = 1
  EXPECT_EQ(out, 1000);
  ASSERT_EQ(icc_curve_eval(65535, &t, 0, &out), 1);
  EXPECT_EQ(out, 60000);
  ASSERT_EQ(icc_curve_eval(1001, &t, 1, &out), 1);
  EXPECT_EQ(out, 170);  // index 2 of 3
  ASSERT_EQ(icc_curve_eval(65000, &t, 1, &out), 1);
  EXPECT_EQ(out, 255);
  const IccCurve identity = table_curve({});
  ASSERT_EQ(icc_curve_eval(0x1234, &identity, 0, &out), 1);
  EXPECT_EQ(out, 0x1234);

  // A parametric sRGB-like curve and its inverse meet again.
  IccCurve p;
  p.type = ICC_TYPE_PARA;
  p.function = 3;
  const float srgb[7] = {2.4f, 1 / 1.055f, 0.055f / 1.055f, 1 / 12.92f, 0.04045f, 0, 0};
  std::copy(srgb, srgb + 7, p.params);
  for (int v : {0, 10, 128, 200, 255}) {
    uint16_t lin = 0, back = 0;
    ASSERT_EQ(icc_curve_eval(uint16_t(v * 257), &p, 0, &lin), 1);
    ASSERT_EQ(icc_curve_eval(uint16_t(std::min(lin + 1, 65535)), &p, 1, &back), 1);
    EXPECT_NEAR(back, v, 1) << v;
  }

  // Not a curve: -1 and the output untouched.
  IccCurve bad;
  bad.type = ICC_TYPE_XYZ;
  out = 77;
  EXPECT_EQ(icc_curve_eval(5, &bad, 0, &out), -1);
  EXPECT_EQ(out, 77);
}

TEST(IccPcs, LabAndXyz) {
  uint16_t lab[3], xyz[3];
  const uint16_t black[3] = {0, 0, 0};
  icc_xyz_to_lab(black, lab, ICC_D50);
  EXPECT_EQ(std::vector<int>(lab, lab + 3), std::vector<int>({0, 0x8000, 0x8000}));
  // The white itself: L 100, a and b neutral.
  const uint16_t white[3] = {63189, 65535, 54060};
  icc_xyz_to_lab(white, lab, ICC_D50);
  EXPECT_EQ(lab[0], 65280);
  EXPECT_NEAR(lab[1], 32768, 2);
  EXPECT_NEAR(lab[2], 32768, 2);
  const uint16_t l100[3] = {65280, 32768, 32768};
  icc_lab_to_xyz(l100, xyz, ICC_D50, ICC_LAB_L_SCALE);
  EXPECT_NEAR(xyz[0], 63188, 1);
  EXPECT_EQ(xyz[1], 65535);
  EXPECT_NEAR(xyz[2], 54060, 1);
  const uint16_t l0[3] = {0, 40000, 1000};
  icc_lab_to_xyz(l0, xyz, ICC_D50, ICC_LAB_L_SCALE);
  EXPECT_EQ(std::vector<int>(xyz, xyz + 3), std::vector<int>({0, 0, 0}));
  // There and back for a mid grey and a saturated colour.
  for (const auto &v : {std::vector<uint16_t>{20000, 20000, 20000}, {30000, 15000, 5000}}) {
    uint16_t l[3], x[3];
    icc_xyz_to_lab(v.data(), l, ICC_D50);
    icc_lab_to_xyz(l, x, ICC_D50, ICC_LAB_L_SCALE);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], v[i], 40) << i;
  }
}

// A matrix/TRC profile of the given colorants (red, green, blue X, Y, Z)
// and curves: identities, or one gamma (u8Fixed8) for all three.
std::vector<uint8_t> matrix_profile(const double (&colorants)[3][3], uint16_t gamma = 0) {
  std::vector<uint8_t> b(128, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  put32(8, 0x02100000);
  put32(16, ICC_SPACE_RGB);
  put32(20, ICC_PCS_XYZ);
  put32(68, 0xF6D6), put32(72, 0x10000), put32(76, 0xD32D);
  const char *sigs[6] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
  put32(128, 6);
  size_t at = 132 + 6 * 12;
  for (int i = 0; i < 6; ++i) {
    const uint32_t sig = icc_sig(sigs[i][0], sigs[i][1], sigs[i][2], sigs[i][3]);
    const uint32_t size = i < 3 ? 20 : gamma ? 14 : 12;
    put32(132 + 12 * i, sig), put32(136 + 12 * i, uint32_t(at)), put32(140 + 12 * i, size);
    if (i < 3) {
      put32(at, ICC_TYPE_XYZ), put32(at + 4, 0);
      for (int k = 0; k < 3; ++k) put32(at + 8 + 4 * k, uint32_t(int32_t(std::lround(colorants[i][k] * 65536))));
    } else {
      put32(at, ICC_TYPE_CURVE), put32(at + 4, 0), put32(at + 8, gamma ? 1 : 0);
      if (gamma) put32(at + 12, uint32_t(gamma) << 16);
    }
    at += (size + 3) & ~3u;
  }
  put32(0, uint32_t(b.size()));
  return b;
}

constexpr double kUnit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr double kSingular[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};

// Its device values are the XYZ values, divided by 257.
std::vector<uint8_t> identity_profile() { return matrix_profile(kUnit); }

TEST(IccApply, DefaultSourceWhiteBeforeTheDestination) {
  const Profile dst(identity_profile());
  // 24-bit and 32-bit BGRx: white becomes XYZ 0.95, 1.0, 1.089 (limited).
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    std::vector<uint8_t> px = bits == 24 ? std::vector<uint8_t>{255, 255, 255}
                                         : std::vector<uint8_t>{255, 255, 255, 9};
    const int h = make_slot(px, 1, bits, bits == 32 ? 200 : 0);
    ASSERT_EQ(IMG_apply_profile(h, nullptr, dst.data, 0), 1);
    const std::vector<uint8_t> got = slot_bytes(h);
    EXPECT_EQ(got[0], 255);  // blue: Z limited to 65535
    EXPECT_EQ(got[1], 255);
    EXPECT_EQ(got[2], 242);  // red: X = 0.95 x 65535 / 257
    if (bits == 32) EXPECT_EQ(got[3], 9);
    IMG_delete_bitmap(h);
  }
}

// Without a source profile, XYZ goes into a Lab destination converted: as
// a profile of the default colorants and (nearly) its gamma would go.
TEST(IccApply, DefaultSourceIntoALabDestination) {
  const double colorants[3][3] = {{0.393, 0.212, 0.019}, {0.365, 0.701, 0.112}, {0.192, 0.087, 0.958}};
  const Profile like_default(matrix_profile(colorants, 0x0233));
  const Profile lab(read_file(fixture("rgb_lut16_lab.icc")));
  std::vector<uint8_t> px;
  for (int i = 0; i < 64; ++i) px.insert(px.end(), {uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t(i * 9)});
  const int a = make_slot(px, 64, 24), b = make_slot(px, 64, 24);
  ASSERT_EQ(IMG_apply_profile(a, nullptr, lab.data, 0), 1);
  ASSERT_EQ(IMG_apply_profile(b, like_default.data, lab.data, 0), 1);
  const std::vector<uint8_t> got = slot_bytes(a), want = slot_bytes(b);
  for (size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(got[i], want[i], 1) << i;
  IMG_delete_bitmap(a);
  IMG_delete_bitmap(b);
}

struct Pair {
  std::string in, out;
  int n, m;  // channels of the source and destination
  int intent = 1;
};

// Converts the test colours through a slot and through the calculator.
void expect_like_calculator(const Pair &p) {
  SCOPED_TRACE(p.in + " -> " + p.out);
  const std::vector<uint8_t> src = read_file(p.in), dst = read_file(p.out);
  if (src.empty() || dst.empty()) return;
  const Profile a(src), b(dst);
  const std::vector<uint8_t> colours = test_colours(p.n);
  const int count = int(colours.size() / p.n);
  // Stored order: blue, green, red (and a fourth byte), or C, M, Y, K.
  const int bits = p.n == 3 && p.m == 3 ? 24 : 32;
  const int step = bits / 8;
  std::vector<uint8_t> stored(size_t(count) * step, 0);
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < p.n; ++k) stored[size_t(i) * step + (p.n == 3 ? 2 - k : k)] = colours[size_t(i) * p.n + k];
  const int h = make_slot(stored, count, bits, bits == 32 && p.n == 3 ? 200 : 0);
  ASSERT_EQ(IMG_apply_profile(h, a.data, b.data, 0), 1);
  const std::vector<uint8_t> got = slot_bytes(h);
  EXPECT_EQ(slot_get(h)->dib->compression, bits == 32 && p.m == 3 ? 200u : 0u);
  IMG_delete_bitmap(h);
  const std::vector<int> want = calculator(p.in, p.out, colours, p.n, p.m, p.intent);
  ASSERT_EQ(want.size(), size_t(count) * p.m);
  int worst = 0;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < p.m; ++k) {
      const int ours = got[size_t(i) * step + (p.m == 3 ? 2 - k : k)];
      const int theirs = want[size_t(i) * p.m + k];
      worst = std::max(worst, std::abs(ours - theirs));
      EXPECT_LE(std::abs(ours - theirs), 2) << "colour " << i << " channel " << k;
    }
  const auto base = [](const std::string &path) { return path.substr(path.rfind('/') + 1); };
  ::testing::Test::RecordProperty("worst " + base(p.in) + " to " + base(p.out), worst);
}

TEST(IccApply, AgreesWithTheCalculator) {
  if (!have_calculator()) GTEST_SKIP() << "transicc is not installed";
  const Pair pairs[] = {
      {kFree + "sRGB.icc", kColord + "AdobeRGB1998.icc", 3, 3},
      {kColord + "ProPhotoRGB.icc", kFree + "sRGB.icc", 3, 3},
      {kColord + "sRGB.icc", kFree + "compatibleWithAdobeRGB1998.icc", 3, 3},
      {kColord + "sRGB.icc", fixture("rgb_lut16_lab.icc"), 3, 3},
      {fixture("rgb_lut16_xyz.icc"), kColord + "sRGB.icc", 3, 3},
      {fixture("rgb_lut8_lab.icc"), fixture("rgb_lutab_v4.icc"), 3, 3},
      {fixture("rgb_lutab_v4.icc"), fixture("rgb_lut16_xyz.icc"), 3, 3},
      {fixture("cmyk_lut16_lab.icc"), kColord + "sRGB.icc", 4, 3},
      {kFree + "sRGB.icc", fixture("cmyk_lut16_lab.icc"), 3, 4},
      {fixture("cmyk_lutab_v4.icc"), fixture("cmyk_lut16_lab.icc"), 4, 4},
      {kColord + "sRGB.icc", fixture("cmyk_lutab_v4.icc"), 3, 4},
      {fixture("matrix_gamma_v2.icc"), fixture("matrix_para_v4.icc"), 3, 3},
      {fixture("matrix_para_v4.icc"), fixture("cmyk_lut16_lab.icc"), 3, 4},
      // Version 2 profiles with luts for every intent: intent 0 itself.
      {kFree + "compatibleWithAdobeRGB1998.icc", kGhost + "default_cmyk.icc", 3, 4, 0},
      {kGhost + "default_cmyk.icc", kFree + "sRGB.icc", 4, 3, 0},
  };
  for (const Pair &p : pairs) expect_like_calculator(p);
}

TEST(IccApply, SameProfileGivesNearlyTheInput) {
  for (const std::string &path : {kFree + "sRGB.icc", kFree + "compatibleWithAdobeRGB1998.icc", kColord + "sRGB.icc"}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = read_file(path);
    if (bytes.empty()) continue;
    const Profile p(bytes);
    std::vector<uint8_t> px(256 * 3);
    for (int i = 0; i < 256; ++i) px[3 * i] = uint8_t(i), px[3 * i + 1] = uint8_t(255 - i), px[3 * i + 2] = uint8_t(i * 7);
    const int h = make_slot(px, 256, 24);
    ASSERT_EQ(IMG_apply_profile(h, p.data, p.data, 0), 1);
    const std::vector<uint8_t> got = slot_bytes(h);
    for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(got[i], px[i], 1) << i;
    IMG_delete_bitmap(h);
  }
}

// Both models of a pair parsed and prepared for rows; false when a profile
// is not installed (a failure is recorded when one does not parse).
bool prepared_pair(const std::string &from, const std::string &to, IccProfileModel *s,
                   IccProfileModel *d) {
  const std::vector<uint8_t> a = read_file(from), b = read_file(to);
  if (a.empty() || b.empty()) return false;
  EXPECT_EQ(icc_parse_profile(a.data(), a.size(), s), 0);
  EXPECT_EQ(icc_parse_profile(b.data(), b.size(), d), 0);
  icc_prepare_source(s);
  icc_prepare_destination(d);
  EXPECT_TRUE(icc_prepare_tables(s, d));
  return !::testing::Test::HasFailure();
}

// Rows of matrix models take a faster road through tables; every pixel must
// come out as the pixel function gives it.
TEST(IccApply, RowsMatchPixels) {
  for (const auto &pair : {std::make_pair(kFree + "sRGB.icc", kColord + "ProPhotoRGB.icc"),
                           std::make_pair(kColord + "sRGB.icc", fixture("rgb_lut16_lab.icc"))}) {
    IccProfileModel s, d;
    if (!prepared_pair(pair.first, pair.second, &s, &d)) continue;
    std::vector<uint8_t> row(3 * 4096), out(row.size());
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 37 + i / 3);
    ASSERT_EQ(icc_transform_row(out.data(), row.data(), &s, &d, 4096), 1);
    for (int x = 0; x < 4096; ++x) {
      const uint8_t rgb[3] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
      uint8_t px[3];
      ASSERT_EQ(icc_transform_pixel(px, rgb, &s, &d), 1);
      ASSERT_EQ(std::vector<int>({px[2], px[1], px[0]}),
                std::vector<int>({out[3 * x], out[3 * x + 1], out[3 * x + 2]})) << x;
    }
  }
}

// Every fifth level of each channel (both ends included) as B, G, R.
std::vector<uint8_t> cube_sweep() {
  std::vector<uint8_t> bgr;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) bgr.insert(bgr.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
  return bgr;
}

struct LutPair {
  std::string from, to;
};

// Source and destination pairs of every kind the fast road takes: matrix
// and lut sources, Lab (multilinear) and XYZ (tetrahedral) destinations,
// lut8, lut16 and lutBtoA tables, CMYK and RGB outputs.
std::vector<LutPair> lut_pairs() {
  return {{kFree + "sRGB.icc", kGhost + "default_cmyk.icc"},
          {kColord + "sRGB.icc", fixture("cmyk_lut16_lab.icc")},
          {kColord + "sRGB.icc", fixture("cmyk_lutab_v4.icc")},
          {kColord + "sRGB.icc", fixture("rgb_lut16_lab.icc")},
          {kColord + "sRGB.icc", fixture("rgb_lut16_xyz.icc")},
          {fixture("rgb_lut16_lab.icc"), kGhost + "default_cmyk.icc"},
          {fixture("rgb_lutab_v4.icc"), fixture("cmyk_lut16_lab.icc")}};
}

// A large image through the public entry: the whole sRGB cube, repeated
// past the size at which the old grid took over, within one level of the
// chain's own values in every channel; an image too small for the tables
// gets the chain's values exactly.
TEST(IccApply, LargeImagesStayWithinOneLevelOfTheChain) {
  const std::vector<uint8_t> sweep = cube_sweep();
  const int colours = int(sweep.size() / 3);
  for (const LutPair &pair : lut_pairs()) {
    SCOPED_TRACE(pair.from + " to " + pair.to);
    IccProfileModel s, d;
    if (!prepared_pair(pair.from, pair.to, &s, &d)) continue;
    const int m = icc_channel_count(&d);
    const Profile from(read_file(pair.from)), to(read_file(pair.to));
    // B, G, R, x pixels for a CMYK destination, B, G, R for an RGB one.
    const int step = m == 4 ? 4 : 3;
    std::vector<uint8_t> one(size_t(colours) * step);
    for (int i = 0; i < colours; ++i) std::copy(&sweep[3 * size_t(i)], &sweep[3 * size_t(i)] + 3, &one[size_t(i) * step]);
    std::vector<uint8_t> want(one.size());
    ASSERT_EQ(icc_transform_row(want.data(), one.data(), &s, &d, colours, step, step), 1);
    for (const int copies : {0, 1, 19}) {  // 0: 1000 pixels; 19: 2.67 million
      SCOPED_TRACE(copies);
      std::vector<uint8_t> px(one.begin(), one.begin() + 1000 * step);
      if (copies) px.clear();
      for (int c = 0; c < copies; ++c) px.insert(px.end(), one.begin(), one.end());
      const int h = make_slot(px, int(px.size()) / step, step * 8, m == 4 ? 200 : 0);
      ASSERT_EQ(IMG_apply_profile(h, from.data, to.data, 0), 1);
      const std::vector<uint8_t> got = slot_bytes(h);
      IMG_delete_bitmap(h);
      int worst = 0;
      size_t beyond = 0, first = 0;
      for (size_t i = 0; i < px.size(); ++i) {
        const int e = std::abs(int(got[i]) - int(want[i % want.size()]));
        if (e > 1 && beyond++ == 0) first = i;
        worst = std::max(worst, e);
      }
      EXPECT_LE(worst, copies ? 1 : 0) << beyond << " values off by more, first at pixel " << first / step;
    }
  }
}

// Luts made here for the integer tables' edges: a grid of two points with
// bent input and output tables, a lutBtoA without a grid (its inputs pass
// through M curves straight on), an 8-bit lut of odd size; each in both
// interpolations. The tables give the chain's bytes within one level at
// random inputs and at both ends of the range, and their row (four
// outputs at a time where the machine allows) the plain code's bytes.
TEST(IccLutFixed, MatchesTheChainAndThePlainCode) {
  IccLut two;
  two.type = ICC_TYPE_LUT16, two.inputs = 3, two.outputs = 4;
  std::fill(two.grid, two.grid + 3, 2);
  two.matrix[0] = two.matrix[4] = two.matrix[8] = 1;
  two.input_entries = 3, two.output_entries = 4;
  for (int i = 0; i < 3; ++i) two.input_tables.insert(two.input_tables.end(), {0, uint16_t(20000 + 15000 * i), 65535});
  for (int k = 0; k < 4; ++k) two.output_tables.insert(two.output_tables.end(), {0, 9000, uint16_t(40000 + 5000 * k), 65535});
  for (int n = 0; n < 8 * 4; ++n) two.clut.push_back(uint16_t(n * 40503 % 65536));

  IccLut pass;
  pass.type = ICC_TYPE_LUT_BA, pass.inputs = 3, pass.outputs = 3;
  pass.b_curves.resize(3);
  pass.m_curves.resize(3);
  for (int i = 0; i < 3; ++i) {
    pass.b_curves[size_t(i)].type = pass.m_curves[size_t(i)].type = ICC_TYPE_CURVE;
    pass.m_curves[size_t(i)].count = 1, pass.m_curves[size_t(i)].gamma = 1.5f + 0.5f * float(i);
  }

  IccLut odd;
  odd.type = ICC_TYPE_LUT8, odd.inputs = 3, odd.outputs = 3;
  std::fill(odd.grid, odd.grid + 3, 5);
  odd.matrix[0] = odd.matrix[4] = odd.matrix[8] = 1;
  odd.input_entries = odd.output_entries = 256;
  for (int i = 0; i < 3 * 256; ++i) odd.input_tables.push_back(uint16_t((i % 256) * 257));
  for (int i = 0; i < 3 * 256; ++i) odd.output_tables.push_back(uint16_t((255 - i % 256) * 257));
  for (int n = 0; n < 125 * 3; ++n) odd.clut.push_back(uint16_t((n * 7919 % 256) * 257));

  const struct {
    const char *what;
    const IccLut *lut;
  } cases[] = {{"two points", &two}, {"no grid", &pass}, {"lut8 of five", &odd}};
  std::vector<uint16_t> in;
  for (uint32_t i = 0; i < 3 * 4000; ++i) in.push_back(uint16_t(i * 2654435761u >> 16));
  for (uint16_t v : {0, 65535, 65535, 0, 65535, 65535, 65535, 65535, 65535}) in.push_back(v);
  const int count = int(in.size() / 3);
  const int order[4] = {0, 1, 2, 3};
  for (const auto &c : cases)
    for (const bool multilinear : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (multilinear ? " multilinear" : " tetrahedral"));
      IccLutFixed f;
      ASSERT_TRUE(icc_lut_fixed_build(&f, c.lut, ICC_PCS_LAB, multilinear));
      const int m = c.lut->outputs;
      std::vector<uint8_t> row(size_t(count) * 4);
      icc_lut_fixed_row(f, in.data(), row.data(), count, 4, order);
      int worst = 0;
      for (int x = 0; x < count; ++x) {
        uint8_t px[4] = {};
        icc_lut_fixed_pixel(f, &in[3 * size_t(x)], px);
        uint16_t e[3] = {in[3 * size_t(x)], in[3 * size_t(x) + 1], in[3 * size_t(x) + 2]}, r[16] = {};
        icc_pcs_to_lut(c.lut, ICC_PCS_LAB, e);
        icc_lut_eval(c.lut, e, r, multilinear);
        for (int k = 0; k < m; ++k) {
          ASSERT_EQ(row[4 * size_t(x) + size_t(k)], px[k]) << x << " output " << k;
          worst = std::max(worst, std::abs(int(px[k]) - int((r[k] * 255u + 32767u) / 65535u)));
        }
      }
      EXPECT_LE(worst, 1);
    }
}

TEST(IccApply, RefusedLayoutsLeaveTheSlot) {
  const std::vector<uint8_t> cmyk_bytes = read_file(fixture("cmyk_lut16_lab.icc"));
  const std::vector<uint8_t> rgb_bytes = read_file(fixture("rgb_lut16_lab.icc"));
  const Profile cmyk(cmyk_bytes), rgb(rgb_bytes), identity(identity_profile()),
      singular(matrix_profile(kSingular));
  std::vector<uint8_t> empty_bytes(132, 0);
  empty_bytes[3] = 132;
  empty_bytes[16] = 'R', empty_bytes[17] = 'G', empty_bytes[18] = 'B', empty_bytes[19] = ' ';
  const Profile empty(empty_bytes);
  std::vector<uint8_t> cut_bytes(rgb_bytes.begin(), rgb_bytes.begin() + 2000);
  const Profile cut(cut_bytes);
  const std::vector<uint8_t> grey_bytes = read_file(kFree + "Gray.icc");
  const Profile grey(grey_bytes.empty() ? identity_profile() : grey_bytes);
  struct Case {
    const char *what;
    int bits;
    uint32_t compression;
    const void *src, *dst;
    int rc;
  } cases[] = {
      {"CMYK destination on 24 bits", 24, 0, nullptr, cmyk.data, IMG_ERR_DEPTH},
      {"CMYK source on 24 bits", 24, 0, cmyk.data, rgb.data, IMG_ERR_DEPTH},
      {"RGB source on a CMYK image", 32, 0, rgb.data, rgb.data, IMG_ERR_DEPTH},
      {"CMYK image without a profile", 32, 0, nullptr, rgb.data, IMG_ERR_DEPTH},
      {"grey destination", 24, 0, nullptr, grey.data, grey_bytes.empty() ? 1 : IMG_ERR_DEPTH},
      {"destination without tags", 24, 0, nullptr, empty.data, IMG_ERR_BAD_DATA},
      {"source without tags", 24, 0, empty.data, rgb.data, IMG_ERR_BAD_DATA},
      {"truncated destination", 24, 0, nullptr, cut.data, IMG_ERR_BAD_DATA},
      {"no destination", 24, 0, nullptr, nullptr, IMG_ERR_BAD_DATA},
      {"singular destination colorants", 24, 0, nullptr, singular.data, IMG_ERR_BAD_DATA},
      {"8-bit image", 8, 0, nullptr, rgb.data, IMG_ERR_DEPTH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60, 70, 80};
    int h;
    if (c.bits == 8) {
      h = IMG_create_handle_shell(nullptr);
      BitmapHeaderBlock hdr{};
      hdr.size = 40, hdr.width = 2, hdr.height = 1, hdr.planes = 1, hdr.bits = 8;
      h = IMG_create_handle_shell(&hdr);
    } else {
      h = make_slot(px, 2, c.bits, c.compression);
    }
    ASSERT_GE(h, 0);
    const std::vector<uint8_t> before = slot_bytes(h);
    EXPECT_EQ(IMG_apply_profile(h, c.src, c.dst, 0), c.rc);
    if (c.rc < 0) EXPECT_EQ(slot_bytes(h), before);
    IMG_delete_bitmap(h);
  }
  EXPECT_EQ(IMG_apply_profile(-5, nullptr, rgb.data, 0), IMG_ERR_HANDLE);
}

TEST(IccApply, DeferredKeepsCopiesForPainting) {
  const std::vector<uint8_t> a_bytes = read_file(fixture("rgb_lut16_lab.icc"));
  const std::vector<uint8_t> b_bytes = read_file(fixture("rgb_lutab_v4.icc"));
  const Profile a(a_bytes), b(b_bytes);
  const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6};
  const int h = make_slot(px, 2, 24);
  ASSERT_EQ(IMG_apply_profile(h, a.data, b.data, 2), 0);
  ImageSlot *s = slot_get(h);
  EXPECT_EQ(s->icc_deferred, 2);
  ASSERT_NE(s->icc_source, nullptr);
  ASSERT_NE(s->icc_destination, nullptr);
  EXPECT_GE(mem_size(s->icc_source), a.size + 1000);
  EXPECT_TRUE(std::equal(a_bytes.begin(), a_bytes.end(), s->icc_source));
  EXPECT_TRUE(std::equal(b_bytes.begin(), b_bytes.end(), s->icc_destination));
  EXPECT_EQ(slot_bytes(h), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 0, 0}));

  // A second call replaces the copies; a null profile keeps nothing; the
  // copies convert a painted band like the originals would.
  ASSERT_EQ(IMG_apply_profile(h, nullptr, a.data, 1), 0);
  EXPECT_EQ(s->icc_deferred, 1);
  EXPECT_EQ(s->icc_source, nullptr);
  ASSERT_NE(s->icc_destination, nullptr);
  const int band = make_slot(px, 2, 24);
  const int now = make_slot(px, 2, 24);
  EXPECT_EQ(icc_apply_to_slot(band, s->icc_source, s->icc_destination), 1);
  EXPECT_EQ(IMG_apply_profile(now, nullptr, a.data, 0), 1);
  EXPECT_EQ(slot_bytes(band), slot_bytes(now));
  IMG_delete_bitmap(band);
  IMG_delete_bitmap(now);
  IMG_delete_bitmap(h);  // frees the copies
}

}  // namespace
