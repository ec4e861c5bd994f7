// The object reader of binary drawings: every object the object map
// addresses is read through its common part, the tables, block records and
// layouts the kit needs are decoded here, entities by their kind's decoder;
// then references are resolved and the database assembled.
#include "cadplugin/kit/dwg_reader.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "cadplugin/kit/dwg_internal.h"
#include "cadplugin/kit/dwg_objects.h"
#include "cadplugin/kit/kit_error.h"

namespace cadkit {

namespace dwg {
namespace {

constexpr size_t kMaxObjects = size_t(1) << 21;
constexpr size_t kMaxMapRun = 2048;
constexpr uint32_t kMaxOwned = 1u << 22;
constexpr int kMaxEedItems = 1 << 16;

struct MapEntry {
  uint64_t handle;
  uint64_t offset;
};

// The object map: runs of at most 2 KB, each a big-endian size, pairs of
// handle and offset increments counted from 0 in each run, and a checksum.
std::vector<MapEntry> read_object_map(const Section &map, size_t objects_size) {
  std::vector<MapEntry> out;
  size_t at = 0;
  while (map.size - at >= 2) {
    const size_t run = (size_t(map.data[at]) << 8) | map.data[at + 1];
    if (run <= 2) break;
    if (run > kMaxMapRun || run > map.size - at) throw KitError(KitResult::kTruncated, "object map");
    BitReader r(map.data + at + 2, run - 2, Version::kR2000);
    uint64_t handle = 0;
    int64_t offset = 0;
    while (r.left() >= 8) {
      handle += r.UMC();
      offset += r.MC();
      if (offset >= 0 && uint64_t(offset) < objects_size) out.push_back({handle, uint64_t(offset)});
      if (out.size() > kMaxObjects) throw KitError(KitResult::kTooLarge, "object map");
    }
    at += run + 2;
    if (at > map.size) break;
  }
  return out;
}

bool fixed_entity(int type) {
  return (type >= kText && type <= kXline) || (type >= kOleFrame && type <= kMLine) ||
         type == kOle2Frame || type == kLwPolyline || type == kHatch || type == kProxyEntity;
}

int type_of_class(const std::string &name) {
  static const struct {
    const char *name;
    int type;
  } kNamed[] = {
      {"LWPOLYLINE", kLwPolyline}, {"HATCH", kHatch}, {"LAYOUT", kLayout},
      {"DICTIONARY", kDictionary}, {"XRECORD", kXrecord}, {"PLACEHOLDER", kPlaceholder},
      {"ACDBPLACEHOLDER", kPlaceholder}, {"GROUP", kGroup}, {"MLINESTYLE", kMlineStyle},
      {"OLE2FRAME", kOle2Frame}, {"VBA_PROJECT", kVbaProject},
  };
  for (const auto &n : kNamed)
    if (name == n.name) return n.type;
  return -1;
}

struct LayerInfo {
  Layer layer;
  uint64_t linetype = 0;
};

struct BlockInfo {
  std::string name;
  Vec3 base;
  std::vector<uint64_t> owned;  // 2004+: the entities in drawing order
  uint64_t first = 0, last = 0;  // before 2004: the first and last entity
};

struct LayoutInfo {
  Layout layout;
  uint64_t block = 0;
};

class ObjectReader {
 public:
  ObjectReader(const Sections &file, Database &db, DwgReadStats *stats)
      : file_(file), db_(db), stats_(stats != nullptr ? *stats : own_stats_) {}
  void run();

 private:
  void read_object(const MapEntry &entry);
  void read_entity(int type, ObjectStreams &s);
  void read_common_object(ObjectStreams &s, uint64_t *owner);
  void read_table_entry_name(ObjectStreams &s, std::string *name);
  void read_layer(ObjectStreams &s);
  std::vector<uint64_t> read_table_entries(ObjectStreams &s);
  void read_linetype(ObjectStreams &s);
  void read_style(ObjectStreams &s);
  void read_vport(ObjectStreams &s);
  void read_block_header(ObjectStreams &s);
  void read_block_control(ObjectStreams &s);
  void read_layout(ObjectStreams &s);
  void skip_eed(BitReader &d);
  std::vector<double> mview_reals(BitReader d) const;
  bool before(Version v) const { return int(file_.version) < int(v); }
  bool at_least(Version v) const { return int(file_.version) >= int(v); }

