// The drawing database: layers, blocks with their entities, layouts and the
// active view, as the DXF reader fills them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cadplugin/kit/geometry.h"

namespace cadkit {

// Colour methods, by the method byte of the drawing format.
enum ColorMethod : uint8_t {
  kByLayer = 0xC0,
  kByBlock = 0xC1,
  kTrueColor = 0xC2,
  kByIndex = 0xC3,
  kByPen = 0xC4,
  kForeground = 0xC5,
  kLayerOff = 0xC6,
  kLayerFrozen = 0xC7,
  kNone = 0xC8,
};

// Fields that most records leave at their defaults, kept apart: a pointer's
// worth until the first change makes them; read before that, they give the
// defaults.
template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy &o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Lazy(Lazy &&) noexcept = default;
  Lazy &operator=(const Lazy &o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Lazy &operator=(Lazy &&) noexcept = default;
  const T *operator->() const { return p_ ? p_.get() : &defaults(); }
  const T &operator*() const { return *operator->(); }
  T *operator->() {
    if (!p_) p_ = std::make_unique<T>();
    return p_.get();
  }

 private:
  static const T &defaults() {
    static const T kDefaults{};
    return kDefaults;
  }
  std::unique_ptr<T> p_;
};

// A text that most records leave empty: a pointer's worth when it is.
class RareText {
 public:
  RareText() = default;
  RareText(const RareText &o) : p_(o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr) {}
  RareText(RareText &&) noexcept = default;
  RareText &operator=(const RareText &o) { return *this = o.str(); }
  RareText &operator=(RareText &&) noexcept = default;
  RareText &operator=(std::string s) {
    p_ = s.empty() ? nullptr : std::make_unique<std::string>(std::move(s));
    return *this;
  }
  bool empty() const { return p_ == nullptr; }
  std::string str() const { return p_ ? *p_ : std::string(); }

 private:
  std::unique_ptr<std::string> p_;
};

struct Color {
  uint8_t method = kByLayer;
  int index = 256;          // colour index; 256 by layer, 0 by block
  uint32_t rgb = 0;         // true colour 0xRRGGBB
  RareText book_name;       // colour-book name ("BOOK$NAME"), when one is given

  static Color by_index(int i);
  static Color true_color(uint32_t rgb);
  // The text a drawing program shows for the colour.
  std::string display_text() const;
};

// A line pattern: dash lengths, positive drawn, negative left open, 0 a dot.
struct Linetype {
  std::vector<double> dashes;
};

struct Layer {
  std::string name;
  std::string linetype = "CONTINUOUS";
  Color color = Color::by_index(7);
  bool frozen = false;
  bool off = false;  // a negative colour number in the table
  bool erased = false;
};

enum class EntityKind {
  kLine, kArc, kCircle, kEllipse, kLwPolyline, kPolyline, kPoint, kText, kMText, kInsert,
  kAttrib, kSolid, kTrace, kFace3d, kSpline, kHatch, kDimension, kLeader, kViewport,
  kRay, kXline,  // points[0] the base, points[1] the direction
};

// One boundary loop of a hatch, already flattened into a closed ring.
struct HatchLoop {
  std::vector<Vec2> points;
};

struct PatternLine {
  double angle = 0;  // degrees
  Vec2 base, offset;
  std::vector<double> dashes;
};

struct Entity;

// What only some kinds of entity carry, kept apart so that a line costs no
// more than its layer, colour and ends.
struct EntityDetail {
  std::string linetype;      // empty: by layer
  double linetype_scale = 1;
  Vec3 extrusion{0, 0, 1};

  // Geometry, used by kind.
  std::vector<double> bulges; // per vertex (polylines)
  std::vector<int> vertex_flags;
  std::vector<double> knots, weights;
  std::vector<Vec3> fit_points;
  std::vector<std::vector<int>> faces;  // polyface mesh: 1-based vertex indexes
  double radius = 0;
  double start_angle = 0, end_angle = 360;  // degrees (arcs); parameters (ellipses)
  double ratio = 1;
  double elevation = 0;
  int flags = 0;
  int degree = 3;
  int mesh_m = 0, mesh_n = 0;

  // Text.
  std::string text;
  std::string style;  // text style name; empty: the standard one
  double height = 0, rotation = 0, width_factor = 1, reference_width = 0;
  int halign = 0, valign = 0, attachment = 1;
  bool has_alignment_point = false;
  bool has_direction = false;

  // Block references and dimensions.
  std::string block;
  double xscale = 1, yscale = 1;
  int columns = 1, rows = 1;
  double column_spacing = 0, row_spacing = 0;
  std::vector<Entity> attribs;

