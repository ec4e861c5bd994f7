// The kind-specific part of every entity of a binary drawing, R13 to 2018:
// each decoder reads on from where the common entity data and handles end
// and fills the entity as the DXF reader fills the same kind (angles of
// arcs, texts and inserts in degrees, four fixed points for the point-set
// kinds, vertices gathered by their polyline, attributes by their insert).
#include <algorithm>
#include <cmath>

#include "cadplugin/kit/dwg_objects.h"
#include "cadplugin/kit/kit_error.h"
#include "cadplugin/kit/tessellate.h"

namespace cadkit {
namespace dwg {

namespace {

constexpr double kDegrees = 180.0 / kPi;
// Pattern lines and dashes kept of a hatch, as the DXF reader keeps them.
constexpr uint32_t kMaxPatternLines = 64;
constexpr uint32_t kMaxDashes = 64;
// The least bits an item of a list can take: a count beyond what is left
// of its stream at that size is damage, not data.
constexpr unsigned kBitsHandle = 8;       // H: the code byte
constexpr unsigned kBitsBd = 2;           // BD: its code
constexpr unsigned kBitsRd = 64;          // RD
constexpr unsigned kBitsBl = 2;           // BL: its code

// Items of one list, whatever the stream holds: beyond this a drawing is
// refused rather than read.
constexpr uint64_t kMaxItems = uint64_t(1) << 22;

uint32_t bounded(uint64_t count, const BitReader &r, unsigned min_bits, const char *what) {
  if (count > r.left() / min_bits || count > kMaxItems) throw KitError(KitResult::kTooLarge, what);
  return static_cast<uint32_t>(count);
}

Vec3 with_z(const Vec2 &p, double z) { return {p.x, p.y, z}; }

// The four fixed points (codes 10 to 13) the DXF reader keeps for every
// kind it reads by fixed groups.
void fixed_points(Entity &e, const Vec3 &p0, const Vec3 &p1 = {}, const Vec3 &p2 = {},
                  const Vec3 &p3 = {}) {
  e.points = {p0, p1, p2, p3};
}

// ---- Texts ------------------------------------------------------------------

// The fields TEXT, ATTRIB and ATTDEF share.
void read_text_fields(ObjectStreams &s, Entity &e) {
  BitReader &d = s.data;
  double elevation = 0, rotation = 0, width = 1;
  Vec2 insertion, alignment;
  int halign = 0, valign = 0;
  if (s.before(Version::kR2000)) {
    elevation = d.BD();
    insertion = d.RD2();
    alignment = d.RD2();
    e.more->extrusion = d.BD3();
    d.BD();  // thickness
    d.BD();  // oblique angle
    rotation = d.BD();
    e.more->height = d.BD();
    width = d.BD();
    e.more->text = s.text();
    d.BS();  // mirroring
    halign = d.BS();
    valign = d.BS();
    e.more->has_alignment_point = true;
  } else {
    const uint8_t flags = d.RC();
    if (!(flags & 0x01)) elevation = d.RD();
    insertion = d.RD2();
    alignment = insertion;
    if (!(flags & 0x02)) {
      alignment.x = d.DD(insertion.x);
      alignment.y = d.DD(insertion.y);
      e.more->has_alignment_point = true;
    }
    e.more->extrusion = d.BE();
    d.BT();  // thickness
    if (!(flags & 0x04)) d.RD();  // oblique angle
    if (!(flags & 0x08)) rotation = d.RD();
    e.more->height = d.RD();
    if (!(flags & 0x10)) width = d.RD();
    e.more->text = s.text();
    if (!(flags & 0x20)) d.BS();  // mirroring
    if (!(flags & 0x40)) halign = d.BS();
    if (!(flags & 0x80)) valign = d.BS();
  }
  e.more->rotation = rotation * kDegrees;
  e.more->width_factor = width;
  e.more->halign = std::clamp(halign, 0, 5);
  e.more->valign = std::clamp(valign, 0, 3);
  fixed_points(e, with_z(insertion, elevation), with_z(alignment, elevation));
}

// ATTRIB and ATTDEF after the text fields. A multi-line attribute of 2018
// carries an embedded text box here, whose layout is not read: it keeps the
// single-line value of its text fields, without tag and flags (false).
bool read_attribute_fields(ObjectStreams &s, Entity &e) {
  BitReader &d = s.data;
  if (s.at_least(Version::kR2010)) d.RC();  // version
  if (s.at_least(Version::kR2018)) {
    const uint8_t kind = d.RC();  // 1 single line, 2 multi-line attribute, 4 multi-line definition
    if (kind != 1) return false;
  }
  e.more->block = s.text();  // tag, kept where the DXF reader keeps it
  d.BS();              // field length
  e.more->flags = d.RC();
  if (s.at_least(Version::kR2007)) d.B();  // lock position
  return true;
}

// The text box of MTEXT up to its 2018 additions.
void read_mtext_fields(ObjectStreams &s, Entity &e) {
  BitReader &d = s.data;
  const Vec3 insertion = d.BD3();
  e.more->extrusion = d.BD3();
  const Vec3 x_axis = d.BD3();
  e.more->reference_width = d.BD();
  if (s.at_least(Version::kR2007)) d.BD();  // rectangle height
  e.more->height = d.BD();
  e.more->attachment = std::clamp<int>(d.BS(), 1, 9);
  d.BS();  // drawing direction
  d.BD();  // extents height
  d.BD();  // extents width
  e.more->text = s.text();
  if (s.at_least(Version::kR2000)) {
    d.BS();  // line spacing style
    d.BD();  // line spacing factor
    d.B();
  }
  if (s.at_least(Version::kR2004)) {
    const uint32_t background = d.BL();
    if ((background & 1) || (s.at_least(Version::kR2018) && (background & 0x10))) {
      d.BD();  // scale
      (void)s.cmc(nullptr);
      d.BL();  // transparency
    }
  }
  fixed_points(e, insertion, x_axis);
  e.more->has_direction = true;
}

// The box again as 2018 keeps it for texts that are not annotative.
void read_mtext_2018(ObjectStreams &s) {
  BitReader &d = s.data;
  if (!d.B()) return;  // annotative: the box lives in its context data
  d.BS();              // version
  d.B();               // default
  s.ref();             // registered application
  d.BL();              // attachment
  d.BD3();             // x axis
  d.BD3();             // insertion point
  d.BD();              // rectangle width
  d.BD();              // rectangle height
  d.BD();              // extents width
  d.BD();              // extents height
  const uint16_t columns = d.BS();
  if (columns != 0) {
    const uint32_t count = d.BL();
    d.BD();  // column width
    d.BD();  // gutter
    const bool auto_height = d.B();
    d.B();   // flow reversed
    if (!auto_height && columns == 2) {
      bounded(count, d, kBitsBd, "text columns");
      for (uint32_t i = 0; i < count; ++i) d.BD();
    }
  }
}

// The entities an insert or polyline owns: the first and last before 2004,
// the whole list after; then their closing SEQEND.
void read_owned(ObjectStreams &s, EntityRecord &rec, uint32_t owned) {
  rec.has_owned = true;
  if (s.before(Version::kR2004)) {
    rec.first_owned = s.ref();
    rec.last_owned = s.ref();
  } else {
    bounded(owned, s.handles, kBitsHandle, "owned entities");
    rec.owned.reserve(owned);
    for (uint32_t i = 0; i < owned; ++i) rec.owned.push_back(s.ref());
  }
  rec.seqend = s.ref();
}

// ---- Block references ---------------------------------------------------------

void read_insert(ObjectStreams &s, EntityRecord &rec, bool array) {
  BitReader &d = s.data;
  Entity &e = rec.entity;
  e.kind = EntityKind::kInsert;
  const Vec3 at = d.BD3();
  if (s.before(Version::kR2000)) {
    e.more->xscale = d.BD();
    e.more->yscale = d.BD();
    d.BD();
  } else {
    switch (d.BB()) {
      case 3: e.more->xscale = e.more->yscale = 1; break;
      case 1:
        e.more->xscale = 1;
        e.more->yscale = d.DD(1.0);
        d.DD(1.0);
        break;
      case 2: e.more->xscale = e.more->yscale = d.RD(); break;
      default:
        e.more->xscale = d.RD();
        e.more->yscale = d.DD(e.more->xscale);
        d.DD(e.more->xscale);
        break;
    }
  }
  e.more->rotation = d.BD() * kDegrees;
  e.more->extrusion = d.BD3();
  const bool attributes = d.B();
  uint32_t owned = 0;
  if (attributes && s.at_least(Version::kR2004)) owned = d.BL();
  if (array) {
    const uint16_t cols = d.BS(), rows = d.BS();
    e.more->column_spacing = d.BD();
    e.more->row_spacing = d.BD();
    e.more->flags = cols;
    e.more->columns = cols > 1 ? cols : 1;
    e.more->rows = rows > 1 ? rows : 1;
  }
  fixed_points(e, at);
  rec.block = s.ref();
  if (attributes) read_owned(s, rec, owned);
}

// ---- Polylines and their vertices --------------------------------------------

uint32_t owned_count(ObjectStreams &s) { return s.at_least(Version::kR2004) ? s.data.BL() : 0; }

void vertex(EntityRecord &rec, const Vec3 &p, double bulge, int flags) {
  rec.marker = true;
  rec.entity.points = {p};
  rec.entity.more->bulges = {bulge};
  rec.entity.more->vertex_flags = {flags};
}

// ---- Dimensions ---------------------------------------------------------------

// The common part of every dimension, then the points of its kind.
void read_dimension(int type, ObjectStreams &s, EntityRecord &rec) {
  BitReader &d = s.data;
  Entity &e = rec.entity;
  e.kind = EntityKind::kDimension;
  if (s.at_least(Version::kR2010)) d.RC();  // version
  e.more->extrusion = d.BD3();
  const Vec2 text_mid = d.RD2();
  const double elevation = d.BD();
  const uint8_t flags = d.RC();
  e.more->text = s.text();
  d.BD();  // text rotation
  d.BD();  // horizontal direction
  d.BD3();  // insertion scale
  d.BD();  // insertion rotation
  if (s.at_least(Version::kR2000)) {
    d.BS();  // attachment
    d.BS();  // line spacing style
    d.BD();  // line spacing factor
    d.BD();  // actual measurement
  }
  if (s.at_least(Version::kR2007)) {
    d.B();
    d.B();  // flip arrow 1
    d.B();  // flip arrow 2
  }
  const Vec2 clone = d.RD2();
  Vec3 p10, p13;
  int kind_code = 0;
  switch (type) {
    case kDimOrdinate: {
      p10 = d.BD3();
      p13 = d.BD3();
      d.BD3();  // 14
      const uint8_t flags2 = d.RC();
      kind_code = 6 | ((flags2 & 1) ? 64 : 0);
      break;
    }
    case kDimLinear:
      p13 = d.BD3();
      d.BD3();  // 14
      p10 = d.BD3();
      d.BD();   // extension line rotation
      e.more->rotation = d.BD() * kDegrees;
      kind_code = 0;
      break;
    case kDimAligned:
      p13 = d.BD3();
      d.BD3();
      p10 = d.BD3();
      d.BD();
      kind_code = 1;
      break;
    case kDimAng3Pt:
      p10 = d.BD3();
      p13 = d.BD3();
      d.BD3();  // 14
      d.BD3();  // 15
      kind_code = 5;
      break;
    case kDimAng2Ln:
      d.RD2();  // 16
      p13 = d.BD3();
      d.BD3();  // 14
      d.BD3();  // 15
      p10 = d.BD3();
      kind_code = 2;
      break;
    case kDimRadius:
    case kDimDiameter:
      p10 = d.BD3();
      d.BD3();  // 15
      e.more->height = d.BD();  // leader length
      kind_code = type == kDimRadius ? 4 : 3;
      break;
    default:
      throw KitError(KitResult::kBadValue, "dimension type");
  }
  // Flag bit 0 clear: the text stands where the user put it; bit 1: the
  // block serves this dimension alone.
  e.more->flags = kind_code | ((flags & 2) ? 32 : 0) | ((flags & 1) ? 0 : 128);
  fixed_points(e, p10, with_z(text_mid, elevation), with_z(clone, elevation), p13);
  s.ref();  // dimension style
  rec.block = s.ref();
}

// ---- Viewports ----------------------------------------------------------------

void read_viewport(ObjectStreams &s, EntityRecord &rec) {
  BitReader &d = s.data;
  Entity &e = rec.entity;
  e.kind = EntityKind::kViewport;
  const Vec3 centre = d.BD3();
  e.more->vp_width = d.BD();
  e.more->vp_height = d.BD();
  if (s.before(Version::kR2000)) {
    // The view of these releases is kept in the viewport's extended data.
    fixed_points(e, centre);
    s.ref();  // viewport entity header
    return;
  }
  d.BD3();  // view target
  d.BD3();  // view direction
  e.more->twist = d.BD() * kDegrees;
  e.more->view_height = d.BD();
  d.BD();  // lens length
  d.BD();  // front clip
  d.BD();  // back clip
  d.BD();  // snap angle
  const Vec2 view_centre = d.RD2();
  const Vec2 snap_base = d.RD2();
  d.RD2();  // snap spacing
  d.RD2();  // grid spacing
  d.BS();   // circle zoom
  if (s.at_least(Version::kR2007)) d.BS();  // grid major
  const uint32_t frozen = d.BL();
  const uint32_t status = d.BL();
  e.vp_off = (status & 0x20000) != 0;
  s.text();  // plot style sheet
  d.RC();    // render mode
  d.B();     // UCS at origin
  d.B();     // UCS per viewport
  d.BD3();   // UCS origin
  d.BD3();   // UCS x axis
  d.BD3();   // UCS y axis
  d.BD();    // UCS elevation
  d.BS();    // UCS orthographic type
  if (s.at_least(Version::kR2004)) d.BS();  // shade plot mode
  if (s.at_least(Version::kR2007)) {
    d.B();   // default lights
    d.RC();  // lighting type
    d.BD();  // brightness
    d.BD();  // contrast
    (void)s.cmc(nullptr);
  }
  fixed_points(e, centre, with_z(view_centre, 0), with_z(view_centre, 0), with_z(snap_base, 0));
  bounded(frozen, s.handles, kBitsHandle, "frozen layers");
  for (uint32_t i = 0; i < frozen; ++i) s.ref();
  s.ref();  // clip boundary
  if (s.version == Version::kR2000) s.ref();  // viewport entity header
  s.ref();  // named UCS
  s.ref();  // base UCS
  if (s.at_least(Version::kR2007)) {
    s.ref();  // background
    s.ref();  // visual style
    s.ref();  // shade plot
    s.ref();  // sun
  }
}

// ---- Splines ------------------------------------------------------------------

void read_spline(ObjectStreams &s, Entity &e) {
  BitReader &d = s.data;
  e.kind = EntityKind::kSpline;
  uint32_t scenario = d.BL();
  uint32_t method_flags = 0;
  if (s.at_least(Version::kR2013)) {
    method_flags = d.BL();
    const uint32_t knot_parameter = d.BL();
    if (method_flags & 1) scenario = 2;
    if (knot_parameter == 15) scenario = 1;
  }
  const uint32_t degree = d.BL();
  e.more->degree = static_cast<int>(std::min<uint32_t>(degree, 64));
  uint32_t knots = 0, controls = 0, fits = 0;
  bool weighted = false;
  int flags = 0;
  if (scenario == 2) {
    d.BD();   // fit tolerance
    d.BD3();  // start tangent
    d.BD3();  // end tangent
    fits = d.BL();
  } else if (scenario == 1) {
    const bool rational = d.B();
    const bool closed = d.B();
    const bool periodic = d.B();
    d.BD();  // knot tolerance
    d.BD();  // control tolerance
    knots = d.BL();
    controls = d.BL();
    weighted = d.B();
    flags = (closed ? 1 : 0) | (periodic ? 2 : 0) | (rational ? 4 : 0);
  } else {
    throw KitError(KitResult::kBadValue, "spline scenario");
  }
  e.more->flags = flags | static_cast<int>((method_flags & 7) << 10);
  bounded(knots, d, kBitsBd, "spline knots");
  e.more->knots.reserve(knots);
  for (uint32_t i = 0; i < knots; ++i) e.more->knots.push_back(d.BD());
  bounded(controls, d, 3 * kBitsBd, "spline control points");
  e.points.reserve(controls);
  for (uint32_t i = 0; i < controls; ++i) {
    e.points.push_back(d.BD3());
    if (weighted) e.more->weights.push_back(d.BD());
  }
  bounded(fits, d, 3 * kBitsBd, "spline fit points");
  e.more->fit_points.reserve(fits);
  for (uint32_t i = 0; i < fits; ++i) e.more->fit_points.push_back(d.BD3());
}

// ---- Leaders and light-weight polylines ------------------------------------------

void read_leader(ObjectStreams &s, Entity &e) {
  BitReader &d = s.data;
  e.kind = EntityKind::kLeader;
  d.B();
  d.BS();  // annotation type
  d.BS();  // path type
  const uint32_t n = bounded(d.BL(), d, 3 * kBitsBd, "leader points");
  e.points.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    e.points.push_back(d.BD3());
    e.more->bulges.push_back(0);
  }
  d.BD3();  // origin
  e.more->extrusion = d.BD3();
  d.BD3();  // x direction
  d.BD3();  // offset to the block's insertion point
  if (s.at_least(Version::kR14)) d.BD3();  // end point projection
  if (s.before(Version::kR2000)) d.BD();   // dimension gap
  d.BD();  // box height
  d.BD();  // box width
  d.B();   // hook line on the x direction
  e.more->arrowhead = d.B();
  if (s.before(Version::kR2000)) {
    d.BS();  // arrowhead type
    d.BD();  // arrow size
    d.B();
    d.B();
    d.BS();
    d.BS();  // by-block colour
    d.B();
    d.B();
  } else {
    d.BS();
    d.B();
    d.B();
  }
  s.ref();  // associated annotation
  s.ref();  // dimension style
}

void read_lwpolyline(ObjectStreams &s, Entity &e) {
  BitReader &d = s.data;
  e.kind = EntityKind::kLwPolyline;
  const uint16_t flag = d.BS();
  if (flag & 4) d.BD();  // constant width
  if (flag & 8) e.more->elevation = d.BD();
  if (flag & 2) d.BD();  // thickness
  if (flag & 1) e.more->extrusion = d.BD3();
  const uint32_t n = d.BL();
  const uint32_t nbulges = (flag & 16) ? d.BL() : 0;
  const uint32_t nids = (s.at_least(Version::kR2010) && (flag & 1024)) ? d.BL() : 0;
  const uint32_t nwidths = (flag & 32) ? d.BL() : 0;
  // Each point takes at least two DD codes after the first; the lists that
  // follow are bounded by what is left once the points are read.
  bounded(n, d, 4, "polyline points");
  e.more->flags = ((flag & 512) ? 1 : 0) | ((flag & 256) ? 128 : 0);
  e.points.reserve(n);
  Vec2 last;
  for (uint32_t i = 0; i < n; ++i) {
    Vec2 p;
    if (i == 0 || s.before(Version::kR2000)) p = d.RD2();
    else p = d.DD2(last);
    e.points.push_back({p.x, p.y, 0});
    last = p;
  }
  e.more->bulges.assign(n, 0.0);
  bounded(nbulges, d, kBitsBd, "polyline bulges");
  for (uint32_t i = 0; i < nbulges; ++i) {
    const double b = d.BD();
    if (i < n) e.more->bulges[i] = b;
  }
  bounded(nids, d, kBitsBl, "polyline vertex ids");
  for (uint32_t i = 0; i < nids; ++i) d.BL();
  bounded(nwidths, d, 2 * kBitsBd, "polyline widths");
  for (uint32_t i = 0; i < nwidths; ++i) {
    d.BD();
    d.BD();
  }
}

// ---- Hatches ------------------------------------------------------------------

void read_hatch_edges(BitReader &d, Version v, HatchLoop &loop) {
  const uint32_t edges = bounded(d.BL(), d, 8, "hatch edges");
  for (uint32_t k = 0; k < edges; ++k) {
    const uint8_t type = d.RC();
    switch (type) {
      case 1: {
        const Vec2 a = d.RD2(), b = d.RD2();
        ring_add(loop.points, a);
        ring_add(loop.points, b);
        break;
      }
      case 2: {
        const Vec2 c = d.RD2();
        const double r = d.BD();
        const double a0 = d.BD(), a1 = d.BD();
        const bool ccw = d.B();
        ring_add_arc(loop.points, c, r, a0, a1, ccw);
        break;
      }
      case 3: {
        const Vec2 c = d.RD2();
        const Vec2 major = d.RD2();
        const double ratio = d.BD();
        const double t0 = d.BD(), t1 = d.BD();
        const bool ccw = d.B();
        ring_add_ellipse(loop.points, c, major, ratio, t0, t1, ccw);
        break;
      }
      case 4: {
        const uint32_t degree = d.BL();
        const bool rational = d.B();
        d.B();  // periodic
        const uint32_t nk = d.BL();
        const uint32_t nc = d.BL();
        std::vector<double> knots, weights;
        std::vector<Vec2> controls, fits;
        bounded(nk, d, kBitsBd, "hatch spline knots");
        knots.reserve(nk);
        for (uint32_t i = 0; i < nk; ++i) knots.push_back(d.BD());
        bounded(nc, d, 2 * kBitsRd, "hatch spline control points");
        controls.reserve(nc);
        for (uint32_t i = 0; i < nc; ++i) {
          controls.push_back(d.RD2());
          if (rational) weights.push_back(d.BD());
        }
        if (int(v) >= int(Version::kR2010)) {
          const uint32_t nf = bounded(d.BL(), d, 2 * kBitsRd, "hatch spline fit points");
          fits.reserve(nf);
          for (uint32_t i = 0; i < nf; ++i) fits.push_back(d.RD2());
          if (nf > 0) {
            d.RD2();  // start tangent
            d.RD2();  // end tangent
          }
        }
        ring_add_spline(loop.points, static_cast<int>(std::clamp<uint32_t>(degree, 1, 11)), controls,
                        knots, weights, fits);
        break;
      }
      default:
        throw KitError(KitResult::kBadValue, "hatch edge type");
    }
  }
}

void read_hatch(ObjectStreams &s, Entity &e) {
  BitReader &d = s.data;
  e.kind = EntityKind::kHatch;
  if (s.at_least(Version::kR2004)) {
    d.BL();  // gradient fill
    d.BL();
    d.BD();  // gradient angle
    d.BD();  // gradient shift
    d.BL();  // single colour
    d.BD();  // tint
    const uint32_t colours = bounded(d.BL(), d, kBitsBd + 2 + kBitsBl + 8, "gradient colours");
    for (uint32_t i = 0; i < colours; ++i) {
      d.BD();
      d.BS();
      d.BL();
      d.RC();
    }
    s.text();  // gradient name
  }
  e.more->elevation = d.BD();
  e.more->extrusion = d.BD3();
  e.more->pattern_name = s.text();
  e.more->solid_fill = d.B();
  d.B();  // associative
  const uint32_t paths = bounded(d.BL(), d, kBitsBl + 1 + kBitsBl, "hatch loops");
  bool derived = false;
  uint64_t sources = 0;
  for (uint32_t i = 0; i < paths; ++i) {
    const uint32_t flags = d.BL();
    derived |= (flags & 4) != 0;
    HatchLoop loop;
    if (!(flags & 2)) {
      read_hatch_edges(d, s.version, loop);
    } else {
      const bool bulged = d.B();
      d.B();  // closed: a boundary always is
      const uint32_t n = bounded(d.BL(), d, 2 * kBitsRd, "hatch loop points");
      std::vector<Vec2> pts;
      std::vector<double> bulges;
      pts.reserve(n);
      bulges.reserve(n);
      for (uint32_t k = 0; k < n; ++k) {
        pts.push_back(d.RD2());
        bulges.push_back(bulged ? d.BD() : 0);
      }
      ring_add_polyline(loop.points, pts, bulges);
    }
    sources += d.BL();
    if (loop.points.size() >= 3) e.more->loops.push_back(std::move(loop));
  }
  d.BS();  // style
  d.BS();  // pattern type
  if (!e.more->solid_fill) {
    d.BD();  // angle
    d.BD();  // scale or spacing
    d.B();   // double
    const uint16_t lines = d.BS();
    bounded(lines, d, 5 * kBitsBd + 2, "hatch pattern lines");
    for (uint32_t i = 0; i < lines; ++i) {
      PatternLine line;
      line.angle = d.BD() * kDegrees;
      line.base = d.BD2();
      line.offset = d.BD2();
      const uint16_t dashes = d.BS();
      bounded(dashes, d, kBitsBd, "hatch pattern dashes");
      for (uint32_t k = 0; k < dashes; ++k) {
        const double dash = d.BD();
        if (k < kMaxDashes) line.dashes.push_back(dash);
      }
      if (i < kMaxPatternLines) e.more->pattern.push_back(line);
    }
  }
  if (derived) d.BD();  // pixel size
  const uint32_t seeds = bounded(d.BL(), d, 2 * kBitsRd, "hatch seed points");
  for (uint32_t i = 0; i < seeds; ++i) d.RD2();
  bounded(sources, s.handles, kBitsHandle, "hatch boundary objects");
  for (uint64_t i = 0; i < sources; ++i) s.ref();
}

}  // namespace

bool decode_entity_body(int type, ObjectStreams &s, EntityRecord &rec) {
  BitReader &d = s.data;
  Entity &e = rec.entity;
  rec.type = type;
  switch (type) {
    case kText:
      e.kind = EntityKind::kText;
      read_text_fields(s, e);
      rec.style = s.ref();
      return true;
    case kAttrib:
      e.kind = EntityKind::kAttrib;
      read_text_fields(s, e);
      read_attribute_fields(s, e);
      rec.style = s.ref();
      // Drawn with the insert that owns it.
      rec.marker = true;
      return true;
    case kAttdef:
      e.kind = EntityKind::kText;
      read_text_fields(s, e);
      if (read_attribute_fields(s, e)) {
        if (s.at_least(Version::kR2010)) d.RC();  // version
        s.text();                                 // prompt
      }
      rec.style = s.ref();
      // A definition shows nothing of its own; the DXF reader skips it too.
      rec.marker = true;
      return true;
    case kBlock:
      e.more->text = s.text();  // the block's name
      rec.marker = true;
      return true;
    case kEndblk:
    case kSeqend:
      rec.marker = true;
      return true;
    case kInsert:
    case kMinsert:
      read_insert(s, rec, type == kMinsert);
      return true;
    case kVertex2d: {
      const int flags = d.RC();
      const Vec3 p = d.BD3();
      const double start_width = d.BD();
      if (start_width >= 0) d.BD();  // end width; a negative start width serves both
      const double bulge = d.BD();
      if (s.at_least(Version::kR2010)) d.BL();  // vertex id
      d.BD();                                   // tangent direction
      vertex(rec, p, bulge, flags);
      return true;
    }
    case kVertex3d:
    case kVertexMesh:
    case kVertexPface: {
      const int flags = d.RC();
      const Vec3 p = d.BD3();
      vertex(rec, p, 0, flags);
      return true;
    }
    case kVertexPfaceFace: {
      std::vector<int> face;
      for (int i = 0; i < 4; ++i) face.push_back(static_cast<int16_t>(d.BS()));
      while (!face.empty() && face.back() == 0) face.pop_back();
      rec.marker = true;
      e.more->vertex_flags = {128};
      e.more->faces = {face};
      return true;
    }
    case kPolyline2d: {
      e.kind = EntityKind::kPolyline;
      const uint16_t flags = d.BS();
      d.BS();  // curve type
      d.BD();  // start width
      d.BD();  // end width
      d.BT();
      e.more->elevation = d.BD();
      e.more->extrusion = d.BE();
      // Bits of the other polyline kinds have no meaning here.
      e.more->flags = flags & ~(8 | 16 | 64);
      read_owned(s, rec, owned_count(s));
      return true;
    }
    case kPolyline3d: {
      e.kind = EntityKind::kPolyline;
      const uint8_t curve = d.RC();
      const uint8_t closed = d.RC();
      (void)curve;  // spline-fit type: the fitted vertices come as vertices
      e.more->flags = 8 | (closed & 1);
      read_owned(s, rec, owned_count(s));
      return true;
    }
    case kPolylinePface: {
      e.kind = EntityKind::kPolyline;
      e.more->mesh_m = d.BS();  // vertices
      e.more->mesh_n = d.BS();  // faces
      e.more->flags = 64;
      read_owned(s, rec, owned_count(s));
      return true;
    }
    case kPolylineMesh: {
      e.kind = EntityKind::kPolyline;
      const uint16_t flags = d.BS();
      d.BS();  // curve type
      e.more->mesh_m = d.BS();
      e.more->mesh_n = d.BS();
      d.BS();  // m density
      d.BS();  // n density
      e.more->flags = (flags & ~(8 | 64)) | 16;
      read_owned(s, rec, owned_count(s));
      return true;
    }
    case kArc: {
      e.kind = EntityKind::kArc;
      const Vec3 c = d.BD3();
      e.more->radius = d.BD();
      d.BT();
      e.more->extrusion = d.BE();
      e.more->start_angle = d.BD() * kDegrees;
      e.more->end_angle = d.BD() * kDegrees;
      fixed_points(e, c);
      return true;
    }
    case kCircle: {
      e.kind = EntityKind::kCircle;
      const Vec3 c = d.BD3();
      e.more->radius = d.BD();
      d.BT();
      e.more->extrusion = d.BE();
      fixed_points(e, c);
      return true;
    }
    case kLine: {
      e.kind = EntityKind::kLine;
      Vec3 a, b;
      if (s.before(Version::kR2000)) {
        a = d.BD3();
        b = d.BD3();
      } else {
        const bool flat = d.B();
        a.x = d.RD();
        b.x = d.DD(a.x);
        a.y = d.RD();
        b.y = d.DD(a.y);
        if (!flat) {
          a.z = d.RD();
          b.z = d.DD(a.z);
        }
      }
      d.BT();
      e.more->extrusion = d.BE();
      fixed_points(e, a, b);
      return true;
    }
    case kDimOrdinate: case kDimLinear: case kDimAligned: case kDimAng3Pt: case kDimAng2Ln:
    case kDimRadius: case kDimDiameter:
      read_dimension(type, s, rec);
      return true;
    case kPoint: {
      e.kind = EntityKind::kPoint;
      const Vec3 p = d.BD3();
      d.BT();
      e.more->extrusion = d.BE();
      d.BD();  // x axis angle
      fixed_points(e, p);
      return true;
    }
    case kFace3d: {
      e.kind = EntityKind::kFace3d;
      Vec3 c[4];
      int hidden = 0;
      if (s.before(Version::kR2000)) {
        for (Vec3 &p : c) p = d.BD3();
        hidden = d.BS();
      } else {
        const bool no_flags = d.B();
        const bool flat = d.B();
        c[0].x = d.RD();
        c[0].y = d.RD();
        if (!flat) c[0].z = d.RD();
        for (int i = 1; i < 4; ++i) c[i] = d.DD3(c[i - 1]);
        if (!no_flags) hidden = d.BS();
      }
      e.more->flags = hidden & 15;
      fixed_points(e, c[0], c[1], c[2], c[3]);
      return true;
    }
    case kSolid:
    case kTrace: {
      e.kind = type == kSolid ? EntityKind::kSolid : EntityKind::kTrace;
      d.BT();
      const double z = d.BD();
      Vec3 c[4];
      for (Vec3 &p : c) p = with_z(d.RD2(), z);
      e.more->extrusion = d.BE();
      fixed_points(e, c[0], c[1], c[2], c[3]);
      return true;
    }
    case kViewport:
      read_viewport(s, rec);
      return true;
    case kEllipse: {
      e.kind = EntityKind::kEllipse;
      const Vec3 c = d.BD3();
      const Vec3 major = d.BD3();
      e.more->extrusion = d.BD3();
      e.more->ratio = d.BD();
      e.more->start_angle = d.BD();
      e.more->end_angle = d.BD();
      fixed_points(e, c, major);
      return true;
    }
    case kSpline:
      read_spline(s, e);
      return true;
    case kMText:
      e.kind = EntityKind::kMText;
      read_mtext_fields(s, e);
      // The style leads the handles; the 2018 box's application follows.
      rec.style = s.ref();
      if (s.at_least(Version::kR2018)) read_mtext_2018(s);
      return true;
    case kLeader:
      read_leader(s, e);
      return true;
    case kLwPolyline:
      read_lwpolyline(s, e);
      return true;
    case kHatch:
      read_hatch(s, e);
      return true;
    case kRay:
    case kXline: {
      e.kind = type == kRay ? EntityKind::kRay : EntityKind::kXline;
      const Vec3 base = d.BD3();
      const Vec3 direction = d.BD3();
      fixed_points(e, base, direction);
      return true;
    }
    case kShape:
      d.BD3();  // insertion point
      d.BD();   // scale
      d.BD();   // rotation
      d.BD();   // width factor
      d.BD();   // oblique
      d.BD();   // thickness
      d.BS();   // shape number
      d.BD3();  // extrusion
      return false;
    default:
      // Tolerances, multi-lines, ACIS bodies, OLE frames, proxies and kinds
      // the kit does not know: not drawn.
      return false;
  }
}

void attach_owned(EntityRecord &parent, const std::vector<const EntityRecord *> &children) {
  Entity &e = parent.entity;
  if (e.kind == EntityKind::kInsert) {
    e.more->attribs.clear();
    for (const EntityRecord *c : children) {
      if (c != nullptr && c->type == kAttrib) e.more->attribs.push_back(c->entity);
    }
    return;
  }
  if (e.kind != EntityKind::kPolyline) return;
  e.points.clear();
  e.more->bulges.clear();
  e.more->vertex_flags.clear();
  e.more->faces.clear();
  for (const EntityRecord *c : children) {
    if (c == nullptr) continue;
    const Entity &v = c->entity;
    if (c->type == kVertexPfaceFace) {
      if (!v.more->faces.empty()) e.more->faces.push_back(v.more->faces[0]);
      continue;
    }
    if (c->type < kVertex2d || c->type > kVertexPface || v.points.empty()) continue;
    e.points.push_back(v.points[0]);
    e.more->bulges.push_back(v.more->bulges.empty() ? 0 : v.more->bulges[0]);
    e.more->vertex_flags.push_back(v.more->vertex_flags.empty() ? 0 : v.more->vertex_flags[0]);
  }
  if ((e.more->flags & 64) && e.more->mesh_m == 0) {
    e.more->mesh_m = static_cast<int>(e.points.size());
    e.more->mesh_n = static_cast<int>(e.more->faces.size());
  }
}

}  // namespace dwg
}  // namespace cadkit
