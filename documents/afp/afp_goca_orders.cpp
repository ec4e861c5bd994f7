// The GOCA order decoder: one order at a time, each read only within the
// field's data.
#include "documents/afp/afp_goca_orders.h"

#include <cmath>

#include "documents/afp/afp_state.h"
#include "platform/gdi_draw.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int be16s(const uint8_t *p) { return int(int16_t(uint16_t(p[0] << 8 | p[1]))); }
int32_t be32s(const uint8_t *p) {
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}
uint32_t rgb(int r, int g, int b) { return plat_rgb(r, g, b); }

// Page pixels of a point in window pixels.
double page_x(const GocaState &s, double x) { return s.map.origin_x + std::floor(x + 0.4); }
double page_y(const GocaState &s, double y) {
  return s.map.origin_y + s.map.height - 1 - std::floor(y + 0.4);
}

uint32_t device_colour(const GocaState &s, uint32_t c) {
  return s.monochrome && c != GOCA_WHITE ? GOCA_BLACK : c;
}

// The one-byte colour of Set Color: 0, 7 and 8 black, 1 to 6 the named
// colours, above them the extended table.
uint32_t short_colour(unsigned v) {
  if (v == 0 || v == 7 || v == 8) return GOCA_BLACK;
  return afp_named_colour(v, true);
}

struct Orders {
  const uint8_t *d;
  size_t n;
  GocaState &s;
  GocaTarget &t;

  // Whether drawing reaches the target: an area of pattern 15 is neither
  // filled nor outlined, so what it holds is left out.
  bool drawing() const { return !(s.in_area && s.area_hidden); }
  double scaled(int v) const { return v * s.map.scale; }

  void move(double x, double y) {
    s.x = x, s.y = y;
    if (drawing()) t.move_to(page_x(s, x), page_y(s, y));
  }
  void line(double x, double y) {
    s.x = x, s.y = y;
    if (drawing()) t.line_to(page_x(s, x), page_y(s, y), device_colour(s, s.colour));
  }

  // The orders "at given position" start with the point they move to:
  // where the rest of the order begins (past its end when the point is
  // cut off).
  size_t start_point(const uint8_t *p, size_t len, bool given) {
    if (!given) return 0;
    if (len < 4) return len + 1;
    move(scaled(be16s(p)), scaled(be16s(p + 2)));
    return 4;
  }

  void lines(const uint8_t *p, size_t len, bool given) {
    size_t i = start_point(p, len, given);
    for (; i + 4 <= len; i += 4) line(scaled(be16s(p + i)), scaled(be16s(p + i + 2)));
  }

  void relative_lines(const uint8_t *p, size_t len, bool given) {
    size_t i = start_point(p, len, given);
    for (; i + 2 <= len; i += 2) line(s.x + scaled(int8_t(p[i])), s.y + scaled(int8_t(p[i + 1])));
  }

  void arcs(const uint8_t *p, size_t len, bool given) {
    size_t i = start_point(p, len, given);
    const double radius = std::fabs(scaled(s.arc_p - s.arc_r));
    const double rx = radius, ry = std::fabs(scaled(s.arc_s - s.arc_q));
    for (; i + 14 <= len; i += 14) {
      const double cx = scaled(be16s(p + i)), cy = scaled(be16s(p + i + 2));
      const double start = be32s(p + i + 6) / 65536.0, sweep = be32s(p + i + 10) / 65536.0;
      const double end = (start + sweep) * kPi / 180;
      const double ex = cx + radius * std::cos(end), ey = cy + radius * std::sin(end);
      if (drawing())
        t.arc(page_x(s, cx), page_y(s, cy), radius, start, sweep, rx, ry, page_x(s, ex), page_y(s, ey),
              device_colour(s, s.colour));
      s.x = ex, s.y = ey;
    }
  }

  void box(const uint8_t *p, size_t len) {
    if (len < 10) return;
    const double x0 = scaled(be16s(p + 2)), y0 = scaled(be16s(p + 4));
    const double x1 = scaled(be16s(p + 6)), y1 = scaled(be16s(p + 8));
    move(x0, y0);
    line(x1, y0);
    line(x1, y1);
    line(x0, y1);
    line(x0, y0);
  }

