// Reading ICC profiles: real ones from the system's profile packages and
// the lut fixtures, the header, and profiles cut or crafted to mislead.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "icc_fixture.h"
#include "imaging/color/icc_model.h"

using namespace icctest;

namespace {

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

void add32(std::vector<uint8_t> &b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

void add16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// A profile of the given tags (signature and bytes), each 4-byte aligned.
std::vector<uint8_t> build(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &tags,
                           uint32_t version = 0x02100000, uint32_t space = ICC_SPACE_RGB) {
  std::vector<uint8_t> b(128, 0);
  put32(b, 8, version);
  put32(b, 12, icc_sig('m', 'n', 't', 'r'));
  put32(b, 16, space);
  put32(b, 20, ICC_PCS_XYZ);
  put32(b, 36, icc_sig('a', 'c', 's', 'p'));
  put32(b, 68, 0xF6D6);  // D50 as s15Fixed16
  put32(b, 72, 0x10000);
  put32(b, 76, 0xD32D);
  add32(b, uint32_t(tags.size()));
  size_t at = b.size() + 12 * tags.size();
  std::vector<uint8_t> data;
  for (const auto &t : tags) {
    add32(b, t.first);
    add32(b, uint32_t(at + data.size()));
    add32(b, uint32_t(t.second.size()));
    data.insert(data.end(), t.second.begin(), t.second.end());
    data.resize((data.size() + 3) & ~size_t(3));
  }
  b.insert(b.end(), data.begin(), data.end());
  put32(b, 0, uint32_t(b.size()));
  return b;
}

std::vector<uint8_t> tag_head(uint32_t type) {
  std::vector<uint8_t> t;
  add32(t, type);
  add32(t, 0);
  return t;
}

std::vector<uint8_t> gamma_curve(uint16_t g) {
  std::vector<uint8_t> t = tag_head(ICC_TYPE_CURVE);
  add32(t, 1);
  add16(t, g);
  return t;
}

int parse(const std::vector<uint8_t> &bytes, IccProfileModel *m) {
  return icc_parse_profile(bytes.data(), bytes.size(), m);
}

struct RealCase {
  std::string path;
  uint32_t space, pcs;
  int major;
  int slot;       // a tag the profile must hold
  uint32_t type;  // with this type
};

TEST(IccParse, RealProfilesParse) {
  const RealCase cases[] = {
      {kFree + "sRGB.icc", ICC_SPACE_RGB, ICC_PCS_XYZ, 2, ICC_RTRC, ICC_TYPE_CURVE},
      {kFree + "compatibleWithAdobeRGB1998.icc", ICC_SPACE_RGB, ICC_PCS_XYZ, 2, ICC_BKPT, ICC_TYPE_XYZ},
      {kFree + "Gray.icc", ICC_SPACE_GRAY, ICC_PCS_XYZ, 2, ICC_KTRC, ICC_TYPE_CURVE},
      {kFree + "ITULab.icc", icc_sig('L', 'a', 'b', ' '), ICC_PCS_LAB, 2, ICC_B2A0, ICC_TYPE_LUT16},
      {kFree + "LCMSLABI.ICM", icc_sig('L', 'a', 'b', ' '), ICC_PCS_LAB, 2, ICC_PRE2, ICC_TYPE_LUT16},
      {kFree + "CineonLog_M.icc", ICC_SPACE_RGB, ICC_PCS_XYZ, 2, ICC_GTRC, ICC_TYPE_CURVE},
      {kColord + "sRGB.icc", ICC_SPACE_RGB, ICC_PCS_XYZ, 4, ICC_RTRC, ICC_TYPE_PARA},
      {kColord + "ProPhotoRGB.icc", ICC_SPACE_RGB, ICC_PCS_XYZ, 4, ICC_CHAD, icc_sig('s', 'f', '3', '2')},
      {kGhost + "default_cmyk.icc", ICC_SPACE_CMYK, ICC_PCS_LAB, 2, ICC_B2A0, ICC_TYPE_LUT8},
      {fixture("rgb_lut16_lab.icc"), ICC_SPACE_RGB, ICC_PCS_LAB, 2, ICC_A2B0, ICC_TYPE_LUT16},
      {fixture("rgb_lut16_xyz.icc"), ICC_SPACE_RGB, ICC_PCS_XYZ, 2, ICC_B2A0, ICC_TYPE_LUT16},
      {fixture("rgb_lut8_lab.icc"), ICC_SPACE_RGB, ICC_PCS_LAB, 2, ICC_A2B0, ICC_TYPE_LUT8},
      {fixture("rgb_lutab_v4.icc"), ICC_SPACE_RGB, ICC_PCS_LAB, 4, ICC_A2B0, ICC_TYPE_LUT_AB},
      {fixture("cmyk_lut16_lab.icc"), ICC_SPACE_CMYK, ICC_PCS_LAB, 2, ICC_A2B0, ICC_TYPE_LUT16},
      {fixture("cmyk_lutab_v4.icc"), ICC_SPACE_CMYK, ICC_PCS_LAB, 4, ICC_B2A0, ICC_TYPE_LUT_BA},
      {fixture("matrix_para_v4.icc"), ICC_SPACE_RGB, ICC_PCS_XYZ, 4, ICC_BTRC, ICC_TYPE_PARA},
      {fixture("matrix_gamma_v2.icc"), ICC_SPACE_RGB, ICC_PCS_XYZ, 2, ICC_GTRC, ICC_TYPE_CURVE},
      {fixture("gray_v2.icc"), ICC_SPACE_GRAY, ICC_PCS_XYZ, 2, ICC_KTRC, ICC_TYPE_CURVE},
  };
  int parsed = 0;
  for (const RealCase &c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<uint8_t> bytes = read_file(c.path);
    if (bytes.empty()) continue;  // that package is not installed
    IccProfileModel m;
    ASSERT_EQ(parse(bytes, &m), 0);
    EXPECT_EQ(m.header.size, bytes.size());
    EXPECT_EQ(m.header.color_space, c.space);
    EXPECT_EQ(m.header.pcs, c.pcs);
    EXPECT_EQ(int(m.header.version >> 24), c.major);
    EXPECT_EQ(m.header.signature, icc_sig('a', 'c', 's', 'p'));
    EXPECT_NEAR(m.header.illuminant[0], 0.9642, 1e-3);
    ASSERT_NE(m.tags[c.slot], nullptr);
    EXPECT_EQ(m.tags[c.slot]->type, c.type);
    EXPECT_NE(m.tags[ICC_WTPT], nullptr);
    ++parsed;
  }
  if (!parsed) GTEST_SKIP() << "no profiles installed";
  // The named-colour profiles' B2A0 has M-curves that run into its matrix:
  // refused, as the colour library's calculator refuses them. Their named
  // colours read on their own.
  for (const char *name : {"Crayons.icc", "x11-colors.icc"}) {
    const std::vector<uint8_t> bytes = read_file(kColord + name);
    if (bytes.empty()) continue;
    IccProfileModel m;
    EXPECT_EQ(parse(bytes, &m), IMG_ERR_BAD_DATA) << name;
    const uint32_t count = uint32_t(bytes[128]) << 24 | bytes[129] << 16 | bytes[130] << 8 | bytes[131];
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t *e = &bytes[132 + 12 * i];
      const uint32_t off = uint32_t(e[4]) << 24 | e[5] << 16 | e[6] << 8 | e[7];
      const uint32_t size = uint32_t(e[8]) << 24 | e[9] << 16 | e[10] << 8 | e[11];
      if (std::memcmp(e, "ncl2", 4) != 0) continue;
      ASSERT_TRUE(icc_read_tag(&m, ICC_NCL2, &bytes[off], size));
      const auto *named = static_cast<const IccNamedColors *>(m.tags[ICC_NCL2]);
      ASSERT_NE(named, nullptr);
      EXPECT_GT(named->count, 10u);
      EXPECT_EQ(named->colors.size(), named->count);
      EXPECT_NE(named->colors[0].root[0], 0);
    }
  }
}

TEST(IccParse, RecordsHoldTheTagData) {
  IccProfileModel m;
  const std::vector<uint8_t> cmyk = read_file(fixture("cmyk_lut16_lab.icc"));
  ASSERT_EQ(parse(cmyk, &m), 0);
  const IccLut *a2b = icc_lut_tag(&m, ICC_A2B0);
  ASSERT_NE(a2b, nullptr);
  EXPECT_EQ(a2b->inputs, 4);
  EXPECT_EQ(a2b->outputs, 3);
  EXPECT_EQ(a2b->grid[0], 5);
  EXPECT_EQ(a2b->clut.size(), size_t(5 * 5 * 5 * 5 * 3));
  EXPECT_EQ(a2b->input_tables.size(), size_t(4) * a2b->input_entries);
  EXPECT_EQ(a2b->matrix[0], 1.0);
  const IccLut *b2a = icc_lut_tag(&m, ICC_B2A0);
  ASSERT_NE(b2a, nullptr);
  EXPECT_EQ(b2a->clut.size(), size_t(9 * 9 * 9 * 4));

  IccProfileModel v4;
  ASSERT_EQ(parse(read_file(fixture("cmyk_lutab_v4.icc")), &v4), 0);
  const IccLut *ab = icc_lut_tag(&v4, ICC_A2B0);
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->b_curves.size(), 3u);
  EXPECT_EQ(ab->a_curves.size(), 4u);
  EXPECT_EQ(ab->precision, 2);
  EXPECT_EQ(ab->clut.size(), size_t(5 * 5 * 5 * 5 * 3));
  ASSERT_NE(v4.tags[ICC_DESC], nullptr);
  EXPECT_EQ(v4.tags[ICC_DESC]->type, icc_sig('m', 'l', 'u', 'c'));
  EXPECT_EQ(static_cast<const IccMluc *>(v4.tags[ICC_DESC])->record_count, 1u);