  // Hatches.
  bool solid_fill = false;
  std::vector<HatchLoop> loops;
  std::vector<PatternLine> pattern;
  std::string pattern_name;

  // Viewports: points[0] centre on paper, points[1] view centre (model).
  double vp_width = 0, vp_height = 0, view_height = 0, twist = 0;
  int vp_id = 0;

  // Leaders.
  bool arrowhead = true;
};

// An entity's detail, made on the first change: read where none was made,
// it gives the defaults.
using EntityMore = Lazy<EntityDetail>;

struct Entity {
  EntityKind kind = EntityKind::kLine;
  bool erased = false;
  bool paper_space = false;  // group 67
  bool vp_off = false;       // invisible (group 60), or a viewport switched off
  Color color;
  std::string layer = "0";
  // Line ends, polyline vertices, corners, control points, as the kind says.
  std::vector<Vec3> points;
  EntityMore more;
};

struct BlockRecord {
  std::string name;
  std::string handle;
  Vec3 base;
  std::vector<Entity> entities;
  // Entities that are not erased.
  bool has_live_entity() const;
};

struct Layout {
  std::string name;
  bool model = false;
  std::string block_handle;  // the block record the layout draws
  std::string block_name;    // the same by name, where only the name is known
  int tab_order = 0;
  double paper_width = 210, paper_height = 297;  // millimetres
  Vec2 limits_min, limits_max;
  bool has_limits = false;
};

// The model-space view the drawing was saved with.
struct ActiveView {
  bool present = false;
  Vec2 center;
  double height = 0;
  double aspect = 1;
};

// Sorts names as the layout dictionary does: without regard to letter case,
// then by bytes.
bool layout_name_less(const std::string &a, const std::string &b);

class Database {
 public:
  std::vector<Layer> layers;
  std::vector<Layout> layouts;  // in the order read; iterate through sorted_layouts()
  std::map<std::string, BlockRecord> blocks;  // by upper-case name
  std::map<std::string, std::string> block_names_by_handle;  // handle -> upper-case name
  std::map<std::string, std::vector<double>> header;         // "$EXTMIN" -> values
  ActiveView active_view;
  // TrueType face of each text style that names one, by upper-case style
  // name; styles of the drawing program's own (SHX) fonts have none.
  std::map<std::string, std::string> text_faces;
  std::map<std::string, Linetype> linetypes;  // by upper-case name
  // The face for a text style, or empty text for the default face.
  std::string text_face(const std::string &style) const;
  int tilemode = 1;
  std::string current_layout;  // empty: model space
  std::string version;         // $ACADVER

  // Layouts in sorted name order.
  std::vector<const Layout *> sorted_layouts() const;
  const Layout *find_layout(const std::string &name) const;
  const Layout *model_layout() const;
  // The block a layout draws, or null.
  const BlockRecord *layout_block(const Layout &layout) const;
  BlockRecord *find_block(const std::string &name);
  const BlockRecord *find_block(const std::string &name) const;
  // Layers that are not erased, in table order.
  std::vector<Layer *> live_layers();
  Layer *find_layer(const std::string &name);
  const Layer *find_layer(const std::string &name) const;
  double header_value(const std::string &name, size_t i, double fallback) const;
  // Makes a layout current by name; throws KitError when there is none.
  void set_current_layout(const std::string &name);
};

// The family of a TrueType or OpenType font file ("C:\\Fonts\\arial.ttf"
// gives "arial"); empty text for fonts of the drawing program's own.
std::string truetype_family(const std::string &font_file);
// A face name fit for device commands: printable characters only, without
// quotes or angle brackets.
std::string printable_face(const std::string &name);

// Gives a viewport of R12 to R14 files its view, which those files keep in
// "MVIEW" extended data: `reals` are its real numbers in file order (twist
// in radians, view height, view centre x and y, ...). Changes nothing when
// the entity has a view of its own or the values are unusable.
void apply_mview(Entity &e, const std::vector<double> &reals);

// Upper-case names of the model-space and paper-space blocks.
extern const char kModelBlock[];
extern const char kPaperBlock[];

// Gives a drawing its layer "0" and its model-space and paper-space blocks
// when the file left them out.
void ensure_space_blocks(Database &db);
// Gives every layout a block to draw, and a drawing without layout objects
// (R12, R13 and R14 files, or writers that leave them out) the model space
// and one layout for each paper-space block that holds an entity.
void complete_layouts(Database &db);

std::string to_upper(const std::string &s);
// Appends a character as UTF-8.
void append_utf8(std::string &out, uint32_t c);

}  // namespace cadkit
