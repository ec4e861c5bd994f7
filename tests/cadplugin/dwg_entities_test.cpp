#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cadplugin/kit/display.h"
#include "cadplugin/kit/kit.h"
#include "cadplugin/kit/dwg_objects.h"
#include "cadplugin/kit/kit_error.h"
#include "dwg_bit_writer.h"
#include "dwg_samples.h"

namespace {

using namespace cadkit;
using namespace cadkit::dwg;
using dwgtest::ObjectWriter;

struct Decoded {
  bool drawn = false;
  EntityRecord rec;
  uint64_t data_left = 0, strings_left = 0, handles_left = 0;
};

// Decodes one hand-built body; every stream must be read to its end.
Decoded decode(int type, const ObjectWriter &w) {
  ObjectStreams s = w.streams();
  Decoded d;
  d.rec.handle = w.handle;
  d.drawn = decode_entity_body(type, s, d.rec);
  d.data_left = s.data.left();
  d.strings_left = s.at_least(Version::kR2007) ? s.strings.left() : 0;
  d.handles_left = s.handles.left();
  return d;
}

Decoded decode_whole(int type, const ObjectWriter &w) {
  Decoded d = decode(type, w);
  EXPECT_EQ(d.data_left, 0u) << "data left over";
  EXPECT_EQ(d.strings_left, 0u) << "texts left over";
  EXPECT_EQ(d.handles_left, 0u) << "handles left over";
  return d;
}

KitResult failure(int type, const ObjectWriter &w) {
  try {
    decode(type, w);
  } catch (const KitError &e) {
    return e.code();
  }
  return KitResult::kOk;
}

void expect_point(const Vec3 &p, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(p.x, x);
  EXPECT_DOUBLE_EQ(p.y, y);
  EXPECT_DOUBLE_EQ(p.z, z);
}

const Version kAll[] = {Version::kR13,  Version::kR14,  Version::kR2000, Version::kR2004,
                        Version::kR2007, Version::kR2010, Version::kR2013, Version::kR2018};

bool since(Version v, Version w) { return int(v) >= int(w); }

// ---- Lines, arcs and the other point kinds ---------------------------------------

ObjectWriter line(Version v, Vec3 a, Vec3 b) {
  ObjectWriter w(v);
  if (!since(v, Version::kR2000)) {
    w.data.BD3(a);
    w.data.BD3(b);
  } else {
    const bool flat = a.z == 0 && b.z == 0;
    w.data.B(flat);
    w.data.RD(a.x);
    w.data.DD(b.x, a.x);
    w.data.RD(a.y);
    w.data.DD(b.y, a.y);
    if (!flat) {
      w.data.RD(a.z);
      w.data.DD(b.z, a.z);
    }
  }
  w.data.BT(0);
  w.data.BE({0, 0, 1});
  return w;
}

TEST(DwgEntities, LineInEveryRelease) {
  for (Version v : kAll) {
    SCOPED_TRACE(int(v));
    for (double z : {0.0, 2.5}) {
      Decoded d = decode_whole(kLine, line(v, {1, 2, z}, {1, 7.5, z}));
      ASSERT_TRUE(d.drawn);
      EXPECT_EQ(d.rec.entity.kind, EntityKind::kLine);
      ASSERT_EQ(d.rec.entity.points.size(), 4u);
      expect_point(d.rec.entity.points[0], 1, 2, z);
      expect_point(d.rec.entity.points[1], 1, 7.5, z);
    }
  }
}

TEST(DwgEntities, ArcAnglesInDegreesAndExtrusion) {
  for (Version v : {Version::kR14, Version::kR2000, Version::kR2018}) {
    ObjectWriter w(v);
    w.data.BD3({10, 20, 0});
    w.data.BD(5);
    w.data.BT(1.5);
    w.data.BE({0, 0, -1});
    w.data.BD(kPi / 2);
    w.data.BD(kPi);
    Decoded d = decode_whole(kArc, w);
    const Entity &e = d.rec.entity;
    EXPECT_EQ(e.kind, EntityKind::kArc);
    expect_point(e.points[0], 10, 20, 0);
    EXPECT_DOUBLE_EQ(e.more->radius, 5);
    EXPECT_DOUBLE_EQ(e.more->start_angle, 90);
    EXPECT_DOUBLE_EQ(e.more->end_angle, 180);
    EXPECT_DOUBLE_EQ(e.more->extrusion.z, -1);
  }
}

TEST(DwgEntities, CircleEllipsePointFaceSolid) {
  for (Version v : {Version::kR13, Version::kR2004}) {
    SCOPED_TRACE(int(v));
    {
      ObjectWriter w(v);
      w.data.BD3({3, 4, 0});
      w.data.BD(2);
      w.data.BT(0);
      w.data.BE({0, 0, 1});
      Decoded d = decode_whole(kCircle, w);
      EXPECT_EQ(d.rec.entity.kind, EntityKind::kCircle);
      EXPECT_DOUBLE_EQ(d.rec.entity.more->radius, 2);
    }
    {
      ObjectWriter w(v);
      w.data.BD3({0, 0, 0});
      w.data.BD3({4, 0, 0});
      w.data.BD3({0, 0, 1});
      w.data.BD(0.5);
      w.data.BD(0);
      w.data.BD(kPi);
      Decoded d = decode_whole(kEllipse, w);
      const Entity &e = d.rec.entity;
      EXPECT_EQ(e.kind, EntityKind::kEllipse);
      expect_point(e.points[1], 4, 0, 0);
      EXPECT_DOUBLE_EQ(e.more->ratio, 0.5);
      EXPECT_DOUBLE_EQ(e.more->end_angle, kPi);  // parameters stay in radians
    }
    {
      ObjectWriter w(v);
      w.data.BD3({7, 8, 9});
      w.data.BT(0);
      w.data.BE({0, 0, 1});
      w.data.BD(0);
      Decoded d = decode_whole(kPoint, w);
      EXPECT_EQ(d.rec.entity.kind, EntityKind::kPoint);
      expect_point(d.rec.entity.points[0], 7, 8, 9);
    }
    {
      // A face with its fourth corner on the third and the last edge hidden.
      ObjectWriter w(v);
      const Vec3 c[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}};
      if (!since(v, Version::kR2000)) {
        for (const Vec3 &p : c) w.data.BD3(p);
        w.data.BS(8);
      } else {
        w.data.B(0);  // flags follow
        w.data.B(1);  // z is zero
        w.data.RD(0);
        w.data.RD(0);
        for (int i = 1; i < 4; ++i) w.data.DD3(c[i], c[i - 1]);
        w.data.BS(8);
      }
      Decoded d = decode_whole(kFace3d, w);
      EXPECT_EQ(d.rec.entity.kind, EntityKind::kFace3d);
      expect_point(d.rec.entity.points[2], 1, 1, 0);
      expect_point(d.rec.entity.points[3], 1, 1, 0);
      EXPECT_EQ(d.rec.entity.more->flags, 8);
    }
    {
      ObjectWriter w(v);
      w.data.BT(0);
      w.data.BD(3);  // elevation
      for (Vec2 p : {Vec2{0, 0}, Vec2{2, 0}, Vec2{0, 2}, Vec2{2, 2}}) w.data.RD2(p);
      w.data.BE({0, 0, 1});
      Decoded d = decode_whole(kSolid, w);
      EXPECT_EQ(d.rec.entity.kind, EntityKind::kSolid);
      expect_point(d.rec.entity.points[3], 2, 2, 3);
    }
  }
}