  void process_colour(const uint8_t *p, size_t len) {
    if (len < 2) return;
    const int space = p[1];
    const uint8_t *c = p + 10;
    if (space == 1 && len >= 13) {
      s.colour = rgb(c[0], c[1], c[2]);
    } else if (space == 4 && len >= 14) {
      auto part = [&](int v) { return v < 0 ? 0 : v; };
      s.colour = rgb(part(255 - c[0] - c[3]), part(255 - c[1] - c[3]), part(255 - c[2] - c[3]));
    }
  }

  void begin_area(uint8_t flags) {
    if (s.in_area) end_area();
    s.in_area = true;
    s.area_boundary = (flags & 0x02) != 0;
    s.area_colour = s.colour;
    s.area_hidden = s.pattern == 15;
    if (!s.area_hidden) t.begin_area();
  }

  void end_area() {
    if (!s.in_area) return;
    const bool hidden = s.area_hidden;
    s.in_area = false;
    if (hidden) return;
    GocaAreaEnd e{GOCA_FILL_SOLID, 0, device_colour(s, s.area_colour), device_colour(s, s.colour),
                  s.area_boundary || s.pattern < 0};
    const int p = s.pattern;
    if (p >= 1 && p <= 14) {
      e.pen = device_colour(s, GOCA_GREY);
      e.colour = device_colour(s, GOCA_GREY);
      e.fill = p <= 8 ? GOCA_FILL_GREY : GOCA_FILL_HATCH;
      e.hatch = p == 9 ? PLAT_HS_VERTICAL : p == 10 ? PLAT_HS_HORIZONTAL : p <= 12 ? PLAT_HS_BDIAGONAL
                                                                                   : PLAT_HS_FDIAGONAL;
    }
    t.end_area(e);
  }

  // Runs the orders; each case reads only what the data holds.
  void run() {
    size_t i = 0;
    while (i < n) {
      const uint8_t op = d[i];
      if (op == 0x71 || op == 0x5A || op == 0xD3) return;
      if (op == 0x00) {
        ++i;
        continue;
      }
      if (op == 0x60) end_area();  // its length byte (0) may be cut off
      if (i + 2 > n) return;
      if (op == 0x68 || is_one_byte(op)) {
        const uint8_t v = d[i + 1];
        if (op == 0x0A) s.colour = short_colour(v);
        if (op == 0x28) s.pattern = v;
        if (op == 0x68) begin_area(v);
        i += 2;
        continue;
      }
      const size_t len = d[i + 1];
      if (i + 2 + len > n) return;
      const uint8_t *p = d + i + 2;
      switch (op) {
        case 0x21:
          if (len >= 4) move(scaled(be16s(p)), scaled(be16s(p + 2)));
          break;
        case 0x22:
          if (len >= 8) s.arc_p = be16s(p), s.arc_q = be16s(p + 2), s.arc_r = be16s(p + 4), s.arc_s = be16s(p + 6);
          break;
        case 0x26:
          if (len >= 2) s.colour = afp_named_colour(uint32_t(p[0] << 8 | p[1]), true);
          break;
        case 0xB2: process_colour(p, len); break;
        case 0xC1: lines(p, len, true); break;
        case 0x81: lines(p, len, false); break;
        case 0xE1: relative_lines(p, len, true); break;
        case 0xA1: relative_lines(p, len, false); break;
        case 0xE3: arcs(p, len, true); break;
        case 0xA3: arcs(p, len, false); break;
        case 0xC0: box(p, len); break;
        default: break;
      }
      i += 2 + len;
    }
  }

  // Orders of one parameter byte (pattern set, mix, background mix, line
  // type and width, point symbols, character settings, end prolog; colour
  // and pattern symbol).
  static bool is_one_byte(uint8_t op) {
    switch (op) {
      case 0x08: case 0x0A: case 0x0C: case 0x0D: case 0x18: case 0x19: case 0x28: case 0x29:
      case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3E:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

void goca_run_orders(const uint8_t *data, size_t n, GocaState &state, GocaTarget &target) {
  if (!data) return;
  Orders{data, n, state, target}.run();
}

void goca_finish(GocaState &state, GocaTarget &target) {
  static const uint8_t end_area[] = {0x60, 0x00};
  goca_run_orders(end_area, sizeof end_area, state, target);
}