  IccProfileModel s;
  const std::vector<uint8_t> srgb = read_file(kFree + "sRGB.icc");
  if (srgb.empty()) return;
  ASSERT_EQ(parse(srgb, &s), 0);
  const IccCurve *r = icc_curve_tag(&s, ICC_RTRC);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, r->entries.size());
  EXPECT_GT(r->count, 2u);
  EXPECT_EQ(r->entries.back(), 65535);
  const IccXYZ *w = icc_xyz_tag(&s, ICC_WTPT);
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->xyz[1], 1.0, 1e-3);
  const auto *chrm = static_cast<const IccChromaticity *>(s.tags[ICC_CHRM]);
  ASSERT_NE(chrm, nullptr);
  ASSERT_EQ(chrm->channels, 3);
  EXPECT_NEAR(chrm->xy[0], 0.64, 1e-3);  // red x
}

// One tag of every type the reader knows, with known values.
TEST(IccParse, EveryTagTypeReads) {
  IccProfileModel m;
  ASSERT_EQ(parse(read_file(fixture("tag_sampler.icc")), &m), 0);
  auto tag = [&](int slot, uint32_t type) -> const IccTagRecord * {
    const IccTagRecord *t = m.tags[slot];
    EXPECT_NE(t, nullptr) << icc_slot_signature(slot);
    if (t) EXPECT_EQ(t->type, type) << icc_slot_signature(slot);
    return t && t->type == type ? t : nullptr;
  };
  if (auto *t = static_cast<const IccDateTime *>(tag(ICC_CALT, icc_sig('d', 't', 'i', 'm')))) {
    EXPECT_EQ(t->values[0], 2026);
    EXPECT_EQ(t->values[5], 5);
  }
  if (auto *t = static_cast<const IccFloatArray *>(tag(ICC_CHAD, icc_sig('s', 'f', '3', '2'))))
    EXPECT_EQ(t->values, std::vector<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  if (auto *t = static_cast<const IccColorantOrder *>(tag(ICC_CLRO, icc_sig('c', 'l', 'r', 'o'))))
    EXPECT_EQ(t->order, std::vector<uint8_t>({2, 0, 1}));
  if (auto *t = static_cast<const IccColorantTable *>(tag(ICC_CLRT, icc_sig('c', 'l', 'r', 't')))) {
    ASSERT_EQ(t->entries.size(), 2u);
    EXPECT_STREQ(t->entries[1].name, "magenta");
    EXPECT_EQ(t->entries[1].pcs[2], 6);
  }
  if (auto *t = static_cast<const IccCrdInfo *>(tag(ICC_CRDI, icc_sig('c', 'r', 'd', 'i')))) {
    EXPECT_EQ(std::string(t->product.begin(), t->product.end()), std::string("prod", 5));
    EXPECT_EQ(t->crd_names[3], std::vector<uint8_t>({'c', '3', 0}));
  }
  if (auto *t = static_cast<const IccDeviceSettings *>(tag(ICC_DEVS, icc_sig('d', 'e', 'v', 's')))) {
    ASSERT_EQ(t->platforms.size(), 1u);
    ASSERT_EQ(t->platforms[0].combinations.size(), 1u);
    const IccDeviceSetting &d = t->platforms[0].combinations[0].settings.at(0);
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.data.size(), 8u);
  }
  if (auto *t = static_cast<const IccMeasurement *>(tag(ICC_MEAS, icc_sig('m', 'e', 'a', 's')))) {
    EXPECT_NEAR(t->backing[2], 0.3, 1e-4);
    EXPECT_FLOAT_EQ(t->flare, 0.5f);
  }
  if (auto *t = static_cast<const IccNamedColors *>(tag(ICC_NCL2, icc_sig('n', 'c', 'l', '2')))) {
    ASSERT_EQ(t->colors.size(), 2u);
    EXPECT_STREQ(t->colors[1].root, "second");
    EXPECT_EQ(t->colors[1].device, std::vector<uint16_t>({5, 6, 7, 8}));
  }
  if (auto *t = static_cast<const IccProfileSequence *>(tag(ICC_PSEQ, icc_sig('p', 's', 'e', 'q')))) {
    ASSERT_EQ(t->profiles.size(), 1u);
    EXPECT_EQ(t->profiles[0].attributes, 7u);
    EXPECT_EQ(t->profiles[0].technology, icc_sig('C', 'R', 'T', ' '));
  }
  if (auto *t = static_cast<const IccData *>(tag(ICC_PSD0, icc_sig('d', 'a', 't', 'a'))))
    EXPECT_EQ(std::string(t->bytes.begin(), t->bytes.end()), "hello");
  if (auto *t = static_cast<const IccResponseCurves *>(tag(ICC_RESP, icc_sig('r', 'c', 's', '2')))) {
    ASSERT_EQ(t->measures.size(), 1u);
    EXPECT_EQ(t->measures[0].device, std::vector<uint16_t>({0, 65535}));
    EXPECT_EQ(t->measures[0].measured, std::vector<float>({0.25f, 0.75f}));
  }
  if (auto *t = static_cast<const IccScreening *>(tag(ICC_SCRN, icc_sig('s', 'c', 'r', 'n'))))
    EXPECT_EQ(t->values, std::vector<float>({150, 45, 3}));
  if (auto *t = static_cast<const IccSignature *>(tag(ICC_TECH, icc_sig('s', 'i', 'g', ' '))))
    EXPECT_EQ(t->signature, icc_sig('C', 'R', 'T', ' '));
  if (auto *t = static_cast<const IccUcrBg *>(tag(ICC_BFD, icc_sig('b', 'f', 'd', ' ')))) {
    EXPECT_EQ(t->ucr, std::vector<uint16_t>({100, 200}));
    EXPECT_EQ(t->bg, std::vector<uint16_t>({300}));
  }
  if (auto *t = static_cast<const IccViewing *>(tag(ICC_VIEW, icc_sig('v', 'i', 'e', 'w')))) {
    EXPECT_NEAR(t->surround[1], 0.2, 1e-4);
    EXPECT_EQ(t->illuminant_type, 1u);
  }
  if (auto *t = static_cast<const IccText *>(tag(ICC_TARG, icc_sig('t', 'e', 'x', 't'))))
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t->bytes.data())), "target");
  tag(ICC_DESC, icc_sig('d', 'e', 's', 'c'));
  if (auto *t = static_cast<const IccMluc *>(tag(ICC_CPRT, icc_sig('m', 'l', 'u', 'c')))) {
    EXPECT_EQ(t->language, ('e' << 8) | 'n');
    EXPECT_EQ(t->length, 8u);
  }
  if (auto *t = static_cast<const IccLut *>(tag(ICC_GAMT, ICC_TYPE_LUT8))) {
    EXPECT_EQ(t->outputs, 1);
    EXPECT_EQ(t->clut.back(), 65535);  // 8-bit values widened
  }
  if (auto *t = static_cast<const IccCurve *>(tag(ICC_KTRC, ICC_TYPE_PARA))) {
    EXPECT_EQ(t->function, 4);
    EXPECT_NEAR(t->params[4], 0.04, 1e-4);
  }
  if (auto *t = static_cast<const IccXYZ *>(tag(ICC_LUMI, ICC_TYPE_XYZ))) EXPECT_EQ(t->xyz[1], 80);
  if (auto *t = static_cast<const IccLut *>(tag(ICC_PRE0, ICC_TYPE_LUT_AB))) {
    EXPECT_EQ(t->b_curves.size(), 3u);
    EXPECT_TRUE(t->clut.empty());
  }
  tag(ICC_CHRM, icc_sig('c', 'h', 'r', 'm'));
  tag(ICC_BKPT, ICC_TYPE_XYZ);
}