// ---- Texts ---------------------------------------------------------------------

TEST(DwgEntities, TextFullFormAndDataFlagsFormAgree) {
  // The same text: R14 writes every field, 2000 leaves out what has its
  // default (elevation, width factor, generation, vertical alignment).
  auto check = [](const Decoded &d) {
    const Entity &e = d.rec.entity;
    EXPECT_TRUE(d.drawn);
    EXPECT_EQ(e.kind, EntityKind::kText);
    EXPECT_EQ(e.more->text, "Hello");
    expect_point(e.points[0], 1, 2, 0);
    expect_point(e.points[1], 5, 2, 0);
    EXPECT_TRUE(e.more->has_alignment_point);
    EXPECT_NEAR(e.more->rotation, 30, 1e-9);
    EXPECT_DOUBLE_EQ(e.more->height, 2.5);
    EXPECT_DOUBLE_EQ(e.more->width_factor, 1);
    EXPECT_EQ(e.more->halign, 1);
    EXPECT_EQ(e.more->valign, 0);
    EXPECT_EQ(d.rec.style, 0x11u);
  };
  {
    ObjectWriter w(Version::kR14);
    w.data.BD(0);
    w.data.RD2({1, 2});
    w.data.RD2({5, 2});
    w.data.BD3({0, 0, 1});
    w.data.BD(0);
    w.data.BD(0);
    w.data.BD(kPi / 6);
    w.data.BD(2.5);
    w.data.BD(1);
    w.T("Hello");
    w.data.BS(0);
    w.data.BS(1);
    w.data.BS(0);
    w.ref(0x11);
    check(decode_whole(kText, w));
  }
  for (Version v : {Version::kR2000, Version::kR2007}) {
    ObjectWriter w(v);
    w.data.RC(0x01 | 0x04 | 0x10 | 0x20 | 0x80);
    w.data.RD2({1, 2});
    w.data.DD(5, 1);
    w.data.DD(2, 2);
    w.data.BE({0, 0, 1});
    w.data.BT(0);
    w.data.RD(kPi / 6);
    w.data.RD(2.5);
    w.T("Hello");
    w.data.BS(1);
    w.ref(0x11);
    check(decode_whole(kText, w));
  }
}

TEST(DwgEntities, TextWithoutAlignmentPoint) {
  ObjectWriter w(Version::kR2000);
  w.data.RC(0xFF);  // every optional field left out
  w.data.RD2({3, 4});
  w.data.BE({0, 0, 1});
  w.data.BT(0);
  w.data.RD(1.25);
  w.T("x");
  w.ref(0x11);
  Decoded d = decode_whole(kText, w);
  EXPECT_FALSE(d.rec.entity.more->has_alignment_point);
  expect_point(d.rec.entity.points[1], 3, 4, 0);
  EXPECT_DOUBLE_EQ(d.rec.entity.more->rotation, 0);
}

void attribute_text(ObjectWriter &w, const std::string &value) {
  if (!since(w.version, Version::kR2000)) {
    w.data.BD(0);
    w.data.RD2({1, 1});
    w.data.RD2({1, 1});
    w.data.BD3({0, 0, 1});
    for (double x : {0.0, 0.0, 0.0, 1.0, 1.0}) w.data.BD(x);
    w.T(value);
    for (int i = 0; i < 3; ++i) w.data.BS(0);
    return;
  }
  w.data.RC(0xFF);
  w.data.RD2({1, 1});
  w.data.BE({0, 0, 1});
  w.data.BT(0);
  w.data.RD(1);
  w.T(value);
}

ObjectWriter attrib(Version v, const std::string &tag, const std::string &value, int flags) {
  ObjectWriter w(v);
  attribute_text(w, value);
  if (since(v, Version::kR2010)) w.data.RC(0);
  if (since(v, Version::kR2018)) w.data.RC(1);
  w.T(tag);
  w.data.BS(0);
  w.data.RC(uint8_t(flags));
  if (since(v, Version::kR2007)) w.data.B(0);
  w.ref(0x11);
  return w;
}

TEST(DwgEntities, AttributesAndDefinitions) {
  for (Version v : {Version::kR2000, Version::kR2007, Version::kR2010, Version::kR2018}) {
    SCOPED_TRACE(int(v));
    Decoded d = decode_whole(kAttrib, attrib(v, "TAG", "value", 1));
    EXPECT_EQ(d.rec.entity.kind, EntityKind::kAttrib);
    EXPECT_EQ(d.rec.entity.more->text, "value");
    EXPECT_EQ(d.rec.entity.more->block, "TAG");
    EXPECT_EQ(d.rec.entity.more->flags, 1);
    EXPECT_TRUE(d.rec.marker);  // drawn with its insert
  }
  for (Version v : {Version::kR13, Version::kR2004, Version::kR2010}) {
    ObjectWriter w(v);
    attribute_text(w, "default");
    if (since(v, Version::kR2010)) w.data.RC(0);
    w.T("TAG");
    w.data.BS(0);
    w.data.RC(0);
    if (since(v, Version::kR2007)) w.data.B(0);
    if (since(v, Version::kR2010)) w.data.RC(0);
    w.T("Prompt");
    w.ref(0x11);
    Decoded d = decode_whole(kAttdef, w);
    EXPECT_TRUE(d.rec.marker);
  }
}

