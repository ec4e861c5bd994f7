// The GOCA target that draws on a device context.
#pragma once

#include "documents/afp/afp_goca_orders.h"

struct PlatDc;
struct PlatObject;

class GocaDcTarget : public GocaTarget {
 public:
  explicit GocaDcTarget(PlatDc *dc);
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
  PlatDc *dc_;
  PlatObject *pen_ = nullptr, *old_pen_ = nullptr;
  uint32_t pen_colour_ = 0;
  bool in_path_ = false;
};
