// Graphics objects: the Graphics Data Descriptor and its window, then the
// orders of the Graphics Data fields up to End Graphics, drawn on the page
// or written as page text vectors.
#include <cmath>
#include <cstdlib>

#include "documents/afp/afp_goca_draw.h"
#include "documents/afp/afp_goca_orders.h"
#include "documents/afp/afp_objects.h"
#include "documents/afp/afp_state.h"

namespace {

constexpr int kMaxDescriptorParameters = 1999;
constexpr uint8_t kWindow = 0xF6;

int be16s(const uint8_t *p) { return int(int16_t(uint16_t(p[0] << 8 | p[1]))); }

// The window of a Graphics Data Descriptor.
struct Window {
  int units;  // graphics units per 10 inches
  int left, right, bottom, top;
};

// Reads the self-defining parameters up to the graphics window parameter: 0, or
// -3 when there is none, it is cut short, or more than 1999 come first.
int read_window(const uint8_t *d, int n, Window *w) {
  int i = 0;
  for (int count = 0; i < n && d[i] != kWindow; ++count) {
    if (count >= kMaxDescriptorParameters || i + 1 >= n) return -3;
    i += 2 + d[i + 1];
  }
  // After the identifier: its length; flags, 3 bytes and the X resolution;
  // the Y resolution, taken as the graphics units; the image resolution;
  // then the four window edges.
  const uint8_t *p = d + i + 1;
  if (i >= n || n - i - 1 < 19) return -3;
  w->units = int(afp_be16(p + 7));
  w->left = be16s(p + 11), w->right = be16s(p + 13);
  w->bottom = be16s(p + 15), w->top = be16s(p + 17);
  return w->units < 10 ? -3 : 0;
}

// Page text vectors of the orders: lines as rules inside or outside a path,
// areas as paths, arcs as one curve.
class GocaTextTarget : public GocaTarget {
 public:
  explicit GocaTextTarget(AfpReaderState *st) : st_(st) {}
  ~GocaTextTarget() override {
    if (st_->path_open && afp_emit_end_path) afp_emit_end_path(st_, colour_);
  }
  void move_to(double x, double y) override {
    x_ = x, y_ = y;
    if (st_->path_open && afp_emit_moveto) afp_emit_moveto(st_, x, y);
  }
  void line_to(double x, double y, uint32_t colour) override {
    if (afp_emit_line) afp_emit_line(st_, x_, y_, x, y, colour, AFP_ORIENT_0, 0);
    x_ = x, y_ = y;
    colour_ = colour;
  }
  // One curve from the current point, its controls placed by the arc's
  // centre and half axes, to the arc's end.
  void arc(double cx, double cy, double, double, double, double rx, double ry, double ex, double ey,
           uint32_t colour) override {
    if (afp_emit_curve) afp_emit_curve(st_, x_, y_, cx - rx, cy - ry / 2, cx - rx / 2, cy - ry, ex, ey, colour);
    x_ = ex, y_ = ey;
    colour_ = colour;
  }
  void begin_area() override {
    if (afp_emit_start_path) afp_emit_start_path(st_);
  }
  void end_area(const GocaAreaEnd &end) override {
    if (st_->path_open && afp_emit_end_path) afp_emit_end_path(st_, end.fill == GOCA_FILL_NONE ? end.pen : end.colour);
  }

 private:
  AfpReaderState *st_;
  double x_ = 0, y_ = 0;
  uint32_t colour_ = 0;
};

}  // namespace

int afp_begin_graphics(AfpReaderState *st, const AfpScope *scope, int length, int page_height) {
  AfpBlock gdd;
  if (!gdd.read(st, length)) return -1;
  Window w;
  if (read_window(gdd.data(), gdd.size(), &w) < 0) return -3;
  const double scale = double(st->dpi) / (w.units / 10);
  const double x_off = afp_object_x(st, scope), y_off = afp_object_y(st, scope);
  const double h = std::abs(w.top - w.bottom) * scale;
  const double origin_x = x_off - w.left * scale;
  double origin_y = y_off + w.bottom * scale;
  if (h < page_height) origin_y -= page_height - h;
  // Forward to the first Graphics Data; the object may hold none.
  uint32_t field = 0;
  int data = 0;
  while (afp_next_field(st, &field, &data)) {
    if (afp_is_field(field, AFP_GAD))
      return afp_render_graphics(st, origin_x, origin_y, data, w.units / 10.0, page_height);
    if (afp_is_field(field, AFP_EPG) || afp_is_field(field, AFP_EGR)) return 0;
    if (afp_skip(st, data) < 0) return 0;
  }
  return 0;
}

int afp_render_graphics(AfpReaderState *st, double origin_x, double origin_y, int length,
                        double units_per_inch, int page_height) {
  if (!(units_per_inch >= 1)) return 0;
  GocaState state;
  state.map.scale = st->dpi / units_per_inch;
  state.map.origin_x = int(std::lround(origin_x));
  state.map.origin_y = int(std::lround(origin_y));
  state.map.height = page_height;
  state.monochrome = !st->extracting && st->depth == 1;
  GocaDcTarget draw(st, st->dc);
  GocaTextTarget write(st);
  GocaTarget &target = st->extracting ? static_cast<GocaTarget &>(write) : draw;
  int rc = 0;
  for (int data = length;;) {
    AfpBlock orders;
    if (!orders.read(st, data)) {
      rc = -1;
      break;
    }
    goca_run_orders(orders.data(), size_t(orders.size()), state, target);
    // The next Graphics Data continues the object; End Graphics (or the end
    // of the page) ends it, other fields are passed over.
    uint32_t field = 0;
    bool more = false;
    while (afp_next_field(st, &field, &data)) {
      if (afp_is_field(field, AFP_GAD)) {
        more = true;
        break;
      }
      if (afp_is_field(field, AFP_EGR) || afp_is_field(field, AFP_EPG)) break;
      if (afp_skip(st, data) < 0) break;
    }
    if (!more) break;
  }
  goca_finish(state, target);
  return rc;
}