TEST(DwgEntities, MTextOfTheStringStream) {
  for (Version v : {Version::kR2000, Version::kR2004, Version::kR2007, Version::kR2018}) {
    SCOPED_TRACE(int(v));
    ObjectWriter w(v);
    w.data.BD3({1, 2, 0});
    w.data.BD3({0, 0, 1});
    w.data.BD3({0, 1, 0});  // x axis: the text turned a quarter
    w.data.BD(40);
    if (since(v, Version::kR2007)) w.data.BD(10);
    w.data.BD(2.5);
    w.data.BS(5);
    w.data.BS(1);
    w.data.BD(3);
    w.data.BD(20);
    w.T("one\\Ptwo");
    w.data.BS(1);
    w.data.BD(1);
    w.data.B(0);
    if (since(v, Version::kR2004)) {
      w.data.BL(1);  // background fill
      w.data.BD(1.5);
      w.data.BS(1);
      w.data.BL(0xC3000001);
      w.data.RC(0);
      w.data.BL(0);
    }
    w.ref(0x22);  // style
    if (since(v, Version::kR2018)) {
      w.data.B(1);  // not annotative: the box again
      w.data.BS(0);
      w.data.B(1);
      w.ref(0x99);  // registered application
      w.data.BL(5);
      w.data.BD3({0, 1, 0});
      w.data.BD3({1, 2, 0});
      w.data.BD(40);
      w.data.BD(10);
      w.data.BD(20);
      w.data.BD(3);
      w.data.BS(2);  // dynamic columns with their heights
      w.data.BL(2);
      w.data.BD(20);
      w.data.BD(1);
      w.data.B(0);
      w.data.B(0);
      w.data.BD(4);
      w.data.BD(5);
    }
    Decoded d = decode_whole(kMText, w);
    const Entity &e = d.rec.entity;
    EXPECT_EQ(e.kind, EntityKind::kMText);
    EXPECT_EQ(e.more->text, "one\\Ptwo");
    EXPECT_TRUE(e.more->has_direction);
    expect_point(e.points[1], 0, 1, 0);
    EXPECT_DOUBLE_EQ(e.more->reference_width, 40);
    EXPECT_DOUBLE_EQ(e.more->height, 2.5);
    EXPECT_EQ(e.more->attachment, 5);
    EXPECT_EQ(d.rec.style, 0x22u);
  }
}

// ---- Inserts ---------------------------------------------------------------------

TEST(DwgEntities, InsertScalesAndAttributes) {
  struct Case {
    Version v;
    unsigned scale_code;
    double x, y;
  } cases[] = {{Version::kR14, 9, 2, 3},        {Version::kR2000, 3, 1, 1},
               {Version::kR2000, 1, 1, 4},      {Version::kR2004, 2, 2.5, 2.5},
               {Version::kR2018, 0, 2, -2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.v));
    ObjectWriter w(c.v);
    w.data.BD3({5, 6, 0});
    if (c.scale_code == 9) {
      w.data.BD(c.x);
      w.data.BD(c.y);
      w.data.BD(1);
    } else {
      w.data.BB(c.scale_code);
      if (c.scale_code == 1) {
        w.data.DD(c.y, 1);
        w.data.DD(1, 1);
      } else if (c.scale_code == 2) {
        w.data.RD(c.x);
      } else if (c.scale_code == 0) {
        w.data.RD(c.x);
        w.data.DD(c.y, c.x);
        w.data.DD(c.x, c.x);
      }
    }
    w.data.BD(kPi);
    w.data.BD3({0, 0, 1});
    w.data.B(1);  // attributes follow
    if (since(c.v, Version::kR2004)) w.data.BL(2);
    w.ref(0x30);  // block header
    w.ref(0x31, 3);
    w.ref(0x32, 3);
    w.ref(0x33, 3);  // seqend
    Decoded d = decode_whole(kInsert, w);
    const Entity &e = d.rec.entity;
    EXPECT_EQ(e.kind, EntityKind::kInsert);
    EXPECT_DOUBLE_EQ(e.more->xscale, c.x);
    EXPECT_DOUBLE_EQ(e.more->yscale, c.y);
    EXPECT_DOUBLE_EQ(e.more->rotation, 180);
    EXPECT_EQ(d.rec.block, 0x30u);
    EXPECT_TRUE(d.rec.has_owned);
    if (since(c.v, Version::kR2004)) {
      EXPECT_EQ(d.rec.owned, (std::vector<uint64_t>{0x31, 0x32}));
    } else {
      EXPECT_EQ(d.rec.first_owned, 0x31u);
      EXPECT_EQ(d.rec.last_owned, 0x32u);
    }
    EXPECT_EQ(d.rec.seqend, 0x33u);

    Decoded a1 = decode_whole(kAttrib, attrib(c.v, "A", "first", 0));
    Decoded a2 = decode_whole(kAttrib, attrib(c.v, "B", "second", 1));
    EntityRecord parent = d.rec;
    attach_owned(parent, {&a1.rec, &a2.rec});
    ASSERT_EQ(parent.entity.more->attribs.size(), 2u);
    EXPECT_EQ(parent.entity.more->attribs[0].more->text, "first");
    EXPECT_EQ(parent.entity.more->attribs[1].more->block, "B");
  }
}

TEST(DwgEntities, MInsertArray) {
  ObjectWriter w(Version::kR2004);
  w.data.BD3({0, 0, 0});
  w.data.BB(3);
  w.data.BD(0);
  w.data.BD3({0, 0, 1});
  w.data.B(0);
  w.data.BS(3);
  w.data.BS(2);
  w.data.BD(10);
  w.data.BD(5);
  w.ref(0x30);
  Decoded d = decode_whole(kMinsert, w);
  EXPECT_EQ(d.rec.entity.more->columns, 3);
  EXPECT_EQ(d.rec.entity.more->rows, 2);
  EXPECT_DOUBLE_EQ(d.rec.entity.more->column_spacing, 10);
  EXPECT_DOUBLE_EQ(d.rec.entity.more->row_spacing, 5);
  EXPECT_FALSE(d.rec.has_owned);
}

// ---- Polylines -------------------------------------------------------------------

ObjectWriter vertex_2d(Version v, Vec3 p, double bulge, int flags) {
  ObjectWriter w(v);
  w.data.RC(uint8_t(flags));
  w.data.BD3(p);
  w.data.BD(-0.5);  // one width for both ends
  w.data.BD(bulge);
  if (since(v, Version::kR2010)) w.data.BL(7);
  w.data.BD(0);
  return w;
}