TEST(IccParse, HeaderAndEdgeValues) {
  // Header and tag count only: a model without tags.
  std::vector<uint8_t> empty = build({});
  IccProfileModel m;
  ASSERT_EQ(parse(empty, &m), 0);
  EXPECT_EQ(m.header.version >> 24, 2u);  // version 2.1
  EXPECT_EQ(m.header.device_class, icc_sig('m', 'n', 't', 'r'));
  EXPECT_FLOAT_EQ(m.header.illuminant[1], 1.0f);
  EXPECT_NEAR(m.header.illuminant[2], 0.8249, 1e-4);
  for (const IccTagRecord *t : m.tags) EXPECT_EQ(t, nullptr);

  // A one-entry gamma of 0x0233; a later tag of the same signature wins;
  // unknown signatures and types are passed over.
  std::vector<uint8_t> unknown = tag_head(icc_sig('z', 'z', 'z', 'z'));
  const std::vector<uint8_t> p = build({{icc_sig('r', 'T', 'R', 'C'), gamma_curve(0x0100)},
                                        {icc_sig('r', 'T', 'R', 'C'), gamma_curve(0x0233)},
                                        {icc_sig('w', 'x', 'y', 'z'), gamma_curve(0x0300)},
                                        {icc_sig('g', 'T', 'R', 'C'), unknown}});
  ASSERT_EQ(parse(p, &m), 0);
  const IccCurve *c = icc_curve_tag(&m, ICC_RTRC);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 1u);
  EXPECT_FLOAT_EQ(c->gamma, 2.19921875f);
  EXPECT_EQ(m.tags[ICC_GTRC], nullptr);

  EXPECT_EQ(icc_profile_size(nullptr), -1);
  std::vector<uint8_t> sized(3144, 0);
  put32(sized, 0, 3144);
  EXPECT_EQ(icc_profile_size(sized.data()), 3144);
}

