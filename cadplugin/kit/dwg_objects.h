// One object of a binary drawing as the object reader hands it to the
// decoders of each kind: its data, string and handle streams, and for
// entities the record the decoded entity goes into, with the references
// that are resolved once every object has been read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cadplugin/kit/database.h"
#include "cadplugin/kit/dwg_bits.h"

namespace cadkit {
namespace dwg {

// Object type numbers of the fixed types. Types from 500 up are named by
// the classes section; the reader maps the class names it knows onto these
// numbers ("LWPOLYLINE" -> kLwPolyline, "HATCH" -> kHatch, "LAYOUT" ->
// kLayout ...) before decoding.
enum ObjectType : int {
  kText = 1, kAttrib = 2, kAttdef = 3, kBlock = 4, kEndblk = 5, kSeqend = 6, kInsert = 7,
  kMinsert = 8, kVertex2d = 10, kVertex3d = 11, kVertexMesh = 12, kVertexPface = 13,
  kVertexPfaceFace = 14, kPolyline2d = 15, kPolyline3d = 16, kArc = 17, kCircle = 18, kLine = 19,
  kDimOrdinate = 20, kDimLinear = 21, kDimAligned = 22, kDimAng3Pt = 23, kDimAng2Ln = 24,
  kDimRadius = 25, kDimDiameter = 26, kPoint = 27, kFace3d = 28, kPolylinePface = 29,
  kPolylineMesh = 30, kSolid = 31, kTrace = 32, kShape = 33, kViewport = 34, kEllipse = 35,
  kSpline = 36, kRegion = 37, kSolid3d = 38, kBody = 39, kRay = 40, kXline = 41,
  kDictionary = 42, kOleFrame = 43, kMText = 44, kLeader = 45, kTolerance = 46, kMLine = 47,
  kBlockControl = 48, kBlockHeader = 49, kLayerControl = 50, kLayerObject = 51,
  kStyleControl = 52, kStyle = 53, kLtypeControl = 56, kLtype = 57, kViewControl = 60,
  kView = 61, kUcsControl = 62, kUcs = 63, kVportControl = 64, kVport = 65,
  kAppidControl = 66, kAppid = 67, kDimstyleControl = 68, kDimstyle = 69,
  kVpEntHdrControl = 70, kVpEntHdr = 71, kGroup = 72, kMlineStyle = 73, kOle2Frame = 74,
  kLongTransaction = 76, kLwPolyline = 77, kHatch = 78, kXrecord = 79, kPlaceholder = 80,
  kVbaProject = 81, kLayout = 82, kProxyEntity = 498, kProxyObject = 499,
};

// The streams of one object. Before 2007 texts are in the data stream and
// `strings` is a copy of it; from 2007 on texts have their own stream.
struct ObjectStreams {
  Version version = Version::kR2000;
  uint16_t codepage = 30;
  uint64_t handle = 0;  // the object's own handle
  BitReader data;
  BitReader strings;
  BitReader handles;

  bool at_least(Version v) const { return int(version) >= int(v); }
  bool before(Version v) const { return int(version) < int(v); }
  // A text of the object (T): from the data stream before 2007, from the
  // string stream after.
  std::string text();
  // The next handle reference of the handle stream, made absolute.
  uint64_t ref();
  // An object's colour (CMC): an index before 2004; from 2004 the index, a
  // colour word and a flag byte naming the colour and its book, whose names
  // are texts of the object. `index` (may be null) receives the stored
  // index, signed: a layer that is off has a negative one.
  Color cmc(int *index);
};

// An entity as decoded, before its references are resolved.
struct EntityRecord {
  uint64_t handle = 0;
  int type = 0;      // ObjectType
  Entity entity;     // kind, colour and geometry filled by the decoders
  int entmode = 2;   // 0: `owner` given; 1: paper space; 2: model space
  uint64_t owner = 0;
  uint64_t layer = 0;
  uint64_t linetype = 0;     // 0: by layer (or by block, as the flags say)
  int linetype_flags = 0;    // 2000+: 0 by layer, 1 by block, 2 continuous, 3 handle
  // Kind-specific references, resolved after every object is read.
  uint64_t style = 0;        // text style of TEXT, ATTRIB, MTEXT
  uint64_t block = 0;        // block header of INSERT, MINSERT and dimensions
  // Owned entities (vertices of polylines, attributes of inserts): the
  // handle list from 2004, the first and last handles before.
  std::vector<uint64_t> owned;
  uint64_t first_owned = 0, last_owned = 0;
  uint64_t seqend = 0;
  bool has_owned = false;    // an insert with attributes, any polyline
  // Entities that never draw on their own (BLOCK, ENDBLK, SEQEND, vertices,
  // attribute definitions outside a block) set this; vertices are then
  // gathered by their polyline.
  bool marker = false;
  // A vertex: its point, bulge, flags and face indexes (into entity.points,
  // entity.bulges, entity.vertex_flags, entity.faces[0]).
};

// Decodes the kind-specific part of an entity whose common part has been
// read: reads on from the data, string and handle streams. Returns false
// for kinds the kit does not draw (the entity is then skipped); throws
// KitError on damaged data.
bool decode_entity_body(int type, ObjectStreams &s, EntityRecord &rec);

// Completes a polyline from its vertex records, or an insert from its
// attribute records, given in drawing order.
void attach_owned(EntityRecord &parent, const std::vector<const EntityRecord *> &children);

}  // namespace dwg
}  // namespace cadkit