TEST(DwgEntities, PolylineWithItsVertices) {
  for (Version v : {Version::kR2000, Version::kR2004, Version::kR2010}) {
    SCOPED_TRACE(int(v));
    ObjectWriter w(v);
    w.data.BS(1 | 64);  // closed; a stray polyface bit
    w.data.BS(0);
    w.data.BD(0);
    w.data.BD(0);
    w.data.BT(0);
    w.data.BD(4);
    w.data.BE({0, 0, 1});
    if (since(v, Version::kR2004)) {
      w.data.BL(3);
      for (uint64_t h : {0x51, 0x52, 0x53}) w.ref(h, 4);
    } else {
      w.ref(0x51, 4);
      w.ref(0x53, 4);
    }
    w.ref(0x54, 3);
    Decoded d = decode_whole(kPolyline2d, w);
    EXPECT_EQ(d.rec.entity.kind, EntityKind::kPolyline);
    EXPECT_EQ(d.rec.entity.more->flags, 1);
    EXPECT_DOUBLE_EQ(d.rec.entity.more->elevation, 4);
    EXPECT_EQ(d.rec.seqend, 0x54u);
    if (since(v, Version::kR2004)) EXPECT_EQ(d.rec.owned.size(), 3u);
    else EXPECT_EQ(d.rec.last_owned, 0x53u);

    Decoded v1 = decode_whole(kVertex2d, vertex_2d(v, {0, 0, 4}, 0, 0));
    Decoded v2 = decode_whole(kVertex2d, vertex_2d(v, {2, 0, 4}, 1, 0));
    Decoded v3 = decode_whole(kVertex2d, vertex_2d(v, {2, 2, 4}, 0, 0));
    EXPECT_TRUE(v1.rec.marker);
    EntityRecord parent = d.rec;
    attach_owned(parent, {&v1.rec, &v2.rec, &v3.rec});
    ASSERT_EQ(parent.entity.points.size(), 3u);
    expect_point(parent.entity.points[1], 2, 0, 4);
    EXPECT_EQ(parent.entity.more->bulges, (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(parent.entity.more->vertex_flags.size(), 3u);
  }
}

TEST(DwgEntities, PolyfaceMeshAndMesh) {
  ObjectWriter w(Version::kR2004);
  w.data.BS(3);
  w.data.BS(1);
  w.data.BL(4);
  for (uint64_t h : {0x61, 0x62, 0x63, 0x64}) w.ref(h, 4);
  w.ref(0x65, 3);
  Decoded pf = decode_whole(kPolylinePface, w);
  EXPECT_EQ(pf.rec.entity.more->flags, 64);
  std::vector<Decoded> kids;
  for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}) {
    ObjectWriter vw(Version::kR2004);
    vw.data.RC(128 | 64);
    vw.data.BD3(p);
    kids.push_back(decode_whole(kVertexPface, vw));
  }
  ObjectWriter fw(Version::kR2004);
  fw.data.BS(1);
  fw.data.BS(2);
  fw.data.BS(uint16_t(-3));  // hidden edge
  fw.data.BS(0);
  kids.push_back(decode_whole(kVertexPfaceFace, fw));
  std::vector<const EntityRecord *> refs;
  for (const Decoded &k : kids) refs.push_back(&k.rec);
  attach_owned(pf.rec, refs);
  EXPECT_EQ(pf.rec.entity.points.size(), 3u);
  ASSERT_EQ(pf.rec.entity.more->faces.size(), 1u);
  EXPECT_EQ(pf.rec.entity.more->faces[0], (std::vector<int>{1, 2, -3}));
  EXPECT_EQ(pf.rec.entity.more->mesh_m, 3);

  ObjectWriter mw(Version::kR2000);
  mw.data.BS(1);
  mw.data.BS(0);
  mw.data.BS(2);
  mw.data.BS(3);
  mw.data.BS(0);
  mw.data.BS(0);
  mw.ref(0x71, 4);
  mw.ref(0x76, 4);
  mw.ref(0x77, 3);
  Decoded mesh = decode_whole(kPolylineMesh, mw);
  EXPECT_EQ(mesh.rec.entity.more->flags, 16 | 1);
  EXPECT_EQ(mesh.rec.entity.more->mesh_m, 2);
  EXPECT_EQ(mesh.rec.entity.more->mesh_n, 3);

  ObjectWriter tw(Version::kR14);
  tw.data.RC(0);
  tw.data.RC(1);
  tw.ref(0x81, 4);
  tw.ref(0x82, 4);
  tw.ref(0x83, 3);
  Decoded p3 = decode_whole(kPolyline3d, tw);
  EXPECT_EQ(p3.rec.entity.more->flags, 8 | 1);
}

ObjectWriter lwpolyline(Version v, const std::vector<Vec2> &pts, const std::vector<double> &bulges,
                        bool ids, bool widths) {
  ObjectWriter w(v);
  uint16_t flag = 512 | 8 | (bulges.empty() ? 0 : 16) | (widths ? 32 : 0) | (ids ? 1024 : 0);
  w.data.BS(flag);
  w.data.BD(1.5);  // elevation
  w.data.BL(uint32_t(pts.size()));
  if (!bulges.empty()) w.data.BL(uint32_t(bulges.size()));
  if (ids && since(v, Version::kR2010)) w.data.BL(uint32_t(pts.size()));
  if (widths) w.data.BL(uint32_t(pts.size()));
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i == 0 || !since(v, Version::kR2000)) w.data.RD2(pts[i]);
    else w.data.DD2(pts[i], pts[i - 1]);
  }
  for (double b : bulges) w.data.BD(b);
  if (ids && since(v, Version::kR2010))
    for (size_t i = 0; i < pts.size(); ++i) w.data.BL(uint32_t(i + 1));
  if (widths)
    for (size_t i = 0; i < pts.size(); ++i) {
      w.data.BD(0.25);
      w.data.BD(0.5);
    }
  return w;
}

TEST(DwgEntities, LwPolylineForms) {
  const std::vector<Vec2> pts = {{0, 0}, {4, 0}, {4, 3}};
  for (Version v : {Version::kR14, Version::kR2000, Version::kR2010, Version::kR2018}) {
    SCOPED_TRACE(int(v));
    for (bool extras : {false, true}) {
      Decoded d = decode_whole(kLwPolyline, lwpolyline(v, pts, {0, 1}, extras, extras));
      const Entity &e = d.rec.entity;
      EXPECT_EQ(e.kind, EntityKind::kLwPolyline);
      EXPECT_EQ(e.more->flags, 1);
      EXPECT_DOUBLE_EQ(e.more->elevation, 1.5);
      ASSERT_EQ(e.points.size(), 3u);
      expect_point(e.points[2], 4, 3, 0);
      EXPECT_EQ(e.more->bulges, (std::vector<double>{0, 1, 0}));
    }
  }
}

// ---- Splines ---------------------------------------------------------------------

TEST(DwgEntities, SplineByControlPointsWithWeights) {
  for (Version v : {Version::kR2000, Version::kR2013}) {
    SCOPED_TRACE(int(v));
    ObjectWriter w(v);
    w.data.BL(1);
    if (since(v, Version::kR2013)) {
      w.data.BL(0);
      w.data.BL(0);
    }
    w.data.BL(2);
    w.data.B(1);  // rational
    w.data.B(0);
    w.data.B(0);
    w.data.BD(1e-10);
    w.data.BD(1e-10);
    w.data.BL(6);
    w.data.BL(3);
    w.data.B(1);
    for (double k : {0, 0, 0, 1, 1, 1}) w.data.BD(k);
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 1, 0}, Vec3{2, 0, 0}}) {
      w.data.BD3(p);
      w.data.BD(0.5);
    }
    Decoded d = decode_whole(kSpline, w);
    const Entity &e = d.rec.entity;
    EXPECT_EQ(e.kind, EntityKind::kSpline);
    EXPECT_EQ(e.more->degree, 2);
    EXPECT_EQ(e.more->knots.size(), 6u);
    ASSERT_EQ(e.points.size(), 3u);
    EXPECT_EQ(e.more->weights, (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(e.more->flags & 4, 4);
    EXPECT_TRUE(e.more->fit_points.empty());
  }
}

