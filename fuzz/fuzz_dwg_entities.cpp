// Fuzz target: the entity decoders of binary drawings on one object's
// streams, then the record completed as a polyline's vertex or an insert's
// attribute, and drawn. Input: a release selector byte, the object type
// (two bytes, low first), the data and string stream lengths (two bytes
// each, low first), then the data, string and handle streams.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cadplugin/kit/display.h"
#include "cadplugin/kit/dwg_objects.h"
#include "cadplugin/kit/kit_error.h"

extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace cadkit;
  using namespace cadkit::dwg;
  if (size < 7 || size > (1 << 16)) return 0;
  static const Version kReleases[] = {Version::kR13,  Version::kR14,  Version::kR2000, Version::kR2004,
                                      Version::kR2007, Version::kR2010, Version::kR2013, Version::kR2018};
  const Version v = kReleases[data[0] % 8];
  const int type = data[1] | (data[2] << 8);
  size_t data_size = data[3] | (data[4] << 8);
  size_t string_size = data[5] | (data[6] << 8);
  const uint8_t *p = data + 7;
  size_t left = size - 7;
  data_size = data_size < left ? data_size : left;
  left -= data_size;
  string_size = string_size < left ? string_size : left;
  left -= string_size;
  ObjectStreams s;
  s.version = v;
  s.handle = 0x40;
  s.data = BitReader(p, data_size, v);
  s.strings = int(v) >= int(Version::kR2007) ? BitReader(p + data_size, string_size, v) : s.data;
  s.handles = BitReader(p + data_size + string_size, left, v);
  EntityRecord rec;
  try {
    if (!decode_entity_body(type, s, rec)) return 0;
    // As a child of a polyline and of an insert.
    EntityRecord poly, insert;
    poly.entity.kind = EntityKind::kPolyline;
    poly.entity.more->flags = type == kVertexPfaceFace ? 64 : 0;
    insert.entity.kind = EntityKind::kInsert;
    attach_owned(poly, {&rec, &rec});
    attach_owned(insert, {&rec});
    attach_owned(rec, {&rec});
    if (rec.marker) return 0;
    Database db;
    BlockRecord &model = db.blocks["*MODEL_SPACE"];
    model.name = "*Model_Space";
    rec.entity.more->block = "NONE";  // references draw their attributes only
    model.entities.push_back(rec.entity);
    model.entities.push_back(poly.entity);
    Layout layout;
    layout.name = "Model";
    layout.model = true;
    layout.block_name = "*MODEL_SPACE";
    db.layouts.push_back(layout);
    (void)draw_layout(db, db.layouts[0], light_background_palette(), 1.0);
  } catch (const KitError &) {
  }
  return 0;
}
