// GOCA drawing orders: the decoder that walks the orders of one Graphics
// Data field and the target it drives. The decoder keeps the graphics
// state (colour, fill pattern, area, arc parameters, current point) and
// maps graphics units to page pixels; the target draws (page device
// context) or writes page text vectors.
#pragma once

#include <cstddef>
#include <cstdint>

// Colours are 0x00BBGGRR.
constexpr uint32_t GOCA_BLACK = 0x000000, GOCA_WHITE = 0xFFFFFF, GOCA_GREY = 0x808080;

// How an area ends: filled solid in the area colour, solid grey, hatched
// in grey (the hatch is a PlatHatch), or not at all.
enum GocaFill { GOCA_FILL_SOLID, GOCA_FILL_GREY, GOCA_FILL_HATCH, GOCA_FILL_NONE };

struct GocaAreaEnd {
  GocaFill fill;
  int hatch;          // for GOCA_FILL_HATCH
  uint32_t colour;    // the fill colour (area colour or grey)
  uint32_t pen;       // the boundary pen colour
  bool stroke;        // outline as well as fill
};

class GocaTarget {
 public:
  virtual ~GocaTarget() = default;
  // Points are page pixels (y down).
  virtual void move_to(double x, double y) = 0;
  virtual void line_to(double x, double y, uint32_t colour) = 0;
  // A circular arc round (cx, cy), angles in degrees counter-clockwise on
  // the page, drawn after a line from the current point to its start; rx
  // and ry are the arc parameters' half axes in pixels. (ex, ey) is where
  // it ends.
  virtual void arc(double cx, double cy, double radius, double start, double sweep, double rx,
                   double ry, double ex, double ey, uint32_t colour) = 0;
  virtual void begin_area() = 0;
  virtual void end_area(const GocaAreaEnd &end) = 0;
};

// The mapping of a graphics object: a graphics unit is `scale` pixels, and
// (X, Y) lands at (origin_x + floor(X + 0.4), origin_y + height - 1 -
// floor(Y + 0.4)) with X and Y in pixels.
struct GocaMapping {
  double scale = 1;
  int origin_x = 0, origin_y = 0;
  int height = 0;
};

// The graphics state carried from one Graphics Data field to the next.
struct GocaState {
  GocaMapping map;
  bool monochrome = false;       // a 1-bit page: every colour but white is black
  uint32_t colour = GOCA_BLACK;
  int pattern = -1;              // -1: none set yet
  bool in_area = false, area_boundary = false, area_hidden = false;
  uint32_t area_colour = GOCA_BLACK;
  int arc_p = 0, arc_q = 0, arc_r = 0, arc_s = 0;
  double x = 0, y = 0;           // the current point, in pixels of the window (y up)
};

// Runs the orders of one field: stops at the end of the data, at the end
// order 0x71, at a byte that starts a structured field (0x5A, 0xD3), or
// at an order cut short by the end of the data. Reads only within
// [data, data + n).
void goca_run_orders(const uint8_t *data, size_t n, GocaState &state, GocaTarget &target);

// Ends an area the orders left open (at the end of the graphics object).
void goca_finish(GocaState &state, GocaTarget &target);
