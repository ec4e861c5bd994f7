// The structure of a DXF file: sections, tables, blocks, entities and the
// layout objects, read from its groups into the database.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cadplugin/kit/dxf_reader.h"
#include "cadplugin/kit/kit_error.h"
#include "cadplugin/kit/tessellate.h"

namespace cadkit {

// Defined in dxf_reader.cpp. This is a second declaration written by hand, so a change to that
// signature has to be made here too.
std::string dxf_text(std::string_view raw, bool utf8_file);

namespace {

// Groups of one record: from its code-0 group up to the next one.
struct Record {
  const DxfGroup *begin;
  const DxfGroup *end;
  // Relies on begin being a code-0 group. next_record() ensures this as long as it is called while
  // the cursor stands on one.
  std::string_view type() const { return begin->text; }
};

// kModelBlock or kPaperBlock when the text names a space, else empty text.
std::string space_name(std::string_view text) {
  // Both constants are compared with upper-case text, so "*model_space" and "*Model_Space" count
  // as the same space.
  const std::string upper = to_upper(std::string(text));
  return upper == kModelBlock || upper == kPaperBlock ? upper : std::string();
}

// Pulls groups one at a time and keeps one as look-ahead in cur_. run() picks a reader for each
// section; that reader gathers whole records with next_record() and hands them to the read_ method
// for their type, which stores the result in db_. The parser holds only references, so the groups
// and the database must outlive it.
class Parser {
 public:
  // Loads the first group at once, so that cur() and at_end() mean something before run() starts.
  Parser(DxfGroups &groups, Database &db) : groups_(groups), db_(db) { advance(); }
  void run();

 private:
  bool at_end() const { return !have_; }
  void advance() { have_ = groups_.next(cur_); }
  // Moves to the next record of the section: false at its end.
  bool at_record();
  // Holds real data only while at_end() is false, so test that first.
  const DxfGroup &cur() const { return cur_; }
  // The groups of the current record, valid until the next call.
  Record next_record();
  // For names and contents kept in the database. Type names, handles and section names are
  // compared as raw bytes instead.
  std::string text(const DxfGroup &g) const { return dxf_text(g.text, utf8_); }

  void read_header();
  void read_tables();
  void read_blocks();
  void read_entities(BlockRecord *into);
  void read_objects();
  void skip_section();
  void finish();

  // False for a type the table in entity_kind does not list. The record is already consumed by
  // then, so the caller just goes on.
  bool read_entity(const Record &r, Entity &e);
  void read_followers(Entity &e);
  void place_entity(Entity &&e, BlockRecord *into);
  void read_layer(const Record &r);
  void read_vport(const Record &r);
  void read_block_record(const Record &r);
  void read_style(const Record &r);
  void read_linetype(const Record &r);
  void read_layout(const Record &r);