// Every cut of a profile, with the size field telling the truth about the
// cut, parses only when all tags still lie inside it.
TEST(IccParse, EveryCutIsRefusedCleanly) {
  for (const std::string &path : {fixture("rgb_lutab_v4.icc"), fixture("rgb_lut8_lab.icc"), kFree + "sRGB.icc"}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> full = read_file(path);
    if (full.empty()) continue;
    uint32_t count = uint32_t(full[128]) << 24 | full[129] << 16 | full[130] << 8 | full[131];
    size_t needed = 132 + 12 * size_t(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t *e = &full[132 + 12 * i];
      const size_t off = size_t(e[4]) << 24 | e[5] << 16 | e[6] << 8 | e[7];
      const size_t size = size_t(e[8]) << 24 | e[9] << 16 | e[10] << 8 | e[11];
      needed = std::max(needed, off + size);
    }
    for (size_t cut = 0; cut < full.size(); ++cut) {
      std::vector<uint8_t> part(full.begin(), full.begin() + cut);
      if (cut >= 4) put32(part, 0, uint32_t(cut));
      IccProfileModel m;
      const int rc = icc_parse_profile(part.data(), part.size(), &m);
      ASSERT_EQ(rc, cut >= needed ? 0 : IMG_ERR_BAD_DATA) << "cut " << cut;
      // A size field that claims more than there is is refused too.
      if (cut > 132) {
        put32(part, 0, uint32_t(full.size()));
        ASSERT_EQ(icc_parse_profile(part.data(), part.size(), &m), IMG_ERR_BAD_DATA);
      }
    }
  }
}

