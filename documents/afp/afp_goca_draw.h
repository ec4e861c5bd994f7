// The GOCA target that draws on a device context.
#pragma once

#include "documents/afp/afp_goca_orders.h"

struct PlatDc;
struct PlatObject;
struct AfpReaderState;

// Areas are filled only when the page's painting budget holds their box.
class GocaDcTarget : public GocaTarget {
 public:
  GocaDcTarget(AfpReaderState *st, PlatDc *dc);
  ~GocaDcTarget() override;
  GocaDcTarget(const GocaDcTarget &) = delete;
  GocaDcTarget &operator=(const GocaDcTarget &) = delete;

  void move_to(double x, double y) override;
  void line_to(double x, double y, uint32_t colour) override;
  void arc(double cx, double cy, double radius, double start, double sweep, double rx, double ry,
           double ex, double ey, uint32_t colour) override;
  void begin_area() override;
  void end_area(const GocaAreaEnd &end) override;

 private:
  void use_pen(uint32_t colour);
  void cover(double x0, double y0, double x1, double y1);
  AfpReaderState *st_;
  PlatDc *dc_;
  double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;  // box of the open area
  bool covered_ = false;
  PlatObject *pen_ = nullptr, *old_pen_ = nullptr;
  uint32_t pen_colour_ = 0;
  bool in_path_ = false;
};