TEST(DwgEntities, SplineByFitPoints) {
  // 2013 and later: the method flag makes it a fit-point spline whatever
  // the scenario says.
  for (Version v : {Version::kR2004, Version::kR2018}) {
    SCOPED_TRACE(int(v));
    ObjectWriter w(v);
    w.data.BL(since(v, Version::kR2013) ? 1 : 2);
    if (since(v, Version::kR2013)) {
      w.data.BL(1);
      w.data.BL(0);
    }
    w.data.BL(3);
    w.data.BD(0);
    w.data.BD3({1, 0, 0});
    w.data.BD3({1, 0, 0});
    w.data.BL(4);
    for (int i = 0; i < 4; ++i) w.data.BD3({double(i), double(i % 2), 0});
    Decoded d = decode_whole(kSpline, w);
    EXPECT_TRUE(d.rec.entity.points.empty());
    ASSERT_EQ(d.rec.entity.more->fit_points.size(), 4u);
    expect_point(d.rec.entity.more->fit_points[3], 3, 1, 0);
  }
}

// ---- Hatches ---------------------------------------------------------------------

void gradient(ObjectWriter &w) {
  w.data.BL(0);
  w.data.BL(0);
  w.data.BD(0);
  w.data.BD(0);
  w.data.BL(0);
  w.data.BD(0);
  w.data.BL(2);
  for (int i = 0; i < 2; ++i) {
    w.data.BD(i);
    w.data.BS(0);
    w.data.BL(0xC2FF0000);
    w.data.RC(0);
  }
  w.T("");
}

// An edge path of `edges` edges opening with a half disc: the diameter,
// then the arc back over the top.
void half_disc(ObjectWriter &w, uint32_t edges) {
  w.data.BL(1);
  w.data.BL(edges);
  w.data.RC(1);
  w.data.RD2({-1, 0});
  w.data.RD2({1, 0});
  w.data.RC(2);
  w.data.RD2({0, 0});
  w.data.BD(1);
  w.data.BD(0);
  w.data.BD(kPi);
  w.data.B(1);
}

TEST(DwgEntities, HatchWithEdgePathAndPattern) {
  for (Version v : {Version::kR2000, Version::kR2007, Version::kR2010}) {
    SCOPED_TRACE(int(v));
    ObjectWriter w(v);
    if (since(v, Version::kR2004)) gradient(w);
    w.data.BD(0);
    w.data.BD3({0, 0, 1});
    w.T("ANSI31");
    w.data.B(0);  // pattern
    w.data.B(1);
    w.data.BL(1);
    half_disc(w, 3);
    // A degree-1 spline edge closing nothing (already closed): two points.
    w.data.RC(4);
    w.data.BL(1);
    w.data.B(0);
    w.data.B(0);
    w.data.BL(4);
    w.data.BL(2);
    for (double k : {0, 0, 1, 1}) w.data.BD(k);
    w.data.RD2({-1, 0});
    w.data.RD2({-1, 0});
    if (since(v, Version::kR2010)) w.data.BL(0);
    w.data.BL(1);  // one boundary object
    w.data.BS(0);
    w.data.BS(1);
    w.data.BD(kPi / 4);
    w.data.BD(1);
    w.data.B(0);
    w.data.BS(1);
    w.data.BD(kPi / 4);
    w.data.BD2({0, 0});
    w.data.BD2({-0.1, 0.1});
    w.data.BS(2);
    w.data.BD(0.5);
    w.data.BD(-0.25);
    w.data.BL(1);
    w.data.RD2({0, 0.5});
    w.ref(0x90);
    Decoded d = decode_whole(kHatch, w);
    const Entity &e = d.rec.entity;
    EXPECT_EQ(e.kind, EntityKind::kHatch);
    EXPECT_EQ(e.more->pattern_name, "ANSI31");
    EXPECT_FALSE(e.more->solid_fill);
    ASSERT_EQ(e.more->loops.size(), 1u);
    const std::vector<Vec2> &ring = e.more->loops[0].points;
    ASSERT_GT(ring.size(), 10u);
    double top = 0;
    for (const Vec2 &p : ring) top = std::max(top, p.y);
    EXPECT_NEAR(top, 1, 1e-9);
    ASSERT_EQ(e.more->pattern.size(), 1u);
    EXPECT_NEAR(e.more->pattern[0].angle, 45, 1e-9);
    EXPECT_DOUBLE_EQ(e.more->pattern[0].offset.y, 0.1);
    EXPECT_EQ(e.more->pattern[0].dashes, (std::vector<double>{0.5, -0.25}));
  }
}

TEST(DwgEntities, SolidHatchWithPolylinePath) {
  ObjectWriter w(Version::kR2018);
  gradient(w);
  w.data.BD(2);
  w.data.BD3({0, 0, 1});
  w.T("SOLID");
  w.data.B(1);
  w.data.B(0);
  w.data.BL(2);
  for (int loop = 0; loop < 2; ++loop) {
    w.data.BL(2 | (loop == 1 ? 4 : 0));  // polyline; the second derived
    w.data.B(1);
    w.data.B(1);
    w.data.BL(4);
    const double s = loop == 0 ? 4 : 1;
    for (Vec2 p : {Vec2{0, 0}, Vec2{s, 0}, Vec2{s, s}, Vec2{0, s}}) {
      w.data.RD2(p);
      w.data.BD(0);
    }
    w.data.BL(0);
  }
  w.data.BS(0);
  w.data.BS(1);
  w.data.BD(0.1);  // pixel size, for the derived loop
  w.data.BL(0);
  Decoded d = decode_whole(kHatch, w);
  EXPECT_TRUE(d.rec.entity.more->solid_fill);
  EXPECT_EQ(d.rec.entity.more->loops.size(), 2u);
  EXPECT_DOUBLE_EQ(d.rec.entity.more->elevation, 2);
}

// A pattern line far out of its boundary, with a dash that dwarfs the other:
// counting lines and stepping dashes there stands still, and drawing must
// end all the same.
TEST(DwgEntities, HatchPatternFarOutDrawsAndEnds) {
  ObjectWriter w(Version::kR2000);
  w.data.BD(0);
  w.data.BD3({0, 0, 1});
  w.T("FAR");
  w.data.B(0);
  w.data.B(0);
  w.data.BL(1);
  half_disc(w, 2);
  w.data.BL(0);
  w.data.BS(0);
  w.data.BS(1);
  w.data.BD(0);
  w.data.BD(1);
  w.data.B(0);
  w.data.BS(1);
  w.data.BD(-8.0742576001207637e+198);
  w.data.BD2({0, 8.883582613278386e+226});
  w.data.BD2({0, 0.1});
  w.data.BS(2);
  w.data.BD(-4.2685595776444242e+81);
  w.data.BD(0.00014495849609375173);
  w.data.BL(0);
  Decoded d = decode_whole(kHatch, w);
  ASSERT_EQ(d.rec.entity.more->pattern.size(), 1u);
  Database db;
  BlockRecord &model = db.blocks["*MODEL_SPACE"];
  model.name = "*Model_Space";
  model.entities.push_back(d.rec.entity);
  Layout layout;
  layout.name = "Model";
  layout.model = true;
  layout.block_name = "*MODEL_SPACE";
  db.layouts.push_back(layout);
  const LayoutPicture pic = draw_layout(db, db.layouts[0], light_background_palette(), 1.0);
  EXPECT_LE(pic.list.prims.size(), 20001u);
}