TEST(IccParse, CraftedCountsAndOffsets) {
  IccProfileModel m;
  // A tag count far beyond the table there is.
  std::vector<uint8_t> p = build({});
  put32(p, 128, 0xFFFFFFFF);
  EXPECT_EQ(parse(p, &m), IMG_ERR_BAD_DATA);

  // An offset and size that wrap around 32 bits.
  p = build({{icc_sig('r', 'T', 'R', 'C'), gamma_curve(0x100)}});
  put32(p, 136, 0xFFFFFFF0);
  put32(p, 140, 0x20);
  EXPECT_EQ(parse(p, &m), IMG_ERR_BAD_DATA);

  // Curve and lut counts larger than their tags: refused for the tags the
  // transform reads, passed over elsewhere.
  std::vector<uint8_t> curve = tag_head(ICC_TYPE_CURVE);
  add32(curve, 0x7FFFFFFF);
  add16(curve, 0);
  EXPECT_EQ(parse(build({{icc_sig('g', 'T', 'R', 'C'), curve}}), &m), IMG_ERR_BAD_DATA);
  ASSERT_EQ(parse(build({{icc_sig('k', 'T', 'R', 'C'), curve}}), &m), 0);
  EXPECT_EQ(m.tags[ICC_KTRC], nullptr);

  std::vector<uint8_t> lut = tag_head(ICC_TYPE_LUT16);
  lut.insert(lut.end(), {15, 15, 255, 0});
  for (int i = 0; i < 9; ++i) add32(lut, i % 4 == 0 ? 0x10000 : 0);
  add16(lut, 2);
  add16(lut, 2);
  lut.resize(lut.size() + 15 * 2 * 2, 0xFF);  // input tables, then no grid
  EXPECT_EQ(parse(build({{icc_sig('A', '2', 'B', '0'), lut}}), &m), IMG_ERR_BAD_DATA);
  ASSERT_EQ(parse(build({{icc_sig('p', 'r', 'e', '0'), lut}}), &m), 0);
  EXPECT_EQ(m.tags[ICC_PRE0], nullptr);

  // lutAtoB element offsets past the tag.
  std::vector<uint8_t> ab = tag_head(ICC_TYPE_LUT_AB);
  ab.insert(ab.end(), {3, 3, 0, 0});
  for (uint32_t o : {0x1000u, 0u, 0u, 0u, 0u}) add32(ab, o);
  EXPECT_EQ(parse(build({{icc_sig('B', '2', 'A', '0'), ab}}), &m), IMG_ERR_BAD_DATA);

  // Counted records of other tags: named colours, colorants, device
  // settings and a localized text whose record lies outside the tag.
  std::vector<uint8_t> ncl2 = tag_head(icc_sig('n', 'c', 'l', '2'));
  add32(ncl2, 0);
  add32(ncl2, 0x01000000);
  add32(ncl2, 15);
  ncl2.resize(ncl2.size() + 64 + 38, 'a');
  std::vector<uint8_t> clrt = tag_head(icc_sig('c', 'l', 'r', 't'));
  add32(clrt, 0x40000000);
  std::vector<uint8_t> devs = tag_head(icc_sig('d', 'e', 'v', 's'));
  add32(devs, 1);
  add32(devs, 0);
  add32(devs, 20);
  add32(devs, 1);
  std::vector<uint8_t> mluc = tag_head(icc_sig('m', 'l', 'u', 'c'));
  add32(mluc, 1);
  add32(mluc, 12);
  add32(mluc, 0x656E5553);
  add32(mluc, 100);
  add32(mluc, 28);
  ASSERT_EQ(parse(build({{icc_sig('n', 'c', 'l', '2'), ncl2},
                         {icc_sig('c', 'l', 'r', 't'), clrt},
                         {icc_sig('d', 'e', 'v', 's'), devs},
                         {icc_sig('d', 'e', 's', 'c'), mluc}}),
                  &m),
            0);
  EXPECT_EQ(m.tags[ICC_NCL2], nullptr);
  EXPECT_EQ(m.tags[ICC_CLRT], nullptr);
  EXPECT_EQ(m.tags[ICC_DEVS], nullptr);
  EXPECT_EQ(m.tags[ICC_DESC], nullptr);

  // Short headers.
  EXPECT_EQ(icc_parse_profile(p.data(), 100, &m), IMG_ERR_BAD_DATA);
  EXPECT_EQ(icc_parse_profile(nullptr, 0, &m), IMG_ERR_BAD_DATA);
}

}  // namespace