  DxfGroups &groups_;
  DxfGroup cur_;
  bool have_ = false;
  std::vector<DxfGroup> record_;  // the groups of the record being read
  Database &db_;
  // Set from $ACADVER in the header, so it applies only to text read after that section.
  bool utf8_ = false;
  int sections_ = 0;  // sections closed by their ENDSEC
};

// Copies the current code-0 group and all groups up to the next code 0, which becomes the new
// cur_. A record therefore holds at least one group. The storage is reused: the next call
// overwrites what an earlier Record points to, so finish with one before reading another.
Record Parser::next_record() {
  record_.clear();
  record_.push_back(cur_);
  advance();
  while (!at_end() && cur().code != 0) {
    record_.push_back(cur_);
    advance();
  }
  return Record{record_.data(), record_.data() + record_.size()};
}

bool Parser::at_record() {
  while (!at_end() && cur().code != 0) advance();
  // ENDSEC is left unread on purpose. The section readers call skip_section() after their loop,
  // and that call both consumes and counts it.
  return !at_end() && cur().text != "ENDSEC" && cur().text != "EOF";
}

// Walks the top level of the file. Sections may come in any order and may repeat; their contents
// add up in the database.
void Parser::run() {
  while (!at_end()) {
    if (cur().code != 0) {
      advance();
      continue;
    }
    if (cur().text == "EOF") break;
    if (cur().text != "SECTION") {
      // A record outside any section is dropped whole.
      next_record();
      continue;
    }
    // Steps from the SECTION group to its name in code 2. A section without a name keeps name
    // empty and ends in skip_section().
    advance();
    if (at_end()) break;
    std::string name;
    if (cur().code == 2) {
      name = cur().text;
      advance();
    }
    if (name == "HEADER") read_header();
    else if (name == "TABLES") read_tables();
    else if (name == "BLOCKS") read_blocks();
    else if (name == "ENTITIES") read_entities(nullptr);
    else if (name == "OBJECTS") read_objects();
    else skip_section();
  }
  // Bytes that open like DXF but hold no whole section are no drawing.
  if (sections_ == 0) throw KitError(KitResult::kTruncated, "no complete section");
  // Runs after the last section, so the helpers see blocks and layouts from the whole file, in
  // whatever order the sections stood.
  finish();
}

// Reads on to the end of the current section and steps over its ENDSEC. Only here does sections_
// grow, so a section cut off by EOF or by the end of the data keeps what was read but is not
// counted. EOF itself stays current for run() to stop at.
void Parser::skip_section() {
  while (!at_end() && !(cur().code == 0 && (cur().text == "ENDSEC" || cur().text == "EOF"))) advance();
  if (!at_end() && cur().text == "ENDSEC") {
    advance();
    ++sections_;
  }
}

void Parser::read_header() {
  // Name of the variable whose values follow. It lasts until the next code 9, so the 10, 20 and 30
  // after $EXTMIN append three numbers, x, y and z, to the same entry. Values before the first
  // name are ignored.
  std::string var;
  while (!at_end()) {
    const DxfGroup &g = cur();
    if (g.code == 0) break;
    if (g.code == 9) {
      var = g.text;
    } else if (!var.empty()) {
      if (var == "$ACADVER" && g.code == 1) {
        // "AC1015" gives 1015 below and leaves the text as code-page bytes; "AC1021" gives 1021
        // and switches to UTF-8.
        db_.version = g.text;
        // R2007 (AC1021) and later store text as UTF-8.
        utf8_ = g.text.size() >= 6 && g.text.compare(0, 2, "AC") == 0 &&
                std::atoi(std::string(g.text.substr(2)).c_str()) >= 1021;
      } else if (g.code >= 10 && g.code < 60) {
        db_.header[var].push_back(g.as_double());
      } else if (g.code >= 60 && g.code < 100) {
        db_.header[var].push_back(double(g.as_int()));
        // Any value other than 0 is stored as 1, so tilemode takes one of two values here.
        if (var == "$TILEMODE") db_.tilemode = g.as_int() != 0 ? 1 : 0;
      }
    }
    advance();
  }
  skip_section();
}

void Parser::read_tables() {
  // The TABLE and ENDTAB records also pass through this loop. They match no type below and are
  // dropped, so entries are known by their own type and not by the table around them.
  while (at_record()) {
    Record r = next_record();
    if (r.type() == "LAYER") read_layer(r);
    else if (r.type() == "VPORT") read_vport(r);
    else if (r.type() == "BLOCK_RECORD") read_block_record(r);
    else if (r.type() == "STYLE") read_style(r);
    else if (r.type() == "LTYPE") read_linetype(r);
  }
  skip_section();
}

void Parser::read_layer(const Record &r) {
  Layer layer;
  bool named = false;
  bool true_color = false;
  for (const DxfGroup *g = r.begin + 1; g < r.end; ++g) {
    switch (g->code) {
      case 2: layer.name = text(*g); named = true; break;
      case 6: layer.linetype = text(*g); break;
      case 62: {
        int64_t v = g->as_int();
        // The sign carries the on/off state and the size carries the colour: -3 is a layer
        // switched off with colour 3.
        if (v < 0) layer.off = true;
        int index = static_cast<int>(std::min<int64_t>(std::llabs(v), 256));
        // An RGB colour from code 420 wins over the index in either order: true_color blocks a
        // later 62, and a later 420 overwrites an earlier one.
        if (!true_color) layer.color = Color::by_index(index);
        break;
      }
      case 420:
        layer.color = Color::true_color(static_cast<uint32_t>(g->as_int()));
        true_color = true;
        break;
      case 430: layer.color.book_name = text(*g); break;
      // Only bit 1 of the flags is looked at, so a value of 5 is frozen and 4 is not.
      case 70: layer.frozen = (g->as_int() & 1) != 0; break;
      default: break;
    }
  }
  // A layer's colour is never "by layer" or "by block".
  if (layer.color.method == kByLayer || layer.color.method == kByBlock) layer.color = Color::by_index(7);
  // A record without a code 2 group is no usable layer. Layers go into a list, so a repeated name
  // gives a second entry.
  if (named) db_.layers.push_back(layer);
}

void Parser::read_vport(const Record &r) {
  std::string name;
  ActiveView v;
  for (const DxfGroup *g = r.begin + 1; g < r.end; ++g) {
    switch (g->code) {
      case 2: name = g->text; break;
      case 12: v.center.x = g->as_double(); break;
      case 22: v.center.y = g->as_double(); break;
      case 40: v.height = g->as_double(); break;
      case 41: v.aspect = g->as_double(); break;
      default: break;
    }
  }
  // A screen split into several tiles has several records named *ACTIVE. The first one is kept and
  // the present flag turns the later ones away.
  if (to_upper(name) == "*ACTIVE" && !db_.active_view.present) {
    v.present = true;
    db_.active_view = v;
  }
}

// Some R14 writers give the record of a space an anonymous name ("*U0")
// and keep the space's own name in the extended data: that name wins.
void Parser::read_block_record(const Record &r) {
  std::string handle, name, space;
  for (const DxfGroup *g = r.begin + 1; g < r.end; ++g) {
    // space_name() gives empty text for strings that name no space, so the search goes on through
    // the extended data until one matches.
    if (g->code == 5) handle = g->text;
    else if (g->code == 2) name = text(*g);
    else if (g->code == 1000 && space.empty()) space = space_name(g->text);
  }
  // Only names that begin with '*' give way. "*U0" with a paper space name in its extended data is
  // filed as kPaperBlock, while a block with an ordinary name keeps it.
  if (!space.empty() && !name.empty() && name[0] == '*') name = space;
  // Handles and names are stored in upper case. read_blocks() looks owners up the same way, so
  // both sides must keep to it.
  if (!handle.empty() && !name.empty()) db_.block_names_by_handle[to_upper(handle)] = to_upper(name);
}

void Parser::read_linetype(const Record &r) {
  std::string name;
  Linetype lt;
  for (const DxfGroup *g = r.begin + 1; g < r.end; ++g) {
    if (g->code == 2) name = text(*g);
    else if (g->code == 49 && lt.dashes.size() < 64) lt.dashes.push_back(g->as_double());
  }
  // Keyed by upper-case name; a later record with the same name replaces the earlier one.
  if (!name.empty()) db_.linetypes[to_upper(name)] = lt;
}

// A text style's TrueType face: the family its extended data names, else
// the font file's name without its extension. Compiled shape fonts (SHX)
// have no face here.
void Parser::read_style(const Record &r) {
  std::string name, file, family;
  for (const DxfGroup *g = r.begin + 1; g < r.end; ++g) {
    if (g->code == 2) name = text(*g);
    else if (g->code == 3) file = text(*g);
    else if (g->code == 1000 && family.empty()) family = text(*g);
  }
  if (name.empty()) return;
  // The font file is consulted only when no 1000 string gave a family.
  if (family.empty()) family = truetype_family(file);
  // Only printable text: the name goes into device commands.
  const std::string clean = printable_face(family);
  // A style that leaves no printable face gets no entry, so whoever looks one up must expect a
  // miss.
  if (!clean.empty()) db_.text_faces[to_upper(name)] = clean;
}

void Parser::read_blocks() {
  while (at_record()) {
    // Drops whatever stands between blocks, record by record, until the next BLOCK.
    if (cur().text != "BLOCK") {
      next_record();
      continue;
    }
    Record r = next_record();
    std::string name, owner;
    Vec3 base;
    bool in_app_group = false;
    for (const DxfGroup *g = r.begin + 1; g < r.end; ++g) {
      // Code 102 opens an application group with text that begins with '{' and closes it with "}".
      // The handles inside use code 330 as well, so without this skip one of them could be taken
      // for the owner.
      if (g->code == 102) in_app_group = !g->text.empty() && g->text[0] == '{';
      if (in_app_group) continue;
      switch (g->code) {
        case 2: name = text(*g); break;
        // The first 330 outside an application group is the owner, that is the handle of the
        // block's BLOCK_RECORD.
        case 330: if (owner.empty()) owner = g->text; break;
        case 10: base.x = g->as_double(); break;
        case 20: base.y = g->as_double(); break;
        case 30: base.z = g->as_double(); break;
        default: break;
      }
    }
    std::string key = to_upper(name);
    if (!owner.empty()) {
      // The block of a space record that carries another name.
      auto named = db_.block_names_by_handle.find(to_upper(owner));
      // The table's name is used only where it is a space. In other cases the name in the BLOCK
      // record stands.
      if (named != db_.block_names_by_handle.end() && !space_name(named->second).empty())
        key = named->second;
    }
    // The key differs from the name only after the replacement above, so it is one of the two
    // space constants and a two-way choice is enough.
    if (key != to_upper(name)) name = key == kModelBlock ? "*Model_Space" : "*Paper_Space";
    // Finds or creates the entry. A second block with the same key adds its entities to the first
    // one and overwrites name and base.
    BlockRecord &b = db_.blocks[key];
    b.name = name;
    b.base = base;
    if (!owner.empty()) {
      b.handle = to_upper(owner);
      // emplace leaves an entry from the BLOCK_RECORD table as it is and only fills in a handle
      // the table did not give.
      db_.block_names_by_handle.emplace(b.handle, key);
    }
    // The name and owner were copied out of r above, as this call reuses the record storage. It
    // adds no entry to db_.blocks while b is in use, because place_entity() does that only when no
    // block is given.
    read_entities(&b);
  }
  skip_section();
}

// Entities up to ENDBLK (inside a block) or ENDSEC.
void Parser::read_entities(BlockRecord *into) {
  while (at_record()) {
    if (cur().text == "ENDBLK") {
      // Consumes ENDBLK, so that read_blocks() goes on with the next BLOCK.
      next_record();
      return;
    }
    Record r = next_record();
    Entity e;
    // r must be used up here, because read_followers() calls next_record() and overwrites its
    // groups.
    if (!read_entity(r, e)) continue;
    read_followers(e);
    place_entity(std::move(e), into);
  }
  // Inside a block the ENDSEC is left for read_blocks(). Consuming it here as well would let that
  // loop run on into the next section.
  if (into == nullptr) skip_section();
}

// Entities of the ENTITIES section (no block given) belong to the model
// space, or to the paper space where group 67 says so, whatever their owner
// is called.
void Parser::place_entity(Entity &&e, BlockRecord *into) {
  // The space's block is created on first use, so entities can arrive before or without a matching
  // BLOCK record.
  if (into == nullptr) into = &db_.blocks[e.paper_space ? kPaperBlock : kModelBlock];
  into->entities.push_back(std::move(e));
}

// Vertices after a POLYLINE and attributes after an INSERT, up to SEQEND.
void Parser::read_followers(Entity &e) {
  const bool polyline = e.kind == EntityKind::kPolyline;
  const bool insert = e.kind == EntityKind::kInsert;
  // Other kinds have no followers, so the cursor stays on the next entity.
  if (!polyline && !insert) return;
  while (!at_end() && cur().code == 0) {
    const std::string_view t = cur().text;
    if (polyline && t == "VERTEX") {
      Record r = next_record();
      Vec3 p;
      double bulge = 0;
      int flags = 0;
      std::vector<int> face;
      for (const DxfGroup *g = r.begin + 1; g < r.end; ++g) {
        switch (g->code) {
          case 10: p.x = g->as_double(); break;
          case 20: p.y = g->as_double(); break;
          case 30: p.z = g->as_double(); break;
          case 42: bulge = g->as_double(); break;
          case 70: flags = static_cast<int>(g->as_int()); break;
          case 71: case 72: case 73: case 74:
            // The limits keep the cast to int in range and leave the sign of the index alone.
            face.push_back(static_cast<int>(std::clamp<int64_t>(g->as_int(), -1000000, 1000000)));
            break;
          default: break;
        }
      }
      // Bit 128 alone marks a face, bits 128 and 64 together (192) a corner of the mesh. Only
      // corners and plain vertices go to points, so that the face indices count positions alone.
      if ((flags & 128) != 0 && (flags & 64) == 0) {
        e.more->faces.push_back(face);  // a face record of a polyface mesh
      } else {
        // points, bulges and vertex_flags grow together, so one index fits all three. A vertex
        // without code 42 still adds a bulge of 0.
        e.points.push_back(p);
        e.more->bulges.push_back(bulge);
        e.more->vertex_flags.push_back(flags);
      }
    } else if (insert && t == "ATTRIB") {
      Record r = next_record();
      Entity a;
      // An attribute is read like any other entity but is kept with its INSERT and not placed in a
      // block.
      if (read_entity(r, a)) e.more->attribs.push_back(std::move(a));
    } else if (t == "SEQEND") {
      next_record();
      return;
    } else {
      // Any other record ends the list even without SEQEND. It stays current, so read_entities()
      // reads it as the next entity.
      return;
    }
  }
}

void Parser::read_layout(const Record &r) {
  Layout l;
  bool layout_part = false;
  bool in_app_group = false;
  for (const DxfGroup *g = r.begin + 1; g < r.end; ++g) {
    if (g->code == 102) {
      in_app_group = !g->text.empty() && g->text[0] == '{';
      continue;
    }
    if (in_app_group) continue;
    if (g->code == 100) {
      // The record has several parts, each opened by a code 100 marker, and the same code means
      // different things in them. The name in code 1 and the block handle in code 330 count only
      // after AcDbLayout; the paper size comes from the parts before it.
      layout_part = g->text == "AcDbLayout";
      continue;
    }
    if (layout_part) {
      switch (g->code) {
        case 1: l.name = text(*g); break;
        case 71: l.tab_order = static_cast<int>(g->as_int()); break;
        // The x of the lower corner alone decides that limits are present; the other three values
        // rely on coming with it.
        case 10: l.limits_min.x = g->as_double(); l.has_limits = true; break;
        case 20: l.limits_min.y = g->as_double(); break;
        case 11: l.limits_max.x = g->as_double(); break;
        case 21: l.limits_max.y = g->as_double(); break;
        case 330: l.block_handle = to_upper(std::string(g->text)); break;
        default: break;
      }
    } else {
      switch (g->code) {
        case 44: l.paper_width = g->as_double(); break;
        case 45: l.paper_height = g->as_double(); break;
        default: break;
      }
    }
  }
  // A layout without a name is dropped.
  if (l.name.empty()) return;
  l.model = to_upper(l.name) == "MODEL";
  db_.layouts.push_back(l);
}

void Parser::read_objects() {
  while (at_record()) {
    Record r = next_record();
    if (r.type() == "LAYOUT") read_layout(r);
  }
  skip_section();
}

void Parser::finish() {
  ensure_space_blocks(db_);
  complete_layouts(db_);
}

// ---- Entities ---------------------------------------------------------------

bool entity_kind(std::string_view type, EntityKind *kind) {
  // Spellings must match exactly. A type missing from this table, ATTDEF for one, is read past
  // without an entity, and a new kind also needs its groups handled in Parser::read_entity().
  static const struct {
    const char *name;
    EntityKind kind;
  } kKinds[] = {
      {"LINE", EntityKind::kLine},         {"ARC", EntityKind::kArc},
      {"CIRCLE", EntityKind::kCircle},     {"ELLIPSE", EntityKind::kEllipse},
      {"LWPOLYLINE", EntityKind::kLwPolyline}, {"POLYLINE", EntityKind::kPolyline},
      {"POINT", EntityKind::kPoint},       {"TEXT", EntityKind::kText},
      {"MTEXT", EntityKind::kMText},       {"INSERT", EntityKind::kInsert},
      {"ATTRIB", EntityKind::kAttrib},     {"SOLID", EntityKind::kSolid},
      {"TRACE", EntityKind::kTrace},       {"3DFACE", EntityKind::kFace3d},
      {"SPLINE", EntityKind::kSpline},     {"HATCH", EntityKind::kHatch},
      {"DIMENSION", EntityKind::kDimension}, {"LEADER", EntityKind::kLeader},
      {"VIEWPORT", EntityKind::kViewport}, {"RAY", EntityKind::kRay},
      {"XLINE", EntityKind::kXline},
  };
  for (const auto &k : kKinds) {
    if (type == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

// Point slot of a code: 10..18 x, 20..28 y, 30..38 z.
void set_coordinate(Vec3 &p, int code, double v) {
  // Anything outside the x and y ranges lands in z, so callers must pass point codes only.
  if (code >= 10 && code <= 18) p.x = v;
  else if (code >= 20 && code <= 28) p.y = v;
  else p.z = v;
}

// A cursor over the groups of one hatch, where order gives the codes their meaning: 72 is a bulge
// flag in one place and an edge type in another. num() and integer() consume a group only if it
// has the expected code, and otherwise return the fallback without moving. An absent optional
// group therefore does not shift what follows.
class HatchReader {
 public:
  HatchReader(const DxfGroup *b, const DxfGroup *e, Entity &h) : p_(b), end_(e), h_(h) {}
  void run();

 private:
  bool more() const { return p_ < end_; }
  bool is(int code) const { return more() && p_->code == code; }
  double num(int code, double fallback = 0) {
    if (!is(code)) return fallback;
    return (p_++)->as_double();
  }
  int64_t integer(int code, int64_t fallback = 0) {
    if (!is(code)) return fallback;
    return (p_++)->as_int();
  }
  Vec2 point(int xcode) {
    Vec2 v;
    v.x = num(xcode);
    // The y code is the x code plus 10, so point(11) reads 11 and 21. A missing half stays 0.
    v.y = num(xcode + 10);
    return v;
  }
  void read_loop();
  void read_edge(std::vector<Vec2> &ring);
  void read_pattern();

  const DxfGroup *p_;
  const DxfGroup *end_;
  Entity &h_;
};

constexpr int64_t kMaxListed = 1 << 20;  // counts beyond this are not believed

// Every case has to move p_ on, or the loop would not end. Groups a nested reader left behind are
// stepped over here one by one until a known code turns up.
void HatchReader::run() {
  while (more()) {
    switch (p_->code) {
      case 2: h_.more->pattern_name = p_->text; ++p_; break;
      case 70: h_.more->solid_fill = p_->as_int() != 0; ++p_; break;
      case 91: {
        int64_t n = std::clamp<int64_t>(p_->as_int(), 0, kMaxListed);
        ++p_;
        // The count is only an upper limit; the list also ends at the first group that does not
        // open a loop.
        for (int64_t i = 0; i < n && more() && is(92); ++i) read_loop();
        break;
      }
      case 78: read_pattern(); break;
      default: ++p_; break;
    }
  }
}

void HatchReader::read_loop() {
  const int64_t flags = integer(92);
  HatchLoop loop;
  // Bit 2 marks a polyline boundary, so flags of 3 take this branch and flags of 1 the list of
  // edges.
  if (flags & 2) {
    const bool bulged = integer(72) != 0;
    // Read only to move past it; otherwise the count in 93 would not be next.
    integer(73);  // closed: a boundary always is
    int64_t n = std::clamp<int64_t>(integer(93), 0, kMaxListed);
    std::vector<Vec2> pts;
    std::vector<double> bulges;
    for (int64_t i = 0; i < n && is(10); ++i) {
      pts.push_back(point(10));
      // A bulge is pushed for each point, 0 where the loop has none, so both lists keep the same
      // length.
      bulges.push_back(bulged ? num(42) : 0);
    }
    ring_add_polyline(loop.points, pts, bulges);
  } else {
    int64_t n = std::clamp<int64_t>(integer(93), 0, kMaxListed);
    for (int64_t i = 0; i < n && is(72); ++i) read_edge(loop.points);
  }
  int64_t sources = std::clamp<int64_t>(integer(97), 0, kMaxListed);
  for (int64_t i = 0; i < sources && is(330); ++i) ++p_;
  // Fewer than three points enclose no area, so such a loop is dropped.
  if (loop.points.size() >= 3) h_.more->loops.push_back(std::move(loop));
}

// Appends one edge to the ring: 1 is a line, 2 an arc, 3 an ellipse arc, 4 a spline. For another
// type only the 72 is consumed; the groups that follow then stop the loop in read_loop().
void HatchReader::read_edge(std::vector<Vec2> &ring) {
  const int64_t type = integer(72);
  if (type == 1) {
    ring_add(ring, point(10));
    ring_add(ring, point(11));
  } else if (type == 2) {
    const Vec2 c = point(10);
    const double r = num(40);
    const double a0 = num(50) * kPi / 180, a1 = num(51) * kPi / 180;
    // Without a 73 the arc runs counter-clockwise.
    const bool ccw = integer(73, 1) != 0;
    ring_add_arc(ring, c, r, a0, a1, ccw);
  } else if (type == 3) {
    const Vec2 c = point(10);
    const Vec2 major = point(11);
    const double ratio = num(40);
    const double t0 = num(50) * kPi / 180, t1 = num(51) * kPi / 180;
    const bool ccw = integer(73, 1) != 0;
    ring_add_ellipse(ring, c, major, ratio, t0, t1, ccw);
  } else if (type == 4) {
    // Cubic if the file gives no degree.
    const int degree = static_cast<int>(std::clamp<int64_t>(integer(94, 3), 1, 11));
    const bool rational = integer(73) != 0;
    integer(74);
    const int64_t nk = std::clamp<int64_t>(integer(95), 0, kMaxListed);
    const int64_t nc = std::clamp<int64_t>(integer(96), 0, kMaxListed);
    std::vector<double> knots, weights;
    std::vector<Vec2> controls;
    for (int64_t i = 0; i < nk && is(40); ++i) knots.push_back(num(40));
    for (int64_t i = 0; i < nc && is(10); ++i) {
      controls.push_back(point(10));
      if (rational && is(42)) weights.push_back(num(42));
    }
    // 97 counts fit points here and source objects in read_loop(). If the edge has no fit count,
    // this takes the loop's own 97: no group 11 follows it, so the fit list stays empty, and
    // read_loop() falls back to zero sources.
    const int64_t nf = std::clamp<int64_t>(integer(97), 0, kMaxListed);
    std::vector<Vec2> fits;
    for (int64_t i = 0; i < nf && is(11); ++i) fits.push_back(point(11));
    // The end tangents are read only to reach the next edge.
    if (is(12)) point(12);
    if (is(13)) point(13);
    ring_add_spline(ring, degree, controls, knots, weights, fits);
  }
}

void HatchReader::read_pattern() {
  // At most 64 lines with 64 dashes each are kept. run() skips the groups of any further lines.
  const int64_t n = std::clamp<int64_t>(integer(78), 0, 64);
  for (int64_t i = 0; i < n && is(53); ++i) {
    PatternLine line;
    line.angle = num(53);
    line.base.x = num(43);
    line.base.y = num(44);
    line.offset.x = num(45);
    line.offset.y = num(46);
    const int64_t dashes = std::clamp<int64_t>(integer(79), 0, 64);
    for (int64_t k = 0; k < dashes && is(49); ++k) line.dashes.push_back(num(49));
    h_.more->pattern.push_back(line);
  }
}

// Works in two passes. The first takes the groups that all kinds share and collects the rest in
// own; the second reads own according to the kind, since the same code means different things in
// different entities.
bool Parser::read_entity(const Record &r, Entity &e) {
  if (!entity_kind(r.type(), &e.kind)) return false;
  bool true_color = false;
  bool in_app_group = false;
  bool invisible = false;
  const DxfGroup *g = r.begin + 1;
  // Common groups, then the kind's own; HATCH and the point lists read in
  // order.
  std::vector<const DxfGroup *> own;
  for (; g < r.end; ++g) {
    if (g->code == 102) {
      in_app_group = !g->text.empty() && g->text[0] == '{';
      continue;
    }
    if (in_app_group) continue;
    // This break leaves the whole loop, so nothing after the marker reaches own.
    if (g->code == 101) break;  // embedded object data: not read
    // Here continue goes on to the next group, while break falls through to own.push_back() below.
    // A new common code must end in continue, or the kind's reader sees it too.
    switch (g->code) {
      case 8: e.layer = text(*g); continue;
      case 6: e.more->linetype = text(*g); continue;
      case 48: e.more->linetype_scale = g->as_double(); continue;
      case 62:
        // As for layers, an RGB colour wins over the index whichever comes first.
        if (!true_color) e.color = Color::by_index(static_cast<int>(std::clamp<int64_t>(g->as_int(), 0, 257)));
        continue;
      case 420: e.color = Color::true_color(static_cast<uint32_t>(g->as_int())); true_color = true; continue;
      case 430: e.color.book_name = text(*g); continue;
      case 67: e.paper_space = g->as_int() == 1; continue;
      case 60: invisible = g->as_int() != 0; continue;
      case 330: continue;  // the owner: ENTITIES and BLOCKS say where it belongs
      case 210: e.more->extrusion.x = g->as_double(); continue;
      case 220: e.more->extrusion.y = g->as_double(); continue;
      case 230: e.more->extrusion.z = g->as_double(); continue;
      default: break;
    }
    own.push_back(g);
  }
  // 257 and anything clamped down to it, such as 300, end up as 256, by layer.
  if (e.color.index == 257) e.color = Color::by_index(256);
  // Hidden entities of any kind share the flag that marks a viewport as off.
  if (invisible) e.vp_off = true;
  // R12 viewports keep their view in the "MVIEW" extended data.
  std::vector<double> mview;
  bool in_mview = false;
  // Scans r and not own, so it also reaches extended data after a 101 marker. Once "MVIEW" is
  // seen, the 1040 reals are collected in file order; other kinds skip the loop through its
  // condition.
  for (const DxfGroup *x = r.begin + 1; x < r.end && e.kind == EntityKind::kViewport; ++x) {
    if (x->code == 1000) in_mview = in_mview || x->text == "MVIEW";
    else if (x->code == 1040 && in_mview) mview.push_back(x->as_double());
  }

  auto num = [](const DxfGroup *x) { return x->as_double(); };
  auto integer = [](const DxfGroup *x) { return x->as_int(); };
  auto clamp_int = [](int64_t v, int64_t lo, int64_t hi) {
    return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
  };

  switch (e.kind) {
    case EntityKind::kHatch: {
      // HatchReader steps through an array with ++, and own holds only pointers, so the groups are
      // copied side by side first.
      std::vector<DxfGroup> copy;
      copy.reserve(own.size());
      for (const DxfGroup *x : own) copy.push_back(*x);
      HatchReader(copy.data(), copy.data() + copy.size(), e).run();
      break;
    }
    case EntityKind::kLwPolyline:
    case EntityKind::kLeader:
      for (const DxfGroup *x : own) {
        switch (x->code) {
          // Code 10 opens a vertex, and 20 and 42 fill in the last one opened. The groups 10=1,
          // 20=2, 42=0.5, 10=5, 20=2 give the points (1,2) and (5,2) with bulges 0.5 and 0.
          case 10: e.points.push_back({num(x), 0, 0}); e.more->bulges.push_back(0); break;
          case 20: if (!e.points.empty()) e.points.back().y = num(x); break;
          case 42: if (!e.more->bulges.empty()) e.more->bulges.back() = num(x); break;
          case 38: e.more->elevation = num(x); break;
          case 70: e.more->flags = clamp_int(integer(x), -65536, 65536); break;
          case 71: e.more->arrowhead = integer(x) != 0; break;
          default: break;
        }
      }
      break;
    case EntityKind::kSpline:
      for (const DxfGroup *x : own) {
        switch (x->code) {
          case 70: e.more->flags = clamp_int(integer(x), -65536, 65536); break;
          case 71: e.more->degree = clamp_int(integer(x), 0, 64); break;
          case 40: e.more->knots.push_back(num(x)); break;
          case 41: e.more->weights.push_back(num(x)); break;
          case 10: e.points.push_back({num(x), 0, 0}); break;
          case 20: if (!e.points.empty()) e.points.back().y = num(x); break;
          case 30: if (!e.points.empty()) e.points.back().z = num(x); break;
          // Fit points are built like the control points, but in a list of their own: 11 opens
          // one, 21 and 31 complete it.
          case 11: e.more->fit_points.push_back({num(x), 0, 0}); break;
          case 21: if (!e.more->fit_points.empty()) e.more->fit_points.back().y = num(x); break;
          case 31: if (!e.more->fit_points.empty()) e.more->fit_points.back().z = num(x); break;
          default: break;
        }
      }
      break;
    default: {
      // Fixed points 10..13 and scalar values.
      Vec3 pts[4];
      bool seen[4] = {};
      std::string chunks;
      for (const DxfGroup *x : own) {
        const int c = x->code;
        if ((c >= 10 && c <= 13) || (c >= 20 && c <= 23) || (c >= 30 && c <= 33)) {
          // The last digit picks the point and the tens pick the axis: 21 is the y of point 1.
          const int slot = c % 10;
          set_coordinate(pts[slot], c, num(x));
          seen[slot] = true;
          continue;
        }
        switch (c) {
          case 1:
            e.more->text = text(*x);
            break;
          case 3: chunks += text(*x); break;
          case 2: e.more->block = text(*x); break;
          case 7: e.more->style = text(*x); break;
          case 38: e.more->elevation = num(x); break;
          case 39: break;
          case 40:
            // Code 40 is a radius, an axis ratio, a width or a text height depending on the kind,
            // so a new kind must be checked against these chains.
            if (e.kind == EntityKind::kArc || e.kind == EntityKind::kCircle) e.more->radius = num(x);
            else if (e.kind == EntityKind::kEllipse) e.more->ratio = num(x);
            else if (e.kind == EntityKind::kViewport) e.more->vp_width = num(x);
            else e.more->height = num(x);
            break;
          case 41:
            if (e.kind == EntityKind::kInsert) e.more->xscale = num(x);
            else if (e.kind == EntityKind::kEllipse) e.more->start_angle = num(x);
            else if (e.kind == EntityKind::kMText) e.more->reference_width = num(x);
            else if (e.kind == EntityKind::kViewport) e.more->vp_height = num(x);
            else e.more->width_factor = num(x);
            break;
          case 42:
            if (e.kind == EntityKind::kInsert) e.more->yscale = num(x);
            else if (e.kind == EntityKind::kEllipse) e.more->end_angle = num(x);
            break;
          case 44: e.more->column_spacing = num(x); break;
          case 45:
            if (e.kind == EntityKind::kViewport) e.more->view_height = num(x);
            else e.more->row_spacing = num(x);
            break;
          case 50:
            if (e.kind == EntityKind::kArc) e.more->start_angle = num(x);
            else e.more->rotation = num(x);
            break;
          case 51:
            if (e.kind == EntityKind::kArc) e.more->end_angle = num(x);
            else if (e.kind == EntityKind::kViewport) e.more->twist = num(x);
            break;
          case 68: if (e.kind == EntityKind::kViewport && integer(x) <= 0) e.vp_off = true; break;
          case 69: e.more->vp_id = clamp_int(integer(x), -1000000, 1000000); break;
          case 70:
            e.more->flags = clamp_int(integer(x), -65536, 65536);
            if (e.kind == EntityKind::kInsert) e.more->columns = std::max(1, e.more->flags);
            break;
          case 71:
            if (e.kind == EntityKind::kInsert) e.more->rows = std::max(1, clamp_int(integer(x), 1, 65536));
            else if (e.kind == EntityKind::kMText) e.more->attachment = clamp_int(integer(x), 1, 9);
            else if (e.kind == EntityKind::kPolyline) e.more->mesh_m = clamp_int(integer(x), 0, 65536);
            break;
          case 72:
            if (e.kind == EntityKind::kText || e.kind == EntityKind::kAttrib) e.more->halign = clamp_int(integer(x), 0, 5);
            else if (e.kind == EntityKind::kPolyline) e.more->mesh_n = clamp_int(integer(x), 0, 65536);
            break;
          case 73:
            // TEXT has its vertical alignment in 73, ATTRIB in 74, where 73 is a field length.
            // Hence the two separate cases.
            if (e.kind == EntityKind::kText) e.more->valign = clamp_int(integer(x), 0, 3);
            break;
          case 74:
            if (e.kind == EntityKind::kAttrib) e.more->valign = clamp_int(integer(x), 0, 3);
            break;
          default: break;
        }
      }
      // Long text comes as pieces in code 3 with the last piece in code 1, so the pieces go in
      // front.
      if (e.kind == EntityKind::kMText) e.more->text = chunks + e.more->text;
      // For an INSERT, code 70 is a column count: 5 gives 5 columns, while 0 or a negative value
      // gives 1.
      if (e.kind == EntityKind::kInsert) e.more->columns = e.more->flags > 1 ? std::min(e.more->flags, 65536) : 1;
      if (e.kind == EntityKind::kText || e.kind == EntityKind::kAttrib) e.more->has_alignment_point = seen[1];
      // For MTEXT, point 1 is the direction of the text and not a position.
      if (e.kind == EntityKind::kMText && seen[1]) e.more->has_direction = true;
      // Every kind read here keeps all four fixed points (unset ones at 0);
      // a line its two ends.
      const int count = e.kind == EntityKind::kLine ? 2 : 4;
      e.points.reserve(count);
      for (int k = 0; k < count; ++k) e.points.push_back(pts[k]);
      // A three-cornered face repeats its third corner, so these kinds come out with four usable
      // points.
      if ((e.kind == EntityKind::kSolid || e.kind == EntityKind::kTrace || e.kind == EntityKind::kFace3d) && !seen[3])
        e.points[3] = e.points[2];
      if (e.kind == EntityKind::kPolyline) {
        // The header's point only carries the elevation; the vertices follow.
        e.more->elevation = pts[0].z;
        // read_followers() appends the vertices to this same list, so the placeholder points must
        // go first.
        e.points.clear();
      }
      if (e.kind == EntityKind::kViewport) {
        e.points[1] = pts[2];  // view centre, model units
        // mview is empty when the record has no MVIEW data. The call comes after the plain groups
        // have been stored.
        apply_mview(e, mview);
      }
      break;
    }
  }
  return true;
}

}  // namespace

// Fills db while reading, so a KitError thrown midway leaves it partly filled. The data must stay
// in place during the call, because the groups hold views into it.
void dxf_read(const uint8_t *data, size_t size, Database &db) {
  DxfGroups groups(data, size);
  Parser parser(groups, db);
  parser.run();
}

}  // namespace cadkit