// ---- Dimensions, leaders and viewports ----------------------------------------------

ObjectWriter dimension(Version v, int type) {
  ObjectWriter w(v);
  if (since(v, Version::kR2010)) w.data.RC(0);
  w.data.BD3({0, 0, 1});
  w.data.RD2({5, 2});
  w.data.BD(0);
  w.data.RC(1);
  w.T("<>");
  w.data.BD(0);
  w.data.BD(0);
  w.data.BD3({1, 1, 1});
  w.data.BD(0);
  if (since(v, Version::kR2000)) {
    w.data.BS(5);
    w.data.BS(1);
    w.data.BD(1);
    w.data.BD(10);
  }
  if (since(v, Version::kR2007)) {
    w.data.B(0);
    w.data.B(0);
    w.data.B(0);
  }
  w.data.RD2({0, 0});
  switch (type) {
    case kDimLinear:
      w.data.BD3({0, 0, 0});
      w.data.BD3({10, 0, 0});
      w.data.BD3({10, 2, 0});
      w.data.BD(0);
      w.data.BD(kPi / 2);
      break;
    case kDimAligned:
      for (int i = 0; i < 3; ++i) w.data.BD3({double(i), 0, 0});
      w.data.BD(0);
      break;
    case kDimOrdinate:
      for (int i = 0; i < 3; ++i) w.data.BD3({double(i), 0, 0});
      w.data.RC(1);
      break;
    case kDimAng3Pt:
      for (int i = 0; i < 4; ++i) w.data.BD3({double(i), 0, 0});
      break;
    case kDimAng2Ln:
      w.data.RD2({1, 1});
      for (int i = 0; i < 4; ++i) w.data.BD3({double(i), 0, 0});
      break;
    default:
      w.data.BD3({0, 0, 0});
      w.data.BD3({3, 0, 0});
      w.data.BD(1);
      break;
  }
  w.ref(0x12);  // dimension style
  w.ref(0x34);  // its block
  return w;
}

TEST(DwgEntities, DimensionsOfEveryKind) {
  for (Version v : {Version::kR14, Version::kR2000, Version::kR2007, Version::kR2010}) {
    for (int type : {kDimOrdinate, kDimLinear, kDimAligned, kDimAng3Pt, kDimAng2Ln, kDimRadius,
                     kDimDiameter}) {
      SCOPED_TRACE(std::to_string(int(v)) + " type " + std::to_string(type));
      Decoded d = decode_whole(type, dimension(v, type));
      EXPECT_TRUE(d.drawn);
      EXPECT_EQ(d.rec.entity.kind, EntityKind::kDimension);
      EXPECT_EQ(d.rec.block, 0x34u);
      EXPECT_EQ(d.rec.entity.more->text, "<>");
      expect_point(d.rec.entity.points[1], 5, 2, 0);
      if (type == kDimLinear) {
        EXPECT_DOUBLE_EQ(d.rec.entity.more->rotation, 90);
        expect_point(d.rec.entity.points[0], 10, 2, 0);
        expect_point(d.rec.entity.points[3], 0, 0, 0);
      }
    }
  }
}

TEST(DwgEntities, LeaderPointsAndArrow) {
  for (Version v : {Version::kR13, Version::kR14, Version::kR2000}) {
    SCOPED_TRACE(int(v));
    ObjectWriter w(v);
    w.data.B(0);
    w.data.BS(3);
    w.data.BS(0);
    w.data.BL(3);
    for (int i = 0; i < 3; ++i) w.data.BD3({double(i), double(i * i), 0});
    w.data.BD3({0, 0, 0});
    w.data.BD3({0, 0, 1});
    w.data.BD3({1, 0, 0});
    w.data.BD3({0, 0, 0});
    if (since(v, Version::kR14)) w.data.BD3({0, 0, 0});
    if (!since(v, Version::kR2000)) w.data.BD(0.09);
    w.data.BD(0);
    w.data.BD(0);
    w.data.B(1);
    w.data.B(0);  // no arrow
    if (!since(v, Version::kR2000)) {
      w.data.BS(0);
      w.data.BD(0.18);
      w.data.B(0);
      w.data.B(0);
      w.data.BS(0);
      w.data.BS(0);
      w.data.B(0);
      w.data.B(0);
    } else {
      w.data.BS(0);
      w.data.B(0);
      w.data.B(0);
    }
    w.ref(0);
    w.ref(0x12);
    Decoded d = decode_whole(kLeader, w);
    EXPECT_EQ(d.rec.entity.kind, EntityKind::kLeader);
    ASSERT_EQ(d.rec.entity.points.size(), 3u);
    expect_point(d.rec.entity.points[2], 2, 4, 0);
    EXPECT_EQ(d.rec.entity.more->bulges.size(), 3u);
    EXPECT_FALSE(d.rec.entity.more->arrowhead);
  }
}

TEST(DwgEntities, ViewportFieldsAndHandlesOfEachRelease) {
  for (Version v : {Version::kR14, Version::kR2000, Version::kR2004, Version::kR2007, Version::kR2018}) {
    SCOPED_TRACE(int(v));
    ObjectWriter w(v);
    w.data.BD3({100, 80, 0});
    w.data.BD(50);
    w.data.BD(40);
    if (!since(v, Version::kR2000)) {
      w.ref(0x5, 4);
    } else {
      w.data.BD3({0, 0, 0});
      w.data.BD3({0, 0, 1});
      w.data.BD(kPi / 2);
      w.data.BD(20);
      w.data.BD(50);
      w.data.BD(0);
      w.data.BD(0);
      w.data.BD(0);
      w.data.RD2({7, 8});
      w.data.RD2({0, 0});
      w.data.RD2({1, 1});
      w.data.RD2({1, 1});
      w.data.BS(100);
      if (since(v, Version::kR2007)) w.data.BS(5);
      w.data.BL(2);
      w.data.BL(0x20000 | 0x8000);
      w.T("plot.ctb");
      w.data.RC(0);
      w.data.B(1);
      w.data.B(0);
      w.data.BD3({0, 0, 0});
      w.data.BD3({1, 0, 0});
      w.data.BD3({0, 1, 0});
      w.data.BD(0);
      w.data.BS(0);
      if (since(v, Version::kR2004)) w.data.BS(0);
      if (since(v, Version::kR2007)) {
        w.data.B(1);
        w.data.RC(1);
        w.data.BD(0);
        w.data.BD(0);
        w.data.BS(250);
        w.data.BL(0xC3000000 | 250);
        w.data.RC(1);  // a colour name follows
        w.T("dark");
      }
      w.ref(0x21);
      w.ref(0x22);
      w.ref(0);
      if (v == Version::kR2000) w.ref(0x5, 4);
      w.ref(0);
      w.ref(0);
      if (since(v, Version::kR2007))
        for (int i = 0; i < 4; ++i) w.ref(0);
    }
    Decoded d = decode_whole(kViewport, w);
    const Entity &e = d.rec.entity;
    EXPECT_EQ(e.kind, EntityKind::kViewport);
    expect_point(e.points[0], 100, 80, 0);
    EXPECT_DOUBLE_EQ(e.more->vp_width, 50);
    EXPECT_DOUBLE_EQ(e.more->vp_height, 40);
    if (since(v, Version::kR2000)) {
      EXPECT_DOUBLE_EQ(e.more->twist, 90);
      EXPECT_DOUBLE_EQ(e.more->view_height, 20);
      expect_point(e.points[1], 7, 8, 0);
      EXPECT_TRUE(e.vp_off);
    }
  }
}

