// GOCA orders drawn on the page device context: lines in a one-pixel pen
// of the current colour, areas as paths filled (and outlined) at their end.
#include "documents/afp/afp_goca_draw.h"

#include <algorithm>
#include <cmath>

#include "documents/afp/afp_objects.h"
#include "platform/gdi_draw.h"

namespace {

// Turns decoded drawing calls into device context operations. Outside an area, lines and arcs draw
// at once in a cached pen. Between begin_area and end_area the same calls extend an open path
// instead, while cover grows a box round them. end_area charges that box to the painting budget,
// then paints or drops the path.
int pixel(double v) { return int(std::lround(v)); }

}  // namespace

GocaDcTarget::GocaDcTarget(AfpReaderState *st, PlatDc *dc) : st_(st), dc_(dc) {}

void GocaDcTarget::cover(double x0, double y0, double x1, double y1) {
  if (!in_path_) return;
  // The first shape sets the box outright, so edges left from an earlier area cannot widen it.
  if (!covered_) left_ = x0, top_ = y0, right_ = x1, bottom_ = y1, covered_ = true;
  left_ = std::min(left_, x0), top_ = std::min(top_, y0);
  right_ = std::max(right_, x1), bottom_ = std::max(bottom_, y1);
}

GocaDcTarget::~GocaDcTarget() {
  if (in_path_) plat_abort_path(dc_);
  if (pen_) {
    plat_select_object(dc_, old_pen_);
    plat_delete_object(pen_);
  }
}

void GocaDcTarget::use_pen(uint32_t colour) {
  // pen_ is tested too because pen_colour_ starts at 0, which is also black.
  if (pen_ && colour == pen_colour_) return;
  PlatObject *pen = plat_create_pen(PLAT_PS_SOLID, 0, colour);
  if (!pen) return;
  PlatObject *old = plat_select_object(dc_, pen);
  if (pen_) {
    // The new pen is already selected, so the previous one is free to delete; old_pen_ keeps the
    // context's own pen for the destructor.
    plat_delete_object(pen_);
  } else {
    old_pen_ = old;
  }
  pen_ = pen;
  pen_colour_ = colour;
}

void GocaDcTarget::move_to(double x, double y) {
  cover(x, y, x, y);
  plat_move_to(dc_, pixel(x), pixel(y), nullptr);
}

void GocaDcTarget::line_to(double x, double y, uint32_t colour) {
  cover(x, y, x, y);
  // Inside a path the colour is ignored: the pen built in end_area draws the outline.
  if (!in_path_) use_pen(colour);
  plat_line_to(dc_, pixel(x), pixel(y));
}

void GocaDcTarget::arc(double cx, double cy, double radius, double start, double sweep, double, double,
                       double, double, uint32_t colour) {
  // Takes the whole circle whatever the sweep, so the box may exceed the arc.
  cover(cx - radius, cy - radius, cx + radius, cy + radius);
  if (!in_path_) use_pen(colour);
  plat_angle_arc(dc_, pixel(cx), pixel(cy), uint32_t(pixel(radius)), start, sweep);
}

void GocaDcTarget::begin_area() {
  if (in_path_) plat_abort_path(dc_);
  in_path_ = plat_begin_path(dc_) != 0;
  covered_ = false;
}

void GocaDcTarget::end_area(const GocaAreaEnd &end) {
  if (!in_path_) return;
  in_path_ = false;
  plat_close_figure(dc_);
  plat_end_path(dc_);
  // The +1 counts both edge pixels: 10 to 19 is 10 wide.
  if (covered_ && !afp_charge_paint(st_, left_, top_, right_ - left_ + 1, bottom_ - top_ + 1)) {
    plat_abort_path(dc_);
    return;
  }
  PlatObject *brush = nullptr;
  if (end.fill == GOCA_FILL_HATCH) {
    brush = plat_create_hatch_brush(end.hatch, end.colour);
  } else if (end.fill != GOCA_FILL_NONE) {
    brush = plat_create_solid_brush(end.colour);
  }
  const PlatLogBrush solid{PLAT_BS_SOLID, end.pen, 0};
  PlatObject *pen = plat_ext_create_pen(PLAT_PS_GEOMETRIC | PLAT_PS_SOLID | PLAT_PS_ENDCAP_FLAT | PLAT_PS_JOIN_MITER,
                                        1, solid, 0, nullptr);
  PlatObject *old_brush = brush ? plat_select_object(dc_, brush) : nullptr;
  PlatObject *old_pen = pen ? plat_select_object(dc_, pen) : nullptr;
  // Lets the page show between hatch lines.
  const int mode = plat_set_bk_mode(dc_, PLAT_TRANSPARENT);
  // If the pen could not be created the area is still filled, and without a brush it may still be
  // outlined.
  if (end.stroke && pen && brush) {
    plat_stroke_and_fill_path(dc_);
  } else if (brush) {
    plat_fill_path(dc_);
  } else if (end.stroke && pen) {
    plat_stroke_path(dc_);
  } else {
    plat_abort_path(dc_);
  }
  if (mode) plat_set_bk_mode(dc_, mode);
  if (old_pen) plat_select_object(dc_, old_pen);
  if (old_brush) plat_select_object(dc_, old_brush);
  if (pen) plat_delete_object(pen);
  if (brush) plat_delete_object(brush);
}
