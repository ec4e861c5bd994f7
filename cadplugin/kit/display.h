// The display list: what a layout looks like as strokes, fills and texts in
// layout coordinates, and the devices that draw it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cadplugin/kit/database.h"
#include "cadplugin/kit/geometry.h"

namespace cadkit {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// 256 colour-index entries, red, green, blue each.
struct Palette {
  Rgb entry[256];
};

// The colour-index palette for a light or a dark background.
const Palette &light_background_palette();
const Palette &dark_background_palette();

enum class PrimKind : uint8_t { kStroke, kFill, kText, kPoint, kClipPush, kClipPop };

// The text of a text primitive: one line, its height, direction and
// alignment.
struct PrimText {
  std::string text;
  std::string face;  // TrueType family; empty: the default face
  double height = 0, angle = 0, width_factor = 1;
  int halign = 0;  // 0 left, 1 centre, 2 right
  int valign = 0;  // 0 baseline, 1 bottom, 2 middle, 3 top
};

struct Prim {
  PrimKind kind = PrimKind::kStroke;
  Rgb color;
  bool closed = false;
  // Strokes without end: 1 a ray from points[0] through points[1], 2 a
  // line through both, either way. They count for no extents and are cut
  // to the window when drawn.
  uint8_t unbounded = 0;
  std::vector<Vec2> points;        // strokes, fill rings (joined), clip rectangle; a text's base point
  std::vector<size_t> ring_ends;   // fills, dashed strokes: end index of each part in points
  Lazy<PrimText> more;             // texts
};

struct Extents {
  bool valid = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void add(const Vec2 &p);
  void add(const Extents &e);
};

class DisplayList {
 public:
  std::vector<Prim> prims;
  Extents extents() const;
};

// The window of layout coordinates a device shows.
struct ViewWindow {
  double cx = 0, cy = 0;   // centre
  double width = 1, height = 1;
};

// Draws a layout: fills the display list and chooses the view. Layers whose
// frozen flag is set are left out.
struct LayoutPicture {
  DisplayList list;
  ViewWindow view;
};

// The most work one picture may take: primitives, entities visited while
// references are expanded, points, and edge tests of one hatch pattern. A
// picture past the first three is refused (KitError kTooLarge); a pattern
// past the last is cut short.
struct DrawBudget {
  size_t prims = 4000000;
  size_t visits = 2000000;
  size_t points = 20000000;
  size_t pattern_work = 20000000;
};

// The picture of one layout. `palette` resolves colour indexes. For the
// model space the view is zoomed to the drawing's extents with `margin`
// (1.02: two per cent around it); a paper layout shows its overall
// viewport, or its paper when it has none.
LayoutPicture draw_layout(const Database &db, const Layout &layout, const Palette &palette,
                          double margin, const DrawBudget &budget = DrawBudget());

// ---- Devices ----------------------------------------------------------------

// A drawing surface in device units, y downwards.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // A line through the points; with part ends, one open line per part.
  virtual void stroke(const std::vector<Vec2> &points, const std::vector<size_t> &part_ends,
                      bool closed, Rgb color) = 0;
  virtual void fill(const std::vector<Vec2> &points, const std::vector<size_t> &ring_ends, Rgb color) = 0;
  virtual void dot(Vec2 at, Rgb color) = 0;
  // A text line: base point, height in device units, angle in radians
  // (counter-clockwise on the page), alignment as in Prim.
  virtual void text(const std::string &utf8, const std::string &face, Vec2 at, double height,
                    double angle, double width_factor, int halign, int valign, Rgb color) = 0;
  virtual void push_clip(const std::vector<Vec2> &polygon) = 0;
  virtual void pop_clip() = 0;
};

// Maps the picture's window onto a device rectangle of width x height units
// (centred, aspect kept) and draws every primitive on the canvas.
void render_picture(const LayoutPicture &picture, double width, double height, Canvas &canvas);

}  // namespace cadkit