// ---- Markers and kinds not drawn ----------------------------------------------------

TEST(DwgEntities, MarkersAndKindsNotDrawn) {
  for (int type : {kBlock, kEndblk, kSeqend}) {
    ObjectWriter w(Version::kR2007);
    if (type == kBlock) w.T("*U2");
    Decoded d = decode_whole(type, w);
    EXPECT_TRUE(d.drawn);
    EXPECT_TRUE(d.rec.marker);
  }
  {
    ObjectWriter w(Version::kR2000);
    w.data.BD3({0, 0, 0});
    w.data.BD3({1, 0, 0});
    Decoded d = decode_whole(kRay, w);
    EXPECT_TRUE(d.drawn);
    EXPECT_EQ(d.rec.entity.kind, cadkit::EntityKind::kRay);
    EXPECT_DOUBLE_EQ(d.rec.entity.points[1].x, 1);
  }
  for (int type : std::vector<int>{kRegion, kSolid3d, kBody, kOleFrame, kOle2Frame, kProxyEntity,
                                   kTolerance, kMLine, 600}) {
    ObjectWriter w(Version::kR2000);
    w.data.RC(0xAB);
    EXPECT_FALSE(decode(type, w).drawn) << type;
  }
}

// ---- Damage ----------------------------------------------------------------------

// A 2004 solid hatch up to its loop count.
void hatch_head(ObjectWriter &w) {
  gradient(w);
  w.data.BD(0);
  w.data.BD3({0, 0, 1});
  w.T("X");
  w.data.B(1);
  w.data.B(0);
}

TEST(DwgEntities, DamagedAndOversizedCounts) {
  struct Case {
    const char *name;
    int type;
    std::function<void(ObjectWriter &)> body;
    KitResult expected;
  } cases[] = {
      {"polyline points", kLwPolyline,
       [](ObjectWriter &w) {
         w.data.BS(0);
         w.data.BL(0x7FFFFFFF);
       },
       KitResult::kTooLarge},
      {"spline knots", kSpline,
       [](ObjectWriter &w) {
         w.data.BL(1);
         w.data.BL(3);
         w.data.B(0);
         w.data.B(0);
         w.data.B(0);
         w.data.BD(0);
         w.data.BD(0);
         w.data.BL(1000000);
         w.data.BL(4);
         w.data.B(0);
       },
       KitResult::kTooLarge},
      {"spline scenario", kSpline, [](ObjectWriter &w) { w.data.BL(7); w.data.BL(3); },
       KitResult::kBadValue},
      {"hatch loops", kHatch,
       [](ObjectWriter &w) {
         hatch_head(w);
         w.data.BL(500000);
       },
       KitResult::kTooLarge},
      {"hatch edge type", kHatch,
       [](ObjectWriter &w) {
         hatch_head(w);
         w.data.BL(1);
         w.data.BL(0);
         w.data.BL(1);
         w.data.RC(9);
         for (int i = 0; i < 8; ++i) w.data.RD(0);
       },
       KitResult::kBadValue},
      {"insert owned handles", kInsert,
       [](ObjectWriter &w) {
         w.data.BD3({0, 0, 0});
         w.data.BB(3);
         w.data.BD(0);
         w.data.BD3({0, 0, 1});
         w.data.B(1);
         w.data.BL(100000);
         w.ref(0x30);
       },
       KitResult::kTooLarge},
      {"viewport frozen layers", kViewport,
       [](ObjectWriter &w) {
         w.data.BD3({0, 0, 0});
         w.data.BD(1);
         w.data.BD(1);
         for (int i = 0; i < 2; ++i) w.data.BD3({0, 0, 0});
         for (int i = 0; i < 6; ++i) w.data.BD(0);
         for (int i = 0; i < 4; ++i) w.data.RD2({0, 0});
         w.data.BS(0);
         w.data.BL(70000);
         w.data.BL(0);
         w.T("");
         w.data.RC(0);
         w.data.B(0);
         w.data.B(0);
         for (int i = 0; i < 3; ++i) w.data.BD3({0, 0, 0});
         w.data.BD(0);
         w.data.BS(0);
         w.data.BS(0);
       },
       KitResult::kTooLarge},
      {"truncated line", kLine, [](ObjectWriter &w) { w.data.B(1); w.data.RD(1); },
       KitResult::kTruncated},
      {"truncated text", kText,
       [](ObjectWriter &w) {
         w.data.RC(0xFF);
         w.data.RD2({0, 0});
         w.data.BE({0, 0, 1});
         w.data.BT(0);
         w.data.RD(1);
         w.data.BS(200);  // a length with no characters
       },
       KitResult::kTruncated},
  };
  for (const Case &c : cases) {
    ObjectWriter w(Version::kR2004);
    c.body(w);
    EXPECT_EQ(failure(c.type, w), c.expected) << c.name;
  }
}

TEST(DwgEntities, MTextOfAStringStreamCutShort) {
  ObjectWriter w(Version::kR2007);
  for (int i = 0; i < 3; ++i) w.data.BD3({0, 0, 0});
  for (int i = 0; i < 3; ++i) w.data.BD(1);
  w.data.BS(1);
  w.data.BS(1);
  w.data.BD(0);
  w.data.BD(0);
  w.strings.BS(50);  // fifty units promised, three given
  for (char c : std::string("abc")) w.strings.RS(uint8_t(c));
  EXPECT_EQ(failure(kMText, w), KitResult::kTruncated);
}

// ---- Real drawings ------------------------------------------------------------------

using cadtest::sample_folder;