  void assemble();
  void assemble_layers();
  void assemble_blocks();
  void resolve_references();
  void place_entities();
  std::string name_of(const std::map<uint64_t, std::string> &names, uint64_t handle) const {
    auto it = names.find(handle);
    return it == names.end() ? std::string() : it->second;
  }

  const Sections &file_;
  Database &db_;
  DwgReadStats own_stats_;
  DwgReadStats &stats_;
  std::map<int, ClassDef> classes_;
  std::map<uint64_t, LayerInfo> layers_;
  std::vector<uint64_t> layer_map_order_;
  std::vector<uint64_t> layer_table_order_;
  std::map<uint64_t, std::string> linetype_names_;
  std::map<uint64_t, std::string> style_names_;
  std::map<uint64_t, BlockInfo> blocks_;
  std::vector<uint64_t> block_order_;
  std::vector<LayoutInfo> layouts_;
  std::vector<EntityRecord> entities_;
  bool active_view_ = false;
  uint64_t eed_at_ = 0;  // where the extended data of the object being read begins
  uint64_t model_block_ = 0, paper_block_ = 0;  // as the block table names them
  // Filled as the database is assembled: names by handle.
  std::map<uint64_t, std::string> layer_names_;
  std::map<uint64_t, std::string> block_keys_;   // upper-case, as the database keys blocks
  std::map<uint64_t, std::string> block_names_;
};

void ObjectReader::run() {
  try {
    classes_ = read_classes(file_);
  } catch (const KitError &) {
    // Without classes only the fixed object types are known.
  }
  read_header_vars(file_, db_);
  const std::vector<MapEntry> map = read_object_map(file_.handles, file_.objects.size);
  if (map.empty()) throw KitError(KitResult::kBadValue, "object map");
  // Each place and each handle is read once: a map that names one object
  // over and over does not make it many.
  std::unordered_set<uint64_t> places, handles;
  for (const MapEntry &entry : map) {
    if (!places.insert(entry.offset).second || !handles.insert(entry.handle).second) continue;
    try {
      ++stats_.objects;
      read_object(entry);
    } catch (const KitError &e) {
      // A damaged object is left out; the rest of the drawing stands.
      if (e.code() == KitResult::kOutOfMemory) throw;
      ++stats_.damaged;
    } catch (const std::bad_alloc &) {
      throw KitError(KitResult::kOutOfMemory, "objects");
    }
  }
  assemble();
}

void ObjectReader::skip_eed(BitReader &d) {
  for (int i = 0; i < kMaxEedItems; ++i) {
    const uint16_t size = d.BS();
    if (size == 0) return;
    (void)d.H();
    d.skip(uint64_t(size) * 8);
  }
  throw KitError(KitResult::kTooLarge, "extended data");
}

// The real numbers of the "MVIEW" extended data in which R13 and R14
// viewports keep their view, in file order. Items are a code byte and a
// value whose size the code gives.
std::vector<double> ObjectReader::mview_reals(BitReader d) const {
  std::vector<double> reals;
  for (int block = 0; block < kMaxEedItems; ++block) {
    const uint16_t size = d.BS();
    if (size == 0) break;
    (void)d.H();
    const uint64_t end = d.pos() + uint64_t(size) * 8;
    bool mview = false;
    while (d.pos() + 8 <= end) {
      const uint8_t code = d.RC();
      if (code == 0) {
        const unsigned n = d.RC();
        (void)d.RS();  // code page
        std::string text(n, '\0');
        for (unsigned i = 0; i < n; ++i) text[i] = char(d.RC());
        mview = mview || text == "MVIEW";
      } else if (code == 2) {
        (void)d.RC();
      } else if (code == 3 || code == 5) {
        d.skip(64);
      } else if (code == 4) {
        d.skip(uint64_t(d.RC()) * 8);
      } else if (code >= 10 && code <= 13) {
        d.skip(3 * 64);
      } else if (code >= 40 && code <= 42) {
        const double v = d.RD();
        if (mview) reals.push_back(v);
      } else if (code == 70) {
        d.skip(16);
      } else if (code == 71) {
        d.skip(32);
      } else {
        break;  // an item the format does not have: the rest is not read
      }
    }
    if (mview) return reals;
    d.seek(end);
  }
  return reals;
}

void ObjectReader::read_object(const MapEntry &entry) {
  const Version v = file_.version;
  const uint8_t *base = file_.objects.data;
  const size_t total = file_.objects.size;
  BitReader head(base + entry.offset, total - size_t(entry.offset), v);
  const uint32_t size = head.MS();
  const uint64_t handle_bits = at_least(Version::kR2010) ? head.UMC() : 0;
  const size_t start = size_t(entry.offset) + size_t(head.pos() / 8);
  if (start > total || size > total - start) throw KitError(KitResult::kTruncated, "object");
  const uint64_t all_bits = uint64_t(size) * 8;
  BitReader d(base + start, size, v);
  const uint16_t raw_type = d.OT();
  int type = raw_type;
  bool entity = fixed_entity(type);
  if (raw_type >= 500 && raw_type != kProxyEntity && raw_type != kProxyObject) {
    auto it = classes_.find(raw_type);
    if (it == classes_.end()) return;  // an unknown class: nothing to read it by
    entity = it->second.entity;
    type = type_of_class(it->second.dxf_name);
    if (type < 0) return;
  }
  uint64_t bitsize = 0;
  if (at_least(Version::kR2000) && before(Version::kR2010)) bitsize = d.RL();
  if (at_least(Version::kR2010)) {
    if (handle_bits > all_bits) throw KitError(KitResult::kBadValue, "handle stream size");
    bitsize = all_bits - handle_bits;
  }
  ObjectStreams s;
  s.version = v;
  s.codepage = file_.codepage;
  s.handle = d.H().value;
  eed_at_ = d.pos();
  skip_eed(d);
  if (entity && d.B()) {
    const uint64_t bytes = at_least(Version::kR2010) ? d.BLL() : d.RL();
    if (bytes > d.left() / 8) throw KitError(KitResult::kTruncated, "entity graphics");
    d.skip(bytes * 8);
  }
  if (before(Version::kR2000)) bitsize = d.RL();
  if (bitsize > all_bits || bitsize < d.pos()) throw KitError(KitResult::kBadValue, "object size");
  s.handles = d;
  s.handles.seek(bitsize);
  if (at_least(Version::kR2007)) {
    const uint64_t end = locate_strings(d, 0, bitsize, &s.strings);
    d.set_limit(end);
  } else {
    d.set_limit(bitsize);
    s.strings = d;
  }
  s.data = d;
  if (entity) {
    read_entity(type, s);
    return;
  }
  switch (type) {
    case kLayerObject: read_layer(s); break;
    case kLayerControl: layer_table_order_ = read_table_entries(s); break;
    case kLtype: read_linetype(s); break;
    case kStyle: read_style(s); break;
    case kVport: read_vport(s); break;
    case kBlockHeader: read_block_header(s); break;
    case kBlockControl: read_block_control(s); break;
    case kLayout: read_layout(s); break;
    default: break;
  }
}

// The common part of an entity, then its kind's own part.
void ObjectReader::read_entity(int type, ObjectStreams &s) {
  BitReader &d = s.data;
  EntityRecord rec;
  rec.handle = s.handle;
  rec.type = type;
  rec.entmode = int(d.BB());
  const uint32_t reactors = d.BL();
  if (reactors > d.left() + s.handles.left()) throw KitError(KitResult::kTooLarge, "reactors");
  bool xdic_missing = false;
  if (at_least(Version::kR2004)) xdic_missing = d.B() != 0;
  if (at_least(Version::kR2013)) (void)d.B();  // binary data
  bool layer_linetype = false;
  if (before(Version::kR2000)) layer_linetype = d.B() != 0;
  bool nolinks = true;
  if (before(Version::kR2004)) nolinks = d.B() != 0;
  bool book = false;
  rec.entity.color = d.ENC(&book);
  rec.entity.more->linetype_scale = d.BD();
  int plotstyle_flags = 0, material_flags = 0;
  bool full_style = false, face_style = false, edge_style = false;
  if (at_least(Version::kR2000)) {
    rec.linetype_flags = int(d.BB());
    plotstyle_flags = int(d.BB());
  }
  if (at_least(Version::kR2007)) {
    material_flags = int(d.BB());
    (void)d.RC();  // shadows
  }
  if (at_least(Version::kR2010)) {
    full_style = d.B() != 0;
    face_style = d.B() != 0;
    edge_style = d.B() != 0;
  }
  const uint16_t invisible = d.BS();
  if (at_least(Version::kR2000)) (void)d.RC();  // line weight

  if (rec.entmode == 0) rec.owner = s.ref();
  for (uint32_t i = 0; i < reactors; ++i) (void)s.ref();
  if (!xdic_missing) (void)s.ref();
  if (before(Version::kR2000)) {
    rec.layer = s.ref();
    if (!layer_linetype) {
      rec.linetype = s.ref();
      rec.linetype_flags = 3;
    }
  }
  if (!nolinks) {
    (void)s.ref();  // previous entity
    (void)s.ref();  // next entity
  }
  if (at_least(Version::kR2004) && book) (void)s.ref();
  if (at_least(Version::kR2000)) {
    rec.layer = s.ref();
    if (rec.linetype_flags == 3) rec.linetype = s.ref();
  }
  if (at_least(Version::kR2007) && material_flags == 3) (void)s.ref();
  if (at_least(Version::kR2000) && plotstyle_flags == 3) (void)s.ref();
  if (full_style) (void)s.ref();
  if (face_style) (void)s.ref();
  if (edge_style) (void)s.ref();
  rec.entity.paper_space = rec.entmode == 1;
  if (invisible & 1) return;  // hidden entities are never drawn
  if (!decode_entity_body(type, s, rec)) return;
  if (s.data.pos() != s.data.limit() || s.handles.left() >= 8) ++stats_.misread;
  if (rec.entity.kind == EntityKind::kViewport && before(Version::kR2000)) {
    BitReader eed = s.data;
    eed.seek(eed_at_);
    try {
      apply_mview(rec.entity, mview_reals(eed));
    } catch (const KitError &) {
      // Extended data that ends early gives the viewport no view.
    }
  }
  entities_.push_back(std::move(rec));
}

void ObjectReader::read_common_object(ObjectStreams &s, uint64_t *owner) {
  BitReader &d = s.data;
  const uint32_t reactors = d.BL();
  if (reactors > s.handles.left()) throw KitError(KitResult::kTooLarge, "reactors");
  bool xdic_missing = false;
  if (at_least(Version::kR2004)) xdic_missing = d.B() != 0;
  if (at_least(Version::kR2013)) (void)d.B();
  const uint64_t parent = s.ref();
  if (owner != nullptr) *owner = parent;
  for (uint32_t i = 0; i < reactors; ++i) (void)s.ref();
  if (!xdic_missing) (void)s.ref();
}

void ObjectReader::read_table_entry_name(ObjectStreams &s, std::string *name) {
  *name = s.text();
  (void)s.data.B();  // referenced
  // The external reference index is gone from 2007 on.
  if (before(Version::kR2007)) (void)s.data.BS();
  (void)s.data.B();  // depends on an external reference
}

void ObjectReader::read_layer(ObjectStreams &s) {
  BitReader &d = s.data;
  read_common_object(s, nullptr);
  LayerInfo info;
  read_table_entry_name(s, &info.layer.name);
  if (before(Version::kR2000)) {
    // Frozen, on, frozen in new viewports, locked; a layer that is off has
    // a negative colour number as well, which is what is taken.
    info.layer.frozen = d.B() != 0;
    (void)d.B();
    (void)d.B();
    (void)d.B();
  } else {
    const uint16_t flags = d.BS();
    info.layer.frozen = (flags & 1) != 0;
    info.layer.off = (flags & 2) != 0;
  }
  int index = 0;
  Color c = s.cmc(&index);
  if (index < 0) info.layer.off = true;
  if (c.method == kByLayer || c.method == kByBlock) c = Color::by_index(7);
  info.layer.color = c;
  (void)s.ref();  // external reference block
  if (at_least(Version::kR2000)) (void)s.ref();  // plot style
  if (at_least(Version::kR2007)) (void)s.ref();  // material
  info.linetype = s.ref();
  if (!layers_.count(s.handle)) layer_map_order_.push_back(s.handle);
  layers_[s.handle] = info;
}

// The entries a table's control object lists, in table order.
std::vector<uint64_t> ObjectReader::read_table_entries(ObjectStreams &s) {
  read_common_object(s, nullptr);
  const uint32_t count = s.data.BS();
  if (count > s.handles.left() / 8) throw KitError(KitResult::kTooLarge, "table entries");
  std::vector<uint64_t> entries;
  for (uint32_t i = 0; i < count; ++i) entries.push_back(s.ref());
  return entries;
}

// The block table: its entries, then the model-space and the current
// paper-space block records.
void ObjectReader::read_block_control(ObjectStreams &s) {
  (void)read_table_entries(s);
  model_block_ = s.ref();
  paper_block_ = s.ref();
}

void ObjectReader::read_linetype(ObjectStreams &s) {
  BitReader &d = s.data;
  read_common_object(s, nullptr);
  std::string name;
  read_table_entry_name(s, &name);
  (void)s.text();  // description
  (void)d.BD();    // pattern length
  (void)d.RC();    // alignment
  const unsigned count = d.RC();
  Linetype lt;
  for (unsigned i = 0; i < count; ++i) {
    lt.dashes.push_back(d.BD());
    (void)d.BS();   // shape number
    (void)d.RD();   // offset
    (void)d.RD();
    (void)d.BD();   // scale
    (void)d.BD();   // rotation
    (void)d.BS();   // shape flags
  }
  linetype_names_[s.handle] = name;
  const std::string key = to_upper(name);
  for (double &dash : lt.dashes)
    if (!std::isfinite(dash)) dash = 0;
  if (key != "BYLAYER" && key != "BYBLOCK") db_.linetypes[key] = lt;
}

void ObjectReader::read_style(ObjectStreams &s) {
  BitReader &d = s.data;
  read_common_object(s, nullptr);
  std::string name;
  read_table_entry_name(s, &name);
  (void)d.B();   // vertical
  (void)d.B();   // shape file
  (void)d.BD();  // fixed height
  (void)d.BD();  // width factor
  (void)d.BD();  // oblique angle
  (void)d.RC();  // generation
  (void)d.BD();  // last height
  const std::string file = s.text();
  style_names_[s.handle] = name;
  const std::string face = printable_face(truetype_family(file));
  if (!face.empty() && !name.empty()) db_.text_faces[to_upper(name)] = face;
}

void ObjectReader::read_vport(ObjectStreams &s) {
  BitReader &d = s.data;
  read_common_object(s, nullptr);
  std::string name;
  read_table_entry_name(s, &name);
  if (to_upper(name) != "*ACTIVE" || active_view_) return;
  ActiveView view;
  view.height = d.BD();
  const double width = d.BD();  // kept as the view's width
  view.center = d.RD2();
  if (!std::isfinite(view.height) || !std::isfinite(width) || !std::isfinite(view.center.x) ||
      !std::isfinite(view.center.y) || !(view.height > 0))
    return;
  view.aspect = width > 0 ? width / view.height : 1;
  view.present = true;
  db_.active_view = view;
  active_view_ = true;
}

void ObjectReader::read_block_header(ObjectStreams &s) {
  BitReader &d = s.data;
  read_common_object(s, nullptr);
  BlockInfo info;
  read_table_entry_name(s, &info.name);
  (void)d.B();  // anonymous
  (void)d.B();  // has attributes
  const bool xref = d.B() != 0;
  const bool overlaid = d.B() != 0;
  if (at_least(Version::kR2000)) (void)d.B();  // loaded
  uint32_t owned = 0;
  if (at_least(Version::kR2004) && !xref && !overlaid) {
    owned = d.BL();
    if (owned > kMaxOwned || owned > s.handles.left() / 8) throw KitError(KitResult::kTooLarge, "block entities");
  }
  info.base = d.BD3();
  blocks_[s.handle] = info;
  block_order_.push_back(s.handle);
  BlockInfo &b = blocks_[s.handle];
  // The rest of the data (path, inserts, description, preview) is not used;
  // the handles follow the common ones.
  if (before(Version::kR2004)) (void)s.ref();
  (void)s.ref();  // the BLOCK entity
  if (before(Version::kR2004)) {
    if (!xref && !overlaid) {
      b.first = s.ref();
      b.last = s.ref();
    }
  } else {
    for (uint32_t i = 0; i < owned; ++i) b.owned.push_back(s.ref());
  }
}

void ObjectReader::read_layout(ObjectStreams &s) {
  BitReader &d = s.data;
  read_common_object(s, nullptr);
  LayoutInfo info;
  Layout &l = info.layout;
  // The plot settings first.
  (void)s.text();  // page setup
  (void)s.text();  // plotter
  (void)d.BS();    // plot flags
  for (int i = 0; i < 4; ++i) (void)d.BD();  // margins
  const double w = d.BD(), h = d.BD();
  (void)s.text();  // paper size name
  (void)d.BD2();   // plot origin
  (void)d.BS();    // paper units
  (void)d.BS();    // rotation
  (void)d.BS();    // plot type
  (void)d.BD2();   // window
  (void)d.BD2();
  if (before(Version::kR2004)) (void)s.text();  // plot view name
  (void)d.BD();    // real world units
  (void)d.BD();    // drawing units
  (void)s.text();  // style sheet
  (void)d.BS();    // scale type
  (void)d.BD();    // scale factor
  (void)d.BD2();   // paper image origin
  if (at_least(Version::kR2004)) {
    (void)d.BS();
    (void)d.BS();
    (void)d.BS();
  }
  if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w < 1e6 && h < 1e6) {
    l.paper_width = w;
    l.paper_height = h;
  }
  // Then the layout's own part.
  l.name = s.text();
  l.tab_order = d.BS();
  (void)d.BS();    // flags
  (void)d.BD3();   // UCS origin
  l.limits_min = d.RD2();
  l.limits_max = d.RD2();
  l.has_limits = std::isfinite(l.limits_min.x) && std::isfinite(l.limits_min.y) &&
                 std::isfinite(l.limits_max.x) && std::isfinite(l.limits_max.y);
  if (at_least(Version::kR2004)) (void)s.ref();  // plot view
  if (at_least(Version::kR2007)) (void)s.ref();  // visual style
  info.block = s.ref();
  if (l.name.empty()) return;
  l.model = to_upper(l.name) == "MODEL";
  layouts_.push_back(info);
}

void ObjectReader::assemble() {
  assemble_layers();
  assemble_blocks();
  resolve_references();
  place_entities();
  for (LayoutInfo &info : layouts_) {
    if (info.block != 0 && block_keys_.count(info.block)) info.layout.block_handle = handle_text(info.block);
    db_.layouts.push_back(info.layout);
  }
  complete_layouts(db_);
}

// Layers in table order, then any the table does not list.
void ObjectReader::assemble_layers() {
  std::vector<uint64_t> order = layer_table_order_;
  std::unordered_set<uint64_t> seen(order.begin(), order.end());
  for (uint64_t h : layer_map_order_)
    if (seen.insert(h).second) order.push_back(h);
  for (uint64_t h : order) {
    auto it = layers_.find(h);
    if (it == layers_.end()) continue;
    Layer layer = it->second.layer;
    const std::string lt = name_of(linetype_names_, it->second.linetype);
    if (!lt.empty()) layer.linetype = lt;
    layer_names_[h] = layer.name;
    db_.layers.push_back(layer);
  }
}

// Block records. Every paper-space record is named "*Paper_Space" in the
// file; all but the current one take a number, as DXF files name them.
void ObjectReader::assemble_blocks() {
  if (paper_block_ == 0 || !blocks_.count(paper_block_)) {
    for (uint64_t h : block_order_)
      if (to_upper(blocks_[h].name) == kPaperBlock) {
        paper_block_ = h;
        break;
      }
  }
  int paper_number = 0;
  std::map<std::string, int> anonymous;
  for (uint64_t h : block_order_) {
    BlockInfo &info = blocks_[h];
    if (info.name.empty()) continue;
    if (to_upper(info.name) == kPaperBlock && h != paper_block_)
      info.name = "*Paper_Space" + std::to_string(paper_number++);
    // Anonymous blocks ("*D", "*U", "*X" ...) are numbered as DXF files
    // number them; any other name met twice takes the handle.
    if (info.name.size() == 2 && info.name[0] == '*')
      info.name += std::to_string(++anonymous[info.name]);
    if (db_.blocks.count(to_upper(info.name))) info.name += "_" + handle_text(h);
    const std::string key = to_upper(info.name);
    BlockRecord &b = db_.blocks[key];
    b.name = info.name;
    b.base = info.base;
    b.handle = handle_text(h);
    db_.block_names_by_handle[b.handle] = key;
    block_keys_[h] = key;
    block_names_[h] = info.name;
  }
  ensure_space_blocks(db_);
}

// Names for the references of entities, and polylines and inserts completed
// from what they own.
void ObjectReader::resolve_references() {
  std::unordered_map<uint64_t, size_t> at;
  std::unordered_map<uint64_t, std::vector<size_t>> children;
  for (size_t i = 0; i < entities_.size(); ++i) {
    at[entities_[i].handle] = i;
    if (entities_[i].entmode == 0) children[entities_[i].owner].push_back(i);
  }
  for (EntityRecord &rec : entities_) {
    Entity &e = rec.entity;
    const std::string layer = name_of(layer_names_, rec.layer);
    e.layer = layer.empty() ? "0" : layer;
    if (rec.linetype_flags == 1) e.more->linetype = "BYBLOCK";
    else if (rec.linetype_flags == 2) e.more->linetype = "CONTINUOUS";
    else if (rec.linetype_flags == 3) e.more->linetype = name_of(linetype_names_, rec.linetype);
    if (rec.style != 0) e.more->style = name_of(style_names_, rec.style);
    if (rec.block != 0) e.more->block = name_of(block_names_, rec.block);
  }
  for (EntityRecord &rec : entities_) {
    if (!rec.has_owned) continue;
    std::vector<const EntityRecord *> list;
    if (!rec.owned.empty()) {
      for (uint64_t h : rec.owned) {
        auto it = at.find(h);
        if (it != at.end() && &entities_[it->second] != &rec) list.push_back(&entities_[it->second]);
      }
    } else {
      auto it = children.find(rec.handle);
      if (it != children.end())
        for (size_t i : it->second) list.push_back(&entities_[i]);
    }
    attach_owned(rec, list);
  }
}

// Entities into their blocks, in each block's own order where it gives one.
void ObjectReader::place_entities() {
  const BlockRecord *model = db_.find_block(kModelBlock);
  const BlockRecord *paper = db_.find_block(kPaperBlock);
  std::map<std::string, std::vector<size_t>> placed;
  std::map<std::string, uint64_t> handle_of_key;
  for (const auto &bk : block_keys_) handle_of_key.emplace(bk.second, bk.first);
  for (size_t i = 0; i < entities_.size(); ++i) {
    const EntityRecord &rec = entities_[i];
    if (rec.marker) continue;
    std::string key;
    if (rec.entmode == 0) {
      auto it = block_keys_.find(rec.owner);
      if (it == block_keys_.end()) continue;  // owned by another entity
      key = it->second;
    } else {
      // The spaces as the block table names them, else by their names.
      auto it = block_keys_.find(rec.entmode == 1 ? paper_block_ : model_block_);
      key = it != block_keys_.end() ? it->second : rec.entmode == 1 ? kPaperBlock : kModelBlock;
      if ((rec.entmode == 1 ? paper : model) == nullptr) continue;
    }
    placed[key].push_back(i);
  }
  for (auto &kv : placed) {
    BlockRecord *b = db_.find_block(kv.first);
    if (b == nullptr) continue;
    std::vector<size_t> &list = kv.second;
    // Drawing order: the block's entity list (2004 on), else handle order.
    auto key = handle_of_key.find(kv.first);
    auto info = key == handle_of_key.end() ? blocks_.end() : blocks_.find(key->second);
    if (info != blocks_.end() && !info->second.owned.empty()) {
      std::unordered_map<uint64_t, size_t> rank;
      for (size_t r = 0; r < info->second.owned.size(); ++r) rank.emplace(info->second.owned[r], r);
      std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t c) {
        auto ra = rank.find(entities_[a].handle), rc = rank.find(entities_[c].handle);
        const size_t xa = ra == rank.end() ? SIZE_MAX : ra->second;
        const size_t xc = rc == rank.end() ? SIZE_MAX : rc->second;
        return xa < xc;
      });
    }
    // The file keeps no viewport numbers: they follow the block's order,
    // the first being the layout's own (overall) viewport.
    int viewports = 0;
    for (size_t i : list) {
      Entity &e = entities_[i].entity;
      if (e.kind == EntityKind::kViewport) e.more->vp_id = ++viewports;
      b->entities.push_back(std::move(e));
    }
  }
}

}  // namespace
}  // namespace dwg

bool dwg_looks_like(const uint8_t *data, size_t size) {
  return data != nullptr && size >= 6 && data[0] == 'A' && data[1] == 'C' && data[2] >= '0' &&
         data[2] <= '9';
}

void dwg_read(const uint8_t *data, size_t size, Database &db, DwgReadStats *stats) {
  using namespace dwg;
  const Version v = file_version(data, size);
  Sections sections;
  if (int(v) <= int(Version::kR2000)) sections = read_sections_r13(data, size, v);
  else if (v == Version::kR2007) sections = read_sections_r2007(data, size);
  else sections = read_sections_r2004(data, size, v);
  db.version = std::string(reinterpret_cast<const char *>(data), 6);
  ObjectReader reader(sections, db, stats);
  reader.run();
}

}  // namespace cadkit