// The model space of a sample, or false when the sample is not there.
bool model_space_of(const std::string &name, std::vector<Entity> *out, Database *whole = nullptr) {
  const std::string dir = sample_folder();
  if (dir.empty()) return false;
  std::ifstream in(dir + name, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Database db;
  read_drawing(bytes.data(), bytes.size(), db);
  const BlockRecord *model = db.find_block("*MODEL_SPACE");
  EXPECT_NE(model, nullptr) << name;
  if (model != nullptr) *out = model->entities;
  if (whole != nullptr) *whole = std::move(db);
  return true;
}

// One drawing saved by each release from 2000 to 2018: the same entity,
// with the same geometry, from every one.
TEST(DwgEntitySamples, EveryReleaseGivesTheSameGeometry) {
  struct Sample {
    const char *content;
    EntityKind kind;
    std::function<void(const Entity &)> check;
  } samples[] = {
      {"line", EntityKind::kLine,
       [](const Entity &e) {
         EXPECT_NEAR(e.points[0].x, 21.6078, 1e-4);
         EXPECT_NEAR(e.points[0].y, 2.81192, 1e-4);
         EXPECT_NEAR(e.points[1].x, 11.0307, 1e-4);
         EXPECT_NEAR(e.points[1].y, 16.6375, 1e-4);
       }},
      {"arc", EntityKind::kArc,
       [](const Entity &e) {
         EXPECT_NEAR(e.points[0].x, -18.1933, 1e-4);
         EXPECT_NEAR(e.more->radius, 8.2931, 1e-4);
         EXPECT_NEAR(e.more->start_angle, 114.73, 1e-2);  // degrees
         EXPECT_NEAR(e.more->end_angle, 87.0185, 1e-3);
       }},
      {"circle", EntityKind::kCircle,
       [](const Entity &e) {
         EXPECT_NEAR(e.points[0].x, 23.4493, 1e-4);
         EXPECT_NEAR(e.points[0].y, -1.09239, 1e-4);
         EXPECT_NEAR(e.more->radius, 13.5304, 1e-4);
       }},
      {"ellipse", EntityKind::kEllipse,
       [](const Entity &e) {
         EXPECT_NEAR(e.points[0].x, 11.1433, 1e-4);
         EXPECT_NEAR(e.points[1].x, -8.7508, 1e-4);
         EXPECT_NEAR(e.points[1].y, -8.03465, 1e-4);
         EXPECT_NEAR(e.more->ratio, 0.336109, 1e-5);
         EXPECT_NEAR(e.more->end_angle - e.more->start_angle, 2 * kPi, 1e-9);
       }},
      {"spline", EntityKind::kSpline,
       [](const Entity &e) {
         EXPECT_EQ(e.more->degree, 3);
         EXPECT_TRUE(e.points.empty());
         EXPECT_EQ(e.more->fit_points.size(), 3u);
       }},
      {"polyline", EntityKind::kLwPolyline,
       [](const Entity &e) {
         ASSERT_EQ(e.points.size(), 5u);
         EXPECT_NEAR(e.points[0].x, 9.00535, 1e-4);
         EXPECT_NEAR(e.points[4].y, 2.21244, 1e-4);
         EXPECT_EQ(e.more->bulges.size(), 5u);
       }},
      {"text", EntityKind::kMText,
       [](const Entity &e) {
         EXPECT_EQ(e.more->text.rfind("This a multiline text", 0), 0u) << e.more->text;
         EXPECT_NEAR(e.more->height, 0.2, 1e-9);
         EXPECT_EQ(to_upper(e.more->style), "STANDARD");
         EXPECT_TRUE(e.more->has_direction);
       }},
  };
  int read = 0;
  for (const Sample &s : samples) {
    std::vector<Entity> first;
    for (const char *release : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
      const std::string name = std::string(s.content) + "_" + release + ".dwg";
      SCOPED_TRACE(name);
      std::vector<Entity> model;
      if (!model_space_of(name, &model)) continue;
      ++read;
      ASSERT_EQ(model.size(), 1u);
      EXPECT_EQ(model[0].kind, s.kind);
      s.check(model[0]);
      if (first.empty()) {
        first = model;
        continue;
      }
      // Every release alike (each writer rounds its own last bits).
      const Entity &a = first[0], &b = model[0];
      ASSERT_EQ(a.points.size(), b.points.size());
      for (size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_NEAR(a.points[i].x, b.points[i].x, 1e-9);
        EXPECT_NEAR(a.points[i].y, b.points[i].y, 1e-9);
      }
      EXPECT_EQ(a.more->fit_points.size(), b.more->fit_points.size());
      EXPECT_EQ(a.more->text, b.more->text);
    }
  }
  if (read == 0) GTEST_SKIP() << "no drawing samples";
}

TEST(DwgEntitySamples, OlderReleasesAndMixedDrawings) {
  std::vector<Entity> model;
  Database db;
  if (!model_space_of("example_r13.dwg", &model, &db)) GTEST_SKIP() << "no drawing samples";
  std::map<EntityKind, int> kinds;
  for (const Entity &e : model) kinds[e.kind] += 1;
  EXPECT_EQ(kinds[EntityKind::kDimension], 9);
  EXPECT_EQ(kinds[EntityKind::kInsert], 12);
  EXPECT_EQ(kinds[EntityKind::kPolyline], 13);
  EXPECT_EQ(kinds[EntityKind::kSpline], 2);
  EXPECT_EQ(kinds[EntityKind::kMText], 1);
  for (const Entity &e : model) {
    // Dimensions and references name blocks the drawing holds.
    if (e.kind == EntityKind::kDimension || e.kind == EntityKind::kInsert) {
      EXPECT_NE(db.find_block(e.more->block), nullptr) << e.more->block;
    }
    if (e.kind == EntityKind::kPolyline) {
      EXPECT_FALSE(e.points.empty());
    }
  }
  const BlockRecord *paper = db.find_block("*PAPER_SPACE");
  ASSERT_NE(paper, nullptr);
  ASSERT_EQ(paper->entities.size(), 1u);
  EXPECT_EQ(paper->entities[0].kind, EntityKind::kViewport);

  if (model_space_of("v_r14.dwg", &model)) {
    kinds.clear();
    for (const Entity &e : model) kinds[e.kind] += 1;
    EXPECT_EQ(kinds[EntityKind::kLine], 16);
    EXPECT_EQ(kinds[EntityKind::kText], 1);
  }
  if (model_space_of("six_3dpolylines_2000.dwg", &model)) {
    ASSERT_EQ(model.size(), 6u);
    for (const Entity &e : model) {
      EXPECT_EQ(e.kind, EntityKind::kPolyline);
      EXPECT_TRUE(e.more->flags & 8);
      EXPECT_GE(e.points.size(), 2u);
    }
  }
  if (model_space_of("5rays_3xlines_2000.dwg", &model)) {
    kinds.clear();
    for (const Entity &e : model) kinds[e.kind] += 1;
    EXPECT_EQ(kinds[EntityKind::kRay], 5);
    EXPECT_EQ(kinds[EntityKind::kXline], 3);
  }
}

}  // namespace
