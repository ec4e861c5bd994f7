// Drawing on the software device contexts: exact pixels of lines, pens,
// fills, curves, brushes, ROP2 mixing, clipping, paths and transforms on
// small surfaces.
#include "platform/gdi_draw.h"
#include "platform/gdi_internal.h"
#include "platform/gdi_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"

namespace {

// A white memory surface drawn on through its own context.
struct Canvas {
  PlatDc *dc;
  PlatBitmap *bitmap;
  Canvas(int w, int h, int bits = 24, const PlatRgb *table = nullptr, int entries = 0) {
    dc = plat_dc_create_compatible(nullptr);
    bitmap = plat_bitmap_create(w, h, bits, table, entries);
    plat_select_bitmap(dc, bitmap);
    plat_pat_blt(dc, 0, 0, w, h, PLAT_WHITENESS);
  }
  ~Canvas() {
    plat_dc_delete(dc);
    plat_bitmap_delete(bitmap);
  }
  int width() const {
    PlatBitmapInfo i;
    plat_bitmap_info(bitmap, &i);
    return i.width;
  }
  int height() const {
    PlatBitmapInfo i;
    plat_bitmap_info(bitmap, &i);
    return i.height;
  }
  // The surface as text, a row a line: '.' white, '#' black, 'r', 'g',
  // 'b' for red, green and blue, '?' anything else.
  std::string art() const {
    std::string out;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        const PlatRgb c = plat_bitmap_pixel(bitmap, x, y);
        const uint32_t v = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
        out += v == 0xFFFFFF   ? '.'
               : v == 0        ? '#'
               : v == 0xFF0000 ? 'r'
               : v == 0x00FF00 ? 'g'
               : v == 0x0000FF ? 'b'
                               : '?';
      }
      out += '\n';
    }
    return out;
  }
  // Selects a new pen or brush, deleting the one it replaces unless stock.
  void use(PlatObject *object) { plat_delete_object(plat_select_object(dc, object)); }
};

std::string rows(std::initializer_list<const char *> lines) {
  std::string out;
  for (const char *l : lines) out += std::string(l) + '\n';
  return out;
}

// Time limits are for optimised builds; the sanitizer build runs slower.
#ifdef NDEBUG
constexpr double kSlowdown = 1;
#else
constexpr double kSlowdown = 40;
#endif

const PlatColorRef kRed = plat_rgb(255, 0, 0), kBlue = plat_rgb(0, 0, 255), kGreen = plat_rgb(0, 255, 0);

}  // namespace

// ---- Lines ----------------------------------------------------------------------

TEST(PlatGdiDraw, LineToLeavesOutTheEndPixelAndMovesTheCurrentPosition) {
  Canvas c(8, 6);
  plat_move_to(c.dc, 1, 1, nullptr);
  plat_line_to(c.dc, 5, 1);  // horizontal: 1..4
  plat_line_to(c.dc, 5, 4);  // vertical: rows 1..3 of column 5
  plat_line_to(c.dc, 2, 4);  // back left: 5..3
  PlatPoint cur;
  plat_get_current_position(c.dc, &cur);
  EXPECT_EQ(cur.x, 2);
  EXPECT_EQ(cur.y, 4);
  EXPECT_EQ(c.art(), rows({"........", ".#####..", ".....#..", ".....#..", "...###..", "........"}));
  // A line to where it starts draws nothing.
  Canvas d(3, 3);
  plat_move_to(d.dc, 1, 1, nullptr);
  plat_line_to(d.dc, 1, 1);
  EXPECT_EQ(d.art(), rows({"...", "...", "..."}));
}

TEST(PlatGdiDraw, DiagonalAndShallowLinesStepOnePixelPerColumn) {
  Canvas c(9, 5);
  plat_move_to(c.dc, 0, 0, nullptr);
  plat_line_to(c.dc, 4, 4);
  plat_move_to(c.dc, 4, 0, nullptr);
  plat_line_to(c.dc, 9, 2);
  EXPECT_EQ(c.art(), rows({"#...##...", ".#....##.", "..#.....#", "...#.....", "........."}));
}

TEST(PlatGdiDraw, PolylinesDrawEachVertexOnceAndClosedOutlinesAll) {
  Canvas c(6, 6);
  const PlatPoint square[4] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
  plat_polyline(c.dc, square, 4);
  EXPECT_EQ(c.art(), rows({"......", ".####.", "....#.", "....#.", "..###.", "......"}));
  // Drawn twice in XOR, every pixel of the polyline is visited once.
  plat_set_rop2(c.dc, PLAT_R2_XORPEN);
  c.use(plat_create_pen(PLAT_PS_SOLID, 0, 0xFFFFFF));
  plat_polyline(c.dc, square, 4);
  EXPECT_EQ(c.art(), rows({"......", "......", "......", "......", "......", "......"}));
  // A polygon's outline closes and draws every corner.
  plat_set_rop2(c.dc, PLAT_R2_COPYPEN);
  c.use(plat_get_stock_object(PLAT_BLACK_PEN));
  c.use(plat_get_stock_object(PLAT_NULL_BRUSH));
  plat_polygon(c.dc, square, 4);
  EXPECT_EQ(c.art(), rows({"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"}));
}

TEST(PlatGdiDraw, CosmeticDashStylesKeepTheirPhaseAndPaintGapsWhenOpaque) {
  Canvas c(14, 2);
  c.use(plat_create_pen(PLAT_PS_DOT, 0, 0));
  plat_set_bk_color(c.dc, kRed);
  plat_set_bk_mode(c.dc, PLAT_TRANSPARENT);
  // The style runs on from the first segment into the second.
  const PlatPoint line[3] = {{0, 0}, {4, 0}, {14, 0}};
  plat_polyline(c.dc, line, 3);
  plat_set_bk_mode(c.dc, PLAT_OPAQUE);
  plat_move_to(c.dc, 0, 1, nullptr);
  plat_line_to(c.dc, 14, 1);
  EXPECT_EQ(c.art(), rows({"###...###...##", "###rrr###rrr##"}));
}

TEST(PlatGdiDraw, GeometricDashesAreMeasuredInPenWidths) {
  // A dash of three widths and a gap of one, each dash with its own caps.
  Canvas c(20, 4);
  const PlatLogBrush black{PLAT_BS_SOLID, 0, 0};
  c.use(plat_ext_create_pen(PLAT_PS_GEOMETRIC | PLAT_PS_DASH | PLAT_PS_ENDCAP_FLAT, 2, black, 0, nullptr));
  plat_move_to(c.dc, 0, 2, nullptr);
  plat_line_to(c.dc, 20, 2);
  EXPECT_EQ(c.art(), rows({"....................", "######..######..####", "######..######..####",
                           "...................."}));
  // User styles of a geometric pen are logical lengths.
  Canvas u(20, 4);
  const uint32_t style[2] = {5, 3};
  u.use(plat_ext_create_pen(PLAT_PS_GEOMETRIC | PLAT_PS_USERSTYLE | PLAT_PS_ENDCAP_FLAT, 2, black, 2, style));
  plat_move_to(u.dc, 0, 2, nullptr);
  plat_line_to(u.dc, 20, 2);
  EXPECT_EQ(u.art().substr(21, 21), "#####...#####...####\n");
}

TEST(PlatGdiDraw, WidePensCoverTheirCapsAndJoins) {
  struct Case {
    uint32_t cap;
    const char *name;
    std::string expected;
  } cases[] = {
      {PLAT_PS_ENDCAP_ROUND, "round",
       rows({"...........", ".#########.", ".#########.", ".#########.", "..........."})},
      {PLAT_PS_ENDCAP_SQUARE, "square",
       rows({"...........", ".#########.", ".#########.", ".#########.", "..........."})},
      {PLAT_PS_ENDCAP_FLAT, "flat", rows({"...........", "..######...", "..######...", "..######...", "..........."})},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(11, 5);
    const PlatLogBrush black{PLAT_BS_SOLID, 0, 0};
    c.use(plat_ext_create_pen(PLAT_PS_GEOMETRIC | k.cap, 3, black, 0, nullptr));
    plat_move_to(c.dc, 2, 2, nullptr);
    plat_line_to(c.dc, 8, 2);
    EXPECT_EQ(c.art(), k.expected);
  }
  // A round cap is round: a 7-pixel dot, not a square.
  Canvas dot(9, 9);
  dot.use(plat_create_pen(PLAT_PS_SOLID, 7, 0));
  plat_move_to(dot.dc, 4, 4, nullptr);
  plat_line_to(dot.dc, 4, 4);
  EXPECT_EQ(dot.art(), rows({".........", "...###...", "..#####..", ".#######.", ".#######.", ".#######.", "..#####..",
                             "...###...", "........."}));
  // Joins of a right angle: the mitre fills the corner, the bevel cuts it.
  auto corner = [](uint32_t join) {
    Canvas c(9, 9);
    const PlatLogBrush black{PLAT_BS_SOLID, 0, 0};
    c.use(plat_ext_create_pen(PLAT_PS_GEOMETRIC | PLAT_PS_ENDCAP_FLAT | join, 5, black, 0, nullptr));
    const PlatPoint p[3] = {{0, 4}, {4, 4}, {4, 9}};
    plat_polyline(c.dc, p, 3);
    return c.art();
  };
  EXPECT_EQ(corner(PLAT_PS_JOIN_MITER), rows({".........", ".........", "#######..", "#######..", "#######..",
                                              "#######..", "#######..", "..#####..", "..#####.."}));
  EXPECT_EQ(corner(PLAT_PS_JOIN_BEVEL), rows({".........", ".........", "#####....", "######...", "#######..",
                                              "#######..", "#######..", "..#####..", "..#####.."}));
  // With a mitre limit below the corner's ratio (1.41) it is bevelled.
  Canvas limited(9, 9);
  const PlatLogBrush black{PLAT_BS_SOLID, 0, 0};
  limited.use(plat_ext_create_pen(PLAT_PS_GEOMETRIC | PLAT_PS_ENDCAP_FLAT | PLAT_PS_JOIN_MITER, 5, black, 0, nullptr));
  plat_set_miter_limit(limited.dc, 1.2, nullptr);
  const PlatPoint p[3] = {{0, 4}, {4, 4}, {4, 9}};
  plat_polyline(limited.dc, p, 3);
  EXPECT_EQ(limited.art(), corner(PLAT_PS_JOIN_BEVEL));
}

TEST(PlatGdiDraw, WidePenStrokesPaintEachPixelOnceInXor) {
  // Overlapping pieces of the widened outline (joins, caps) must not
  // cancel each other out under an XOR mix.
  Canvas c(20, 20);
  c.use(plat_create_pen(PLAT_PS_SOLID, 5, 0xFFFFFF));
  plat_set_rop2(c.dc, PLAT_R2_XORPEN);
  const PlatPoint zigzag[5] = {{3, 3}, {16, 5}, {4, 10}, {16, 16}, {3, 16}};
  plat_polyline(c.dc, zigzag, 5);
  const std::string once = c.art();
  Canvas plain(20, 20);
  plain.use(plat_create_pen(PLAT_PS_SOLID, 5, 0));
  plat_polyline(plain.dc, zigzag, 5);
  EXPECT_EQ(once, plain.art());
}

// ---- Fills ----------------------------------------------------------------------

TEST(PlatGdiDraw, WindingAndAlternateFillsOfAStar) {
  // A five-pointed star drawn in one stroke: its middle is inside by
  // winding, outside by alternation.
  const PlatPoint star[5] = {{10, 1}, {16, 19}, {1, 7}, {19, 7}, {4, 19}};
  auto draw = [&](int mode) {
    Canvas c(21, 21);
    c.use(plat_get_stock_object(PLAT_NULL_PEN));
    c.use(plat_get_stock_object(PLAT_BLACK_BRUSH));
    plat_set_poly_fill_mode(c.dc, mode);
    plat_polygon(c.dc, star, 5);
    return c.art();
  };
  const std::string winding = draw(PLAT_WINDING), alternate = draw(PLAT_ALTERNATE);
  auto at = [](const std::string &art, int x, int y) { return art[size_t(y) * 22 + size_t(x)]; };
  EXPECT_EQ(at(winding, 10, 11), '#');
  EXPECT_EQ(at(alternate, 10, 11), '.');
  // The points are filled either way, and nothing else differs.
  EXPECT_EQ(at(winding, 10, 4), '#');
  EXPECT_EQ(at(alternate, 10, 4), '#');
  EXPECT_EQ(at(alternate, 3, 8), '#');
  int differ = 0;
  for (size_t i = 0; i < winding.size(); ++i) differ += winding[i] != alternate[i];
  EXPECT_GT(differ, 10);
  for (size_t i = 0; i < winding.size(); ++i) {
    if (winding[i] != alternate[i]) {
      EXPECT_EQ(winding[i], '#');
    }
  }
}

TEST(PlatGdiDraw, PolygonFillsCoverLeftAndTopEdgesOnly) {
  // Two squares sharing an edge, filled apart, leave no gap and no overlap.
  Canvas c(8, 4);
  c.use(plat_get_stock_object(PLAT_NULL_PEN));
  c.use(plat_get_stock_object(PLAT_WHITE_BRUSH));
  plat_set_rop2(c.dc, PLAT_R2_XORPEN);
  const PlatPoint a[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, b[4] = {{4, 0}, {8, 0}, {8, 4}, {4, 4}};
  plat_polygon(c.dc, a, 4);
  plat_polygon(c.dc, b, 4);
  EXPECT_EQ(c.art(), rows({"########", "########", "########", "########"}));
  // A triangle: row y holds x < 8 - y.
  Canvas t(8, 8);
  t.use(plat_get_stock_object(PLAT_NULL_PEN));
  t.use(plat_get_stock_object(PLAT_BLACK_BRUSH));
  const PlatPoint tri[3] = {{0, 0}, {8, 0}, {0, 8}};
  plat_polygon(t.dc, tri, 3);
  EXPECT_EQ(t.art(),
            rows({"########", "#######.", "######..", "#####...", "####....", "###.....", "##......", "#......."}));
}

TEST(PlatGdiDraw, RectanglesWithAndWithoutAPen) {
  Canvas c(7, 6);
  c.use(plat_create_solid_brush(kRed));
  plat_rectangle(c.dc, 1, 1, 6, 5);  // outline 1..5 x 1..4, inside red
  EXPECT_EQ(c.art(), rows({".......", ".#####.", ".#rrr#.", ".#rrr#.", ".#####.", "......."}));
  Canvas n(7, 6);
  n.use(plat_get_stock_object(PLAT_NULL_PEN));
  n.use(plat_create_solid_brush(kRed));
  plat_rectangle(n.dc, 1, 1, 6, 5);  // one row and column less: 1..4 x 1..3
  EXPECT_EQ(n.art(), rows({".......", ".rrrr..", ".rrrr..", ".rrrr..", ".......", "......."}));
  // Brush rectangles: FillRect covers [left, right), FrameRect its edge,
  // InvertRect flips it.
  Canvas f(7, 6);
  PlatObject *blue = plat_create_solid_brush(kBlue);
  plat_fill_rect(f.dc, PlatRect{1, 1, 6, 5}, blue);
  plat_frame_rect(f.dc, PlatRect{1, 1, 6, 5}, plat_get_stock_object(PLAT_BLACK_BRUSH));
  plat_invert_rect(f.dc, PlatRect{0, 0, 7, 1});
  EXPECT_EQ(f.art(), rows({"#######", ".#####.", ".#bbb#.", ".#bbb#.", ".#####.", "......."}));
  plat_delete_object(blue);
}

TEST(PlatGdiDraw, EllipsesAreSymmetricAndTouchTheirBox) {
  for (int w : {1, 2, 5, 8, 13, 20})
    for (int h : {1, 3, 6, 11}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      Canvas c(w + 4, h + 4);
      c.use(plat_create_solid_brush(kRed));
      plat_ellipse(c.dc, 2, 2, 2 + w, 2 + h);
      const std::string art = c.art();
      const int stride = w + 5;
      auto at = [&](int x, int y) { return art[size_t(y) * size_t(stride) + size_t(x)]; };
      int left = 99, right = -1, top = 99, bottom = -1;
      for (int y = 0; y < h + 4; ++y)
        for (int x = 0; x < w + 4; ++x) {
          EXPECT_EQ(at(x, y), at(w + 3 - x, y)) << x << "," << y;
          EXPECT_EQ(at(x, y), at(x, h + 3 - y)) << x << "," << y;
          if (at(x, y) != '.')
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
      EXPECT_EQ(left, 2);
      EXPECT_EQ(right, w + 1);
      EXPECT_EQ(top, 2);
      EXPECT_EQ(bottom, h + 1);
    }
  // The outline is one pixel, and the fill is inside it.
  Canvas c(11, 9);
  c.use(plat_create_solid_brush(kRed));
  plat_ellipse(c.dc, 1, 1, 10, 8);
  EXPECT_EQ(c.art(), rows({"...........", "...#####...", "..#rrrrr#..", ".#rrrrrrr#.", ".#rrrrrrr#.", ".#rrrrrrr#.",
                           "..#rrrrr#..", "...#####...", "..........."}));
}

TEST(PlatGdiDraw, RoundRectanglesRoundOnlyTheirCorners) {
  Canvas c(12, 9);
  c.use(plat_get_stock_object(PLAT_NULL_PEN));
  c.use(plat_get_stock_object(PLAT_BLACK_BRUSH));
  plat_round_rect(c.dc, 0, 0, 13, 10, 6, 6);
  const std::string art = c.art();
  // Corners of radius 3: pixel (1, 0), its centre 2.9 from the corner's
  // centre, is inside; (0, 0) is not.
  EXPECT_EQ(art, rows({".##########.", "############", "############", "############", "############", "############",
                       "############", "############", ".##########."}));
}

TEST(PlatGdiDraw, ArcsFollowTheArcDirection) {
  // From 3 o'clock to 12 o'clock: counter-clockwise is the upper right
  // quarter, clockwise the other three.
  auto draw = [](int direction) {
    Canvas c(21, 21);
    plat_set_arc_direction(c.dc, direction);
    plat_arc(c.dc, 0, 0, 21, 21, 20, 10, 10, 0);
    int quadrants[4] = {};
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x) {
        const PlatRgb p = plat_dc_pixel(c.dc, x, y);
        if (p.red || x == 10 || y == 10) continue;
        quadrants[(x > 10 ? 0 : 1) + (y > 10 ? 2 : 0)]++;
      }
    return std::vector<int>(quadrants, quadrants + 4);
  };
  const std::vector<int> ccw = draw(PLAT_AD_COUNTERCLOCKWISE), cw = draw(PLAT_AD_CLOCKWISE);
  EXPECT_GT(ccw[0], 5);  // upper right
  EXPECT_EQ(ccw[1], 0);
  EXPECT_EQ(ccw[2], 0);
  EXPECT_EQ(ccw[3], 0);
  EXPECT_EQ(cw[0], 0);
  EXPECT_GT(cw[1], 5);
  EXPECT_GT(cw[2], 5);
  EXPECT_GT(cw[3], 5);
  // The direction holds in logical units: a mapping that turns the y axis
  // over turns it as drawn, and the arc takes the long way round.
  Canvas m(21, 21);
  plat_set_map_mode(m.dc, PLAT_MM_ANISOTROPIC);
  plat_set_window_ext(m.dc, 1, 1);
  plat_set_viewport_ext(m.dc, 1, -1);
  plat_set_viewport_org(m.dc, 0, 20);
  plat_arc(m.dc, 0, 20, 21, -1, 20, 10, 10, 20);  // 3 to 12 o'clock in the y-up space
  int lower = 0, upper = 0;
  for (int y = 0; y < 21; ++y)
    for (int x = 11; x < 21; ++x) (plat_dc_pixel(m.dc, x, y).red ? 0 : (y < 10 ? ++upper : ++lower));
  EXPECT_EQ(upper, 0);
  EXPECT_GT(lower, 5);
}

TEST(PlatGdiDraw, ChordsAndPiesFillTheirPart) {
  // The upper half of a circle: a chord and a pie through the centre line
  // are the same shape.
  auto draw = [](bool pie) {
    Canvas c(21, 21);
    c.use(plat_get_stock_object(PLAT_NULL_PEN));
    c.use(plat_get_stock_object(PLAT_BLACK_BRUSH));
    if (pie)
      plat_pie(c.dc, 0, 0, 21, 21, 20, 10, 0, 10);
    else
      plat_chord(c.dc, 0, 0, 21, 21, 20, 10, 0, 10);
    return c.art();
  };
  const std::string chord = draw(false), pie = draw(true);
  EXPECT_EQ(chord, pie);
  EXPECT_EQ(chord[size_t(5) * 22 + 10], '#');
  EXPECT_EQ(chord[size_t(15) * 22 + 10], '.');
}

TEST(PlatGdiDraw, BezierCurvesEndWhereTheyShould) {
  Canvas c(20, 12);
  const PlatPoint curve[4] = {{1, 10}, {5, 0}, {14, 0}, {18, 10}};
  plat_poly_bezier(c.dc, curve, 4);
  const std::string art = c.art();
  EXPECT_EQ(art[size_t(10) * 21 + 1], '#');   // the start
  EXPECT_EQ(art[size_t(10) * 21 + 18], '.');  // the end is left out, as a line's
  EXPECT_EQ(art[size_t(3) * 21 + 9], '#');    // the top of the arch (y = 2.5)
  EXPECT_EQ(art[size_t(2) * 21 + 9], '.');
  // A straight curve is its line.
  Canvas s(12, 3), l(12, 3);
  const PlatPoint straight[4] = {{0, 1}, {4, 1}, {8, 1}, {11, 1}};
  plat_poly_bezier(s.dc, straight, 4);
  plat_move_to(l.dc, 0, 1, nullptr);
  plat_line_to(l.dc, 11, 1);
  EXPECT_EQ(s.art(), l.art());
  // PolyBezierTo starts at the current position and moves it.
  plat_move_to(s.dc, 0, 0, nullptr);
  const PlatPoint to[3] = {{4, 0}, {8, 0}, {11, 0}};
  EXPECT_TRUE(plat_poly_bezier_to(s.dc, to, 3));
  PlatPoint cur;
  plat_get_current_position(s.dc, &cur);
  EXPECT_EQ(cur.x, 11);
  // Counts that are not whole curves are refused.
  EXPECT_FALSE(plat_poly_bezier(s.dc, curve, 3));
  EXPECT_FALSE(plat_poly_bezier_to(s.dc, to, 2));
}

TEST(PlatGdiDraw, AngleArcDrawsFromTheCurrentPositionAndEndsOnTheArc) {
  Canvas c(21, 21);
  plat_move_to(c.dc, 0, 0, nullptr);
  plat_angle_arc(c.dc, 10, 10, 8, 0, 90);
  PlatPoint cur;
  plat_get_current_position(c.dc, &cur);
  EXPECT_EQ(cur.x, 10);
  EXPECT_EQ(cur.y, 2);                                         // 90 degrees: straight up
  EXPECT_EQ(plat_get_pixel(c.dc, 18, 10), plat_rgb(0, 0, 0));  // the arc's start
  EXPECT_EQ(plat_get_pixel(c.dc, 9, 5), plat_rgb(0, 0, 0));    // the line from (0, 0)
  EXPECT_EQ(plat_get_pixel(c.dc, 2, 10), plat_rgb(255, 255, 255));
}

// ---- Brushes, ROP2 and colours ----------------------------------------------------

TEST(PlatGdiDraw, HatchBrushesInBothBackgroundModes) {
  auto draw = [](int hatch, int mode) {
    Canvas c(8, 8);
    c.use(plat_create_hatch_brush(hatch, 0));
    plat_set_bk_color(c.dc, kRed);
    plat_set_bk_mode(c.dc, mode);
    plat_fill_rect(c.dc, PlatRect{0, 0, 8, 8}, plat_get_current_object(c.dc, PLAT_OBJ_BRUSH));
    return c.art();
  };
  EXPECT_EQ(draw(PLAT_HS_CROSS, PLAT_TRANSPARENT),
            rows({"....#...", "....#...", "....#...", "########", "....#...", "....#...", "....#...", "....#..."}));
  EXPECT_EQ(draw(PLAT_HS_CROSS, PLAT_OPAQUE),
            rows({"rrrr#rrr", "rrrr#rrr", "rrrr#rrr", "########", "rrrr#rrr", "rrrr#rrr", "rrrr#rrr", "rrrr#rrr"}));
  EXPECT_EQ(draw(PLAT_HS_FDIAGONAL, PLAT_TRANSPARENT),
            rows({"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#..", "......#.", ".......#"}));
  EXPECT_EQ(draw(PLAT_HS_BDIAGONAL, PLAT_TRANSPARENT),
            rows({".......#", "......#.", ".....#..", "....#...", "...#....", "..#.....", ".#......", "#......."}));
  // The brush origin moves the pattern.
  Canvas c(8, 4);
  c.use(plat_create_hatch_brush(PLAT_HS_VERTICAL, 0));
  plat_set_bk_mode(c.dc, PLAT_TRANSPARENT);
  plat_set_brush_org(c.dc, 2, 0, nullptr);
  plat_fill_rect(c.dc, PlatRect{0, 0, 8, 4}, plat_get_current_object(c.dc, PLAT_OBJ_BRUSH));
  EXPECT_EQ(c.art(), rows({"......#.", "......#.", "......#.", "......#."}));
  EXPECT_EQ(plat_create_hatch_brush(6, 0), nullptr);
}

TEST(PlatGdiDraw, PatternBrushesRepeatFromTheBrushOrigin) {
  // A 2 x 2 checker of red and blue from a 24-bit DIB (rows bottom-up).
  std::vector<uint8_t> block(sizeof(BitmapHeaderBlock) + 16, 0);
  auto *h = reinterpret_cast<BitmapHeaderBlock *>(block.data());
  h->size = IMG_HEADER_BYTES, h->width = 2, h->height = 2, h->planes = 1, h->bits = 24;
  uint8_t *bits = block.data() + sizeof(BitmapHeaderBlock);
  const uint8_t bottom[8] = {255, 0, 0, 0, 0, 255, 0, 0}, top[8] = {0, 0, 255, 255, 0, 0, 0, 0};
  std::memcpy(bits, bottom, 8), std::memcpy(bits + 8, top, 8);  // top row: red, blue
  Canvas c(5, 3);
  PlatObject *brush = plat_create_dib_pattern_brush(c.dc, h, bits, PLAT_DIB_RGB_COLORS);
  ASSERT_NE(brush, nullptr);
  plat_set_brush_org(c.dc, 1, 0, nullptr);
  plat_fill_rect(c.dc, PlatRect{0, 0, 5, 3}, brush);
  EXPECT_EQ(c.art(), rows({"brbrb", "rbrbr", "brbrb"}));
  plat_delete_object(brush);
  // A 1-bit bitmap paints its 0s in the text colour, its 1s in the
  // background colour.
  static const PlatRgb mono[2] = {{0, 0, 0}, {255, 255, 255}};
  PlatBitmap *pattern = plat_bitmap_create(2, 1, 1, mono, 2);
  plat_bitmap_row(pattern, 0)[0] = 0x40;  // 0, 1
  PlatObject *mono_brush = plat_create_pattern_brush(pattern);
  plat_set_text_color(c.dc, kGreen);
  plat_set_bk_color(c.dc, kBlue);
  plat_set_brush_org(c.dc, 0, 0, nullptr);
  plat_fill_rect(c.dc, PlatRect{0, 0, 5, 1}, mono_brush);
  EXPECT_EQ(c.art().substr(0, 5), "gbgbg");
  plat_delete_object(mono_brush);
  plat_bitmap_delete(pattern);
}

TEST(PlatGdiDraw, XorPenOnEverySurfaceDepth) {
  // A 16-colour table with black at 0 and white at 15, as all-zero and
  // all-one values are.
  PlatRgb four[16];
  for (int i = 0; i < 16; ++i) four[i] = PlatRgb{uint8_t(i * 16), uint8_t(i * 8), uint8_t(i * 4)};
  four[0] = PlatRgb{0, 0, 0}, four[15] = PlatRgb{255, 255, 255};
  struct Case {
    int bits;
    const PlatRgb *table;
    int entries;
  } cases[] = {{1, nullptr, 0}, {4, four, 16}, {8, nullptr, 0}, {16, nullptr, 0}, {24, nullptr, 0}, {32, nullptr, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.bits);
    Canvas c(6, 2, k.bits, k.table, k.entries);
    // XOR with white turns white into black; twice restores it.
    c.use(plat_create_pen(PLAT_PS_SOLID, 0, 0xFFFFFF));
    plat_set_rop2(c.dc, PLAT_R2_XORPEN);
    plat_move_to(c.dc, 0, 0, nullptr);
    plat_line_to(c.dc, 6, 0);
    plat_move_to(c.dc, 0, 1, nullptr);
    plat_line_to(c.dc, 3, 1);
    plat_move_to(c.dc, 0, 1, nullptr);
    plat_line_to(c.dc, 3, 1);
    EXPECT_EQ(c.art(), rows({"######", "......"}));
    // R2_NOT ignores the pen, R2_NOP leaves all, R2_BLACK and R2_WHITE set.
    plat_set_rop2(c.dc, PLAT_R2_NOT);
    plat_move_to(c.dc, 0, 1, nullptr);
    plat_line_to(c.dc, 2, 1);
    plat_set_rop2(c.dc, PLAT_R2_NOP);
    plat_line_to(c.dc, 4, 1);
    plat_set_rop2(c.dc, PLAT_R2_WHITE);
    plat_move_to(c.dc, 0, 0, nullptr);
    plat_line_to(c.dc, 1, 0);
    EXPECT_EQ(c.art(), rows({".#####", "##...."}));
  }
  // On true colour the mix works bit by bit on the colour value.
  Canvas t(1, 1);
  plat_set_pixel(t.dc, 0, 0, plat_rgb(0x12, 0x34, 0x56));
  t.use(plat_create_pen(PLAT_PS_SOLID, 0, plat_rgb(0xF0, 0x0F, 0xFF)));
  plat_set_rop2(t.dc, PLAT_R2_XORPEN);
  plat_move_to(t.dc, 0, 0, nullptr);
  plat_line_to(t.dc, 1, 0);
  EXPECT_EQ(plat_get_pixel(t.dc, 0, 0), plat_rgb(0x12 ^ 0xF0, 0x34 ^ 0x0F, 0x56 ^ 0xFF));
  EXPECT_EQ(plat_set_rop2(t.dc, 0), 0);
  EXPECT_EQ(plat_set_rop2(t.dc, 17), 0);
}

TEST(PlatGdiDraw, PaletteIndicesResolveThroughTheSelectedPalette) {
  const PlatRgb entries[4] = {{10, 20, 30}, {200, 0, 0}, {0, 0, 0}, {1, 2, 3}};
  PlatPalette *palette = plat_palette_create(entries, 4);
  Canvas c(3, 1, 8);
  plat_select_palette(c.dc, palette, false);
  plat_realize_palette(c.dc);
  // The index lands on the realised entry itself, even with a twin colour.
  EXPECT_EQ(plat_set_pixel(c.dc, 0, 0, plat_palette_index(1)), plat_rgb(200, 0, 0));
  EXPECT_EQ(plat_resolve_colour(c.dc, plat_palette_index(3)).blue, 3);
  // A palette-relative colour takes the nearest entry.
  EXPECT_EQ(plat_set_pixel(c.dc, 1, 0, plat_palette_rgb(190, 10, 0)), plat_rgb(200, 0, 0));
  EXPECT_EQ(plat_bitmap_row(c.bitmap, 0)[0], 1);
  // Without a palette, an index is one of the default colours (13: red).
  Canvas t(1, 1);
  EXPECT_EQ(plat_set_pixel(t.dc, 0, 0, plat_palette_index(13)), plat_rgb(255, 0, 0));
  // A pen of a palette index draws that entry.
  c.use(plat_create_pen(PLAT_PS_SOLID, 0, plat_palette_index(3)));
  plat_move_to(c.dc, 2, 0, nullptr);
  plat_line_to(c.dc, 3, 0);
  EXPECT_EQ(plat_bitmap_row(c.bitmap, 0)[2], 3);
  plat_select_palette(c.dc, nullptr, false);
  plat_palette_delete(palette);
}

TEST(PlatGdiDraw, SetPixelAndGetPixelStayOnTheSurfaceAndInTheClip) {
  Canvas c(4, 4);
  EXPECT_EQ(plat_set_pixel(c.dc, 1, 1, kRed), kRed);
  EXPECT_EQ(plat_get_pixel(c.dc, 1, 1), kRed);
  EXPECT_EQ(plat_set_pixel(c.dc, -1, 0, kRed), PLAT_CLR_INVALID);
  EXPECT_EQ(plat_get_pixel(c.dc, 4, 0), PLAT_CLR_INVALID);
  plat_intersect_clip_rect(c.dc, 2, 2, 4, 4);
  EXPECT_EQ(plat_set_pixel(c.dc, 1, 2, kRed), PLAT_CLR_INVALID);
  EXPECT_EQ(plat_get_pixel(c.dc, 1, 1), PLAT_CLR_INVALID);
  EXPECT_EQ(plat_set_pixel(c.dc, 2, 2, kBlue), kBlue);
}

TEST(PlatGdiDraw, FloodFillStopsAtTheBorderColour) {
  Canvas c(9, 7);
  c.use(plat_get_stock_object(PLAT_NULL_BRUSH));
  c.use(plat_create_pen(PLAT_PS_SOLID, 0, kBlue));
  plat_rectangle(c.dc, 1, 1, 8, 6);
  plat_set_pixel(c.dc, 4, 3, 0);  // a black dot inside is not a border
  c.use(plat_create_solid_brush(kRed));
  EXPECT_TRUE(plat_flood_fill(c.dc, 2, 2, kBlue));
  EXPECT_EQ(c.art(), rows({".........", ".bbbbbbb.", ".brrrrrb.", ".brrrrrb.", ".brrrrrb.", ".bbbbbbb.", "........."}));
  // Starting on the border colour fills nothing.
  EXPECT_FALSE(plat_flood_fill(c.dc, 1, 1, kBlue));
  // The surface mode fills the area of one colour: the white outside.
  c.use(plat_create_solid_brush(kGreen));
  EXPECT_TRUE(plat_ext_flood_fill(c.dc, 0, 0, 0xFFFFFF, PLAT_FLOODFILLSURFACE));
  EXPECT_EQ(c.art(), rows({"ggggggggg", "gbbbbbbbg", "gbrrrrrbg", "gbrrrrrbg", "gbrrrrrbg", "gbbbbbbbg", "ggggggggg"}));
  EXPECT_FALSE(plat_ext_flood_fill(c.dc, 0, 0, 0xFFFFFF, PLAT_FLOODFILLSURFACE));
  EXPECT_FALSE(plat_flood_fill(c.dc, 100, 0, 0));
}

TEST(PlatGdiDraw, PatBltMixesTheBrushAndRefusesSourceOperations) {
  Canvas c(4, 2);
  c.use(plat_create_solid_brush(kRed));
  EXPECT_TRUE(plat_pat_blt(c.dc, 0, 0, 2, 2, PLAT_PATCOPY));
  EXPECT_TRUE(plat_pat_blt(c.dc, 4, 0, -1, 1, PLAT_DSTINVERT));  // negative width: column 3
  EXPECT_TRUE(plat_pat_blt(c.dc, 1, 1, 1, 1, PLAT_PATINVERT));   // red ^ red = black
  EXPECT_EQ(c.art(), rows({"rr.#", "r#.."}));
  EXPECT_FALSE(plat_pat_blt(c.dc, 0, 0, 1, 1, PLAT_SRCCOPY));
  // Far outside the surface costs nothing.
  EXPECT_TRUE(plat_pat_blt(c.dc, -2000000000, -2000000000, 2000000000, 2000000000, PLAT_BLACKNESS));
  EXPECT_EQ(c.art(), rows({"rr.#", "r#.."}));
}

// ---- Objects ----------------------------------------------------------------------

TEST(PlatGdiDraw, ObjectsStayUsableWhileSelectedAndDeleteOnce) {
  Canvas c(3, 1);
  PlatObject *red = plat_create_pen(PLAT_PS_SOLID, 0, kRed);
  PlatObject *old = plat_select_object(c.dc, red);
  EXPECT_EQ(old, plat_get_stock_object(PLAT_BLACK_PEN));
  EXPECT_EQ(plat_get_current_object(c.dc, PLAT_OBJ_PEN), red);
  // Deleted while selected: it keeps drawing until replaced.
  EXPECT_TRUE(plat_delete_object(red));
  EXPECT_FALSE(plat_delete_object(red));
  plat_move_to(c.dc, 0, 0, nullptr);
  plat_line_to(c.dc, 3, 0);
  EXPECT_EQ(c.art(), "rrr\n");
  // Selecting a deleted handle fails; stock objects never go away.
  EXPECT_EQ(plat_select_object(c.dc, red), nullptr);
  EXPECT_TRUE(plat_delete_object(plat_get_stock_object(PLAT_WHITE_BRUSH)));
  EXPECT_EQ(plat_object_kind(plat_get_stock_object(PLAT_WHITE_BRUSH)), PLAT_OBJ_BRUSH);
  EXPECT_EQ(plat_get_stock_object(9), nullptr);
  // Bad pens and brushes are refused.
  const PlatLogBrush solid{PLAT_BS_SOLID, 0, 0};
  EXPECT_EQ(plat_ext_create_pen(PLAT_PS_COSMETIC, 2, solid, 0, nullptr), nullptr);
  EXPECT_EQ(plat_ext_create_pen(PLAT_PS_GEOMETRIC | PLAT_PS_USERSTYLE, 3, solid, 0, nullptr), nullptr);
  EXPECT_EQ(plat_create_pen(9, 1, 0), nullptr);
  const PlatLogBrush pattern{PLAT_BS_PATTERN, 0, 0};
  EXPECT_EQ(plat_create_brush_indirect(pattern), nullptr);
}

TEST(PlatGdiDraw, FontObjectsSelectAndDeleteLikeTheOthers) {
  // Fonts are made by the text module; selecting and deleting them goes
  // through the same handles as pens and brushes.
  Canvas c(2, 2);
  PlatLogFont lf;
  lf.height = 12;
  PlatObject *font = plat_create_font_indirect(&lf);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(plat_object_kind(font), PLAT_OBJ_FONT);
  // What the first font displaces is the system font, never the new one.
  EXPECT_EQ(plat_select_object(c.dc, font), plat_text_stock_font(13));
  EXPECT_EQ(plat_get_current_object(c.dc, PLAT_OBJ_FONT), font);
  EXPECT_TRUE(plat_delete_object(font));
  EXPECT_FALSE(plat_delete_object(font));
  // A stock font survives being deleted.
  PlatObject *stock = plat_text_stock_font(13);
  ASSERT_NE(stock, nullptr);
  EXPECT_TRUE(plat_delete_object(stock));
  EXPECT_NE(plat_select_object(c.dc, stock), nullptr);
}

TEST(PlatGdiDraw, SavedStatesKeepPenBrushClipAndTransform) {
  Canvas c(6, 1);
  const int level = plat_save_dc(c.dc);
  c.use(plat_create_pen(PLAT_PS_SOLID, 0, kRed));
  plat_set_rop2(c.dc, PLAT_R2_XORPEN);
  plat_intersect_clip_rect(c.dc, 0, 0, 1, 1);
  plat_set_graphics_mode(c.dc, PLAT_GM_ADVANCED);
  const PlatXform shift{1, 0, 0, 1, 3, 0};
  plat_set_world_transform(c.dc, shift);
  ASSERT_TRUE(plat_restore_dc(c.dc, level));
  plat_move_to(c.dc, 0, 0, nullptr);
  plat_line_to(c.dc, 2, 0);
  EXPECT_EQ(c.art(), "##....\n");
  EXPECT_EQ(plat_get_rop2(c.dc), PLAT_R2_COPYPEN);
}

// ---- Regions and clipping -----------------------------------------------------------

TEST(PlatGdiDraw, RegionsCombineByEveryMode) {
  PlatObject *a = plat_create_rect_rgn(0, 0, 4, 4), *b = plat_create_rect_rgn(2, 2, 6, 6);
  PlatObject *out = plat_create_rect_rgn(0, 0, 0, 0);
  struct Case {
    int mode, kind, rects;
    PlatRect box;
  } cases[] = {
      {PLAT_RGN_AND, PLAT_SIMPLEREGION, 1, {2, 2, 4, 4}},  {PLAT_RGN_OR, PLAT_COMPLEXREGION, 3, {0, 0, 6, 6}},
      {PLAT_RGN_XOR, PLAT_COMPLEXREGION, 4, {0, 0, 6, 6}}, {PLAT_RGN_DIFF, PLAT_COMPLEXREGION, 2, {0, 0, 4, 4}},
      {PLAT_RGN_COPY, PLAT_SIMPLEREGION, 1, {0, 0, 4, 4}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.mode);
    EXPECT_EQ(plat_combine_rgn(out, a, b, k.mode), k.kind);
    EXPECT_EQ(plat_get_region_rects(out, nullptr, 0), k.rects);
    PlatRect box;
    plat_get_rgn_box(out, &box);
    EXPECT_EQ(box.left, k.box.left);
    EXPECT_EQ(box.top, k.box.top);
    EXPECT_EQ(box.right, k.box.right);
    EXPECT_EQ(box.bottom, k.box.bottom);
  }
  EXPECT_TRUE(plat_pt_in_region(a, 3, 3));
  EXPECT_FALSE(plat_pt_in_region(a, 4, 3));
  // Two rectangles side by side join into one.
  PlatObject *c = plat_create_rect_rgn(4, 0, 8, 4);
  EXPECT_EQ(plat_combine_rgn(out, a, c, PLAT_RGN_OR), PLAT_SIMPLEREGION);
  EXPECT_EQ(plat_combine_rgn(out, a, nullptr, PLAT_RGN_AND), PLAT_RGN_ERROR);
  EXPECT_EQ(plat_offset_rgn(out, 10, 10), PLAT_SIMPLEREGION);
  EXPECT_TRUE(plat_pt_in_region(out, 17, 13));
  // Elliptic regions of empty boxes are empty, even at the type's edge.
  PlatObject *none = plat_create_elliptic_rgn(INT_MIN, INT_MIN, INT_MIN, 5);
  EXPECT_EQ(plat_get_region_rects(none, nullptr, 0), 0);
  plat_delete_object(none);
  // A polygon region: a triangle's rows.
  const PlatPoint tri[3] = {{0, 0}, {4, 0}, {0, 4}};
  PlatObject *t = plat_create_polygon_rgn(tri, 3, PLAT_ALTERNATE);
  EXPECT_EQ(plat_get_region_rects(t, nullptr, 0), 4);
  EXPECT_TRUE(plat_pt_in_region(t, 2, 1));
  EXPECT_FALSE(plat_pt_in_region(t, 2, 2));
  for (PlatObject *o : {a, b, out, c, t}) plat_delete_object(o);
}

TEST(PlatGdiDraw, ClipRectanglesAndRegionsLimitDrawing) {
  Canvas c(8, 3);
  PlatObject *black = plat_get_stock_object(PLAT_BLACK_BRUSH);
  EXPECT_EQ(plat_intersect_clip_rect(c.dc, 1, 0, 7, 3), PLAT_SIMPLEREGION);
  EXPECT_EQ(plat_exclude_clip_rect(c.dc, 3, 1, 5, 2), PLAT_COMPLEXREGION);
  plat_fill_rect(c.dc, PlatRect{0, 0, 8, 3}, black);
  EXPECT_EQ(c.art(), rows({".######.", ".##..##.", ".######."}));
  PlatRect box;
  EXPECT_EQ(plat_get_clip_box(c.dc, &box), PLAT_COMPLEXREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 7);
  // Offsetting moves the clip; selecting none removes it.
  plat_pat_blt(c.dc, 0, 0, 8, 3, PLAT_WHITENESS);
  plat_offset_clip_rgn(c.dc, 1, 0);
  plat_fill_rect(c.dc, PlatRect{0, 0, 8, 1}, black);
  EXPECT_EQ(c.art().substr(0, 8), "..######");
  plat_select_clip_rgn(c.dc, nullptr);
  plat_fill_rect(c.dc, PlatRect{0, 0, 8, 3}, black);
  EXPECT_EQ(c.art(), rows({"########", "########", "########"}));
  // A region selected by mode; the clip is a copy, not the object.
  PlatObject *r = plat_create_rect_rgn(0, 0, 2, 3);
  plat_pat_blt(c.dc, 0, 0, 8, 3, PLAT_WHITENESS);
  plat_ext_select_clip_rgn(c.dc, r, PLAT_RGN_COPY);
  plat_offset_rgn(r, 4, 0);
  EXPECT_EQ(plat_ext_select_clip_rgn(c.dc, r, PLAT_RGN_OR), PLAT_COMPLEXREGION);
  plat_delete_object(r);
  plat_fill_rect(c.dc, PlatRect{0, 0, 8, 3}, black);
  EXPECT_EQ(c.art(), rows({"##..##..", "##..##..", "##..##.."}));
  EXPECT_EQ(plat_ext_select_clip_rgn(c.dc, nullptr, PLAT_RGN_AND), PLAT_RGN_ERROR);
}

TEST(PlatGdiDraw, RegionsFillFrameAndInvert) {
  Canvas c(8, 6);
  PlatObject *r = plat_create_rect_rgn(1, 1, 7, 5);
  PlatObject *red = plat_create_solid_brush(kRed);
  plat_fill_rgn(c.dc, r, red);
  plat_frame_rgn(c.dc, r, plat_get_stock_object(PLAT_BLACK_BRUSH), 1, 1);
  EXPECT_EQ(c.art(), rows({"........", ".######.", ".#rrrr#.", ".#rrrr#.", ".######.", "........"}));
  plat_invert_rgn(c.dc, r);
  EXPECT_EQ(plat_get_pixel(c.dc, 1, 1), plat_rgb(255, 255, 255));
  EXPECT_EQ(plat_get_pixel(c.dc, 2, 2), plat_rgb(0, 255, 255));
  EXPECT_EQ(plat_get_pixel(c.dc, 0, 0), plat_rgb(255, 255, 255));
  plat_delete_object(r);
  plat_delete_object(red);
  // A region running off the surface has no frame where it goes on.
  Canvas off(8, 6);
  PlatObject *big = plat_create_rect_rgn(-5, -5, 6, 20);
  plat_frame_rgn(off.dc, big, plat_get_stock_object(PLAT_BLACK_BRUSH), 1, 1);
  EXPECT_EQ(off.art(), rows({".....#..", ".....#..", ".....#..", ".....#..", ".....#..", ".....#.."}));
  plat_delete_object(big);
}

TEST(PlatGdiDraw, FramingATallRegionCostsTheSurfaceOnly) {
  // An ellipse of 65,536 rows is a band a row; framing it once took 5 s
  // (four shrunk copies of every band, sorted).
  Canvas c(16, 16);
  PlatObject *e = plat_create_elliptic_rgn(-60000, -30000, 60000, 30000);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(plat_frame_rgn(c.dc, e, plat_get_stock_object(PLAT_BLACK_BRUSH), 3, 3));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5 * kSlowdown);
  EXPECT_EQ(plat_get_pixel(c.dc, 8, 8), plat_rgb(255, 255, 255));  // well inside: no frame
  plat_delete_object(e);
}

// ---- Paths ------------------------------------------------------------------------

TEST(PlatGdiDraw, PathsFillAndStrokeWhatTheyRecorded) {
  const PlatPoint tri[3] = {{1, 1}, {9, 1}, {1, 9}};
  Canvas direct(11, 11), path(11, 11);
  for (Canvas *c : {&direct, &path}) {
    c->use(plat_get_stock_object(PLAT_NULL_PEN));
    c->use(plat_create_solid_brush(kRed));
  }
  plat_polygon(direct.dc, tri, 3);
  ASSERT_TRUE(plat_begin_path(path.dc));
  plat_move_to(path.dc, 1, 1, nullptr);
  plat_line_to(path.dc, 9, 1);
  plat_line_to(path.dc, 1, 9);
  EXPECT_TRUE(plat_close_figure(path.dc));
  ASSERT_TRUE(plat_end_path(path.dc));
  EXPECT_EQ(path.art(), rows({"...........", "...........", "...........", "...........", "...........", "...........",
                              "...........", "...........", "...........", "...........",
                              "..........."}));  // nothing drawn while recording
  PlatPoint points[8];
  uint8_t types[8];
  EXPECT_EQ(plat_get_path(path.dc, points, types, 8), 3);
  EXPECT_EQ(types[0], PLAT_PT_MOVETO);
  EXPECT_EQ(types[2], PLAT_PT_LINETO | PLAT_PT_CLOSEFIGURE);
  EXPECT_TRUE(plat_fill_path(path.dc));
  EXPECT_EQ(path.art(), direct.art());
  // The path is used up.
  EXPECT_FALSE(plat_fill_path(path.dc));
  EXPECT_EQ(plat_get_path(path.dc, nullptr, nullptr, 0), -1);
  // Stroking a recorded line is drawing it.
  Canvas line(11, 3), stroke(11, 3);
  plat_move_to(line.dc, 1, 1, nullptr);
  plat_line_to(line.dc, 9, 1);
  plat_begin_path(stroke.dc);
  plat_move_to(stroke.dc, 1, 1, nullptr);
  plat_line_to(stroke.dc, 9, 1);
  plat_end_path(stroke.dc);
  EXPECT_TRUE(plat_stroke_path(stroke.dc));
  EXPECT_EQ(stroke.art(), line.art());
  // An aborted path leaves nothing; EndPath without BeginPath fails.
  plat_begin_path(stroke.dc);
  plat_line_to(stroke.dc, 5, 2);
  EXPECT_TRUE(plat_abort_path(stroke.dc));
  EXPECT_FALSE(plat_end_path(stroke.dc));
  EXPECT_FALSE(plat_stroke_path(stroke.dc));
}

TEST(PlatGdiDraw, CurvesInPathsFlattenAndWidenedPathsFillLikeTheStroke) {
  const PlatPoint curve[4] = {{2, 12}, {6, 0}, {14, 0}, {18, 12}};
  Canvas p(21, 15);
  plat_begin_path(p.dc);
  plat_poly_bezier(p.dc, curve, 4);
  plat_end_path(p.dc);
  EXPECT_EQ(plat_get_path(p.dc, nullptr, nullptr, 0), 4);
  ASSERT_TRUE(plat_flatten_path(p.dc));
  std::vector<uint8_t> types(64);
  const int n = plat_get_path(p.dc, nullptr, types.data(), 64);
  EXPECT_GT(n, 4);
  for (int i = 1; i < n && i < 64; ++i) EXPECT_EQ(types[size_t(i)], PLAT_PT_LINETO);
  // A widened path, filled, covers what the wide pen strokes.
  Canvas wide(21, 15), widened(21, 15);
  for (Canvas *c : {&wide, &widened}) c->use(plat_create_pen(PLAT_PS_SOLID, 3, 0));
  plat_poly_bezier(wide.dc, curve, 4);
  widened.use(plat_get_stock_object(PLAT_BLACK_BRUSH));
  plat_begin_path(widened.dc);
  plat_poly_bezier(widened.dc, curve, 4);
  plat_end_path(widened.dc);
  ASSERT_TRUE(plat_widen_path(widened.dc));
  plat_set_poly_fill_mode(widened.dc, PLAT_ALTERNATE);
  plat_fill_path(widened.dc);
  EXPECT_EQ(widened.art(), wide.art());
}

TEST(PlatGdiDraw, ClipPathsLimitDrawingToTheirInside) {
  Canvas c(8, 8);
  plat_begin_path(c.dc);
  plat_rectangle(c.dc, 2, 2, 7, 7);  // the path of the outline: 2..6
  plat_end_path(c.dc);
  ASSERT_TRUE(plat_select_clip_path(c.dc, PLAT_RGN_COPY));
  plat_fill_rect(c.dc, PlatRect{0, 0, 8, 8}, plat_get_stock_object(PLAT_BLACK_BRUSH));
  EXPECT_EQ(c.art(),
            rows({"........", "........", "..####..", "..####..", "..####..", "..####..", "........", "........"}));
  EXPECT_FALSE(plat_select_clip_path(c.dc, PLAT_RGN_COPY));  // no path left
}

// ---- Transforms -----------------------------------------------------------------------

TEST(PlatGdiDraw, WorldTransformsScaleTurnAndNeedTheAdvancedMode) {
  Canvas c(10, 10);
  const PlatXform twice{2, 0, 0, 2, 0, 0};
  EXPECT_FALSE(plat_set_world_transform(c.dc, twice));  // compatible mode
  ASSERT_TRUE(plat_set_graphics_mode(c.dc, PLAT_GM_ADVANCED));
  ASSERT_TRUE(plat_set_world_transform(c.dc, twice));
  plat_fill_rect(c.dc, PlatRect{1, 1, 3, 2}, plat_get_stock_object(PLAT_BLACK_BRUSH));
  EXPECT_EQ(c.art().substr(0, 33), std::string("..........\n..........\n..####....\n"));
  // A quarter turn: a horizontal line goes down.
  const PlatXform turn{0, 1, -1, 0, 5, 0};
  plat_pat_blt(c.dc, 0, 0, 10, 10, PLAT_WHITENESS);  // through the transform: covers (0..20)
  ASSERT_TRUE(plat_set_world_transform(c.dc, turn));
  plat_move_to(c.dc, 1, 0, nullptr);
  plat_line_to(c.dc, 4, 0);
  EXPECT_EQ(plat_get_pixel(c.dc, 0, 0), plat_rgb(255, 255, 255));
  PlatXform back;
  plat_get_world_transform(c.dc, &back);
  EXPECT_EQ(back.m21, -1);
  const PlatXform identity{1, 0, 0, 1, 0, 0};
  plat_set_world_transform(c.dc, identity);
  EXPECT_EQ(plat_get_pixel(c.dc, 5, 1), plat_rgb(0, 0, 0));
  EXPECT_EQ(plat_get_pixel(c.dc, 5, 3), plat_rgb(0, 0, 0));
  EXPECT_EQ(plat_get_pixel(c.dc, 5, 4), plat_rgb(255, 255, 255));
  // Singular transforms are refused; modify multiplies.
  const PlatXform flat{1, 0, 2, 0, 0, 0};
  EXPECT_FALSE(plat_set_world_transform(c.dc, flat));
  const PlatXform shift{1, 0, 0, 1, 3, 4};
  ASSERT_TRUE(plat_modify_world_transform(c.dc, &twice, PLAT_MWT_RIGHTMULTIPLY));
  ASSERT_TRUE(plat_modify_world_transform(c.dc, &shift, PLAT_MWT_RIGHTMULTIPLY));
  PlatPoint p{1, 1};
  plat_lp_to_dp(c.dc, &p, 1);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 6);
  plat_dp_to_lp(c.dc, &p, 1);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 1);
  EXPECT_FALSE(plat_set_graphics_mode(c.dc, PLAT_GM_COMPATIBLE));  // not the identity
  ASSERT_TRUE(plat_modify_world_transform(c.dc, nullptr, PLAT_MWT_IDENTITY));
  EXPECT_EQ(plat_set_graphics_mode(c.dc, PLAT_GM_COMPATIBLE), PLAT_GM_ADVANCED);
}

TEST(PlatGdiDraw, ExtentsScaleAndOriginsOffset) {
  Canvas c(10, 10);
  plat_set_map_mode(c.dc, PLAT_MM_ANISOTROPIC);
  plat_set_window_ext(c.dc, 10, 10);
  plat_set_viewport_ext(c.dc, 10, 10);
  plat_scale_viewport_ext(c.dc, 3, 1, 1, 2, nullptr);
  plat_offset_window_org(c.dc, 1, 0, nullptr);
  plat_offset_viewport_org(c.dc, 0, 2, nullptr);
  PlatPoint p{3, 4};
  plat_lp_to_dp(c.dc, &p, 1);
  EXPECT_EQ(p.x, 6);  // (3 - 1) * 3
  EXPECT_EQ(p.y, 4);  // 4 / 2 + 2
  PlatPoint ext;
  plat_get_viewport_ext(c.dc, &ext);
  EXPECT_EQ(ext.x, 30);
  EXPECT_EQ(ext.y, 5);
  EXPECT_FALSE(plat_scale_window_ext(c.dc, 1, 0, 1, 1, nullptr));
  // Pen widths follow the mapping: a 1-unit pen at scale 3 is 3 pixels.
  plat_set_map_mode(c.dc, PLAT_MM_ANISOTROPIC);
  plat_set_window_org(c.dc, 0, 0);
  plat_set_viewport_org(c.dc, 0, 0);
  plat_set_window_ext(c.dc, 1, 1);
  plat_set_viewport_ext(c.dc, 3, 3);
  c.use(plat_create_pen(PLAT_PS_SOLID, 1, 0));
  plat_move_to(c.dc, 0, 1, nullptr);
  plat_line_to(c.dc, 3, 1);
  const PlatRgb top = plat_dc_pixel(c.dc, 4, 2), bottom = plat_dc_pixel(c.dc, 4, 4), below = plat_dc_pixel(c.dc, 4, 5),
                above = plat_dc_pixel(c.dc, 4, 1);
  EXPECT_EQ(top.red + bottom.red, 0);
  EXPECT_EQ(below.red + above.red, 510);
}

// ---- Transfers with clipping and turns --------------------------------------------------

TEST(PlatGdiDraw, StretchedDibsHonourTheClipAndTheWorldTransform) {
  // A 2 x 1 DIB: red, blue.
  std::vector<uint8_t> block(sizeof(BitmapHeaderBlock) + 8, 0);
  auto *h = reinterpret_cast<BitmapHeaderBlock *>(block.data());
  h->size = IMG_HEADER_BYTES, h->width = 2, h->height = 1, h->planes = 1, h->bits = 24;
  uint8_t *bits = block.data() + sizeof(BitmapHeaderBlock);
  const uint8_t px[6] = {0, 0, 255, 255, 0, 0};
  std::memcpy(bits, px, 6);
  Canvas c(4, 4);
  plat_exclude_clip_rect(c.dc, 1, 0, 2, 1);
  plat_stretch_dib(c.dc, 0, 0, 4, 1, 0, 0, 2, 1, bits, h, PLAT_DIB_RGB_COLORS, PLAT_SRCCOPY);
  EXPECT_EQ(c.art().substr(0, 5), "r.bb\n");
  plat_select_clip_rgn(c.dc, nullptr);
  // Turned a quarter, x' = 3 - y, y' = x: the row becomes column 3, red on
  // top (the column at x' = 2 is the row's far edge, left out).
  plat_set_graphics_mode(c.dc, PLAT_GM_ADVANCED);
  const PlatXform turn{0, 1, -1, 0, 3, 0};
  plat_set_world_transform(c.dc, turn);
  EXPECT_GT(plat_stretch_dib(c.dc, 0, 0, 4, 1, 0, 0, 2, 1, bits, h, PLAT_DIB_RGB_COLORS, PLAT_SRCCOPY), 0);
  EXPECT_EQ(c.art(), rows({"r.br", "...r", "...b", "...b"}));
}

// ---- Bad arguments --------------------------------------------------------------------

TEST(PlatGdiDraw, HugeCoordinatesAndCountsStayFast) {
  Canvas c(64, 64);
  const auto start = std::chrono::steady_clock::now();
  c.use(plat_create_pen(PLAT_PS_DASH, 0, 0));
  plat_move_to(c.dc, -2000000000, -1999999999, nullptr);
  plat_line_to(c.dc, 2000000000, 1999999000);
  const PlatPoint huge[4] = {
      {-2147483647, -2147483647}, {2147483647, -2147483647}, {2147483647, 2147483647}, {-2147483647, 2147483647}};
  plat_polygon(c.dc, huge, 4);
  plat_ellipse(c.dc, -2147483647, -2147483647, 2147483647, 2147483647);
  plat_arc(c.dc, -2147483647, -2147483647, 2147483647, 2147483647, 0, 0, 1, 1);
  plat_angle_arc(c.dc, 0, 0, 0xFFFFFFFFu, 0, 1e300);
  // An arc ending beyond the coordinate range leaves a position held inside it.
  EXPECT_TRUE(plat_angle_arc(c.dc, INT_MAX, 0, 1u << 28, 0, 10));
  PlatPoint at;
  plat_get_current_position(c.dc, &at);
  EXPECT_EQ(at.x, INT_MAX);
  plat_round_rect(c.dc, -2147483647, -2147483647, 2147483647, 2147483647, 2147483647, 2147483647);
  const PlatPoint curve[4] = {{-2147483647, 0}, {2147483647, 2147483647}, {-2147483647, -2147483647}, {2147483647, 0}};
  plat_poly_bezier(c.dc, curve, 4);
  c.use(plat_create_pen(PLAT_PS_SOLID, 2000000000, 0));
  plat_line_to(c.dc, 5, 5);
  plat_ellipse(c.dc, -2147483647, -2147483647, 2147483647, 2147483647);
  // A million points, most of them far off.
  std::vector<PlatPoint> many(1000000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = PlatPoint{int(i % 2 ? 100000 : -100000), int(i)};
  c.use(plat_create_pen(PLAT_PS_SOLID, 0, 0));
  plat_polyline(c.dc, many.data(), int(many.size()));
  plat_polygon(c.dc, many.data(), int(many.size()));
  EXPECT_FALSE(plat_polygon(c.dc, many.data(), -1));
  EXPECT_FALSE(plat_polyline(c.dc, many.data(), 1));
  const int counts[2] = {2, -5};
  EXPECT_FALSE(plat_poly_polygon(c.dc, many.data(), counts, 2));
  // Widening a long line again and again: the outline keeps to the surface
  // (it made 130,000 rows of boxes, then their joins, 0.9 s).
  const auto widen_start = std::chrono::steady_clock::now();
  c.use(plat_create_pen(PLAT_PS_SOLID, 5, 0));
  plat_begin_path(c.dc);
  plat_move_to(c.dc, -1000000, -1000000, nullptr);
  plat_line_to(c.dc, 1000000, 1000000);
  plat_end_path(c.dc);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(plat_widen_path(c.dc));
  EXPECT_TRUE(plat_fill_path(c.dc));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - widen_start).count(), 0.2 * kSlowdown);
  // A region of two billion rows paints only the surface's, also moved by
  // an origin beyond the coordinate range.
  PlatObject *tall = plat_create_rect_rgn(0, -1000000000, 4, 1000000000);
  EXPECT_TRUE(plat_paint_rgn(c.dc, tall));
  EXPECT_TRUE(plat_frame_rgn(c.dc, tall, plat_get_stock_object(PLAT_BLACK_BRUSH), 2, 2));
  plat_set_window_org(c.dc, INT_MIN, INT_MIN);
  EXPECT_TRUE(plat_paint_rgn(c.dc, tall));
  plat_set_window_org(c.dc, 0, 0);
  plat_delete_object(tall);
  // Degenerate mappings draw nothing and do not fault.
  plat_set_map_mode(c.dc, PLAT_MM_ANISOTROPIC);
  plat_set_window_ext(c.dc, 1, 1);
  plat_set_viewport_ext(c.dc, 2147483647, 2147483647);
  plat_rectangle(c.dc, -5, -5, 5, 5);
  plat_flood_fill(c.dc, 0, 0, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 1.5 * kSlowdown);
}

TEST(PlatGdiDraw, FloodFillOfALargeSurfaceIsBoundedByIt) {
  Canvas c(2000, 2000, 8);
  // A comb of vertical lines makes many seeds.
  for (int x = 1; x < 2000; x += 2) {
    plat_move_to(c.dc, x, x % 4 == 1 ? 0 : 1, nullptr);
    plat_line_to(c.dc, x, x % 4 == 1 ? 1999 : 2000);
  }
  const auto start = std::chrono::steady_clock::now();
  c.use(plat_create_solid_brush(kRed));
  EXPECT_TRUE(plat_flood_fill(c.dc, 0, 0, 0));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 0.5 * kSlowdown);
  // Every gap of the comb was found: the last tooth's far side is filled.
  EXPECT_NE(plat_dc_pixel(c.dc, 1998, 1000).red, 255);
  EXPECT_EQ(plat_dc_pixel(c.dc, 1999, 1000).red, 0);  // the tooth itself stays black
}

// ---- The fill rule against a direct point test -----------------------------------------

namespace {

// Collects a fill's pixels.
struct Coverage : plat_gdi::SpanSink {
  int width;
  std::vector<uint8_t> on;
  Coverage(int w, int h) : width(w), on(size_t(w) * size_t(h), 0) {}
  void span(int y, int x0, int x1) override {
    for (int x = x0; x < x1; ++x) on[size_t(y) * size_t(width) + size_t(x)] = 1;
  }
};

// The winding number of the polygon around (x, y), by the crossing rule
// (an edge counts for the rows [top, bottom) it covers and for the
// points left of it, or on it).
int winding_at(const std::vector<plat_gdi::DPoint> &p, double x, double y) {
  int w = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const plat_gdi::DPoint a = p[i], b = p[(i + 1) % p.size()];
    if ((a.y <= y) == (b.y <= y)) continue;
    const double cross = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
    if (cross <= x) w += a.y < b.y ? 1 : -1;
  }
  return w;
}

}  // namespace

TEST(PlatGdiDraw, ScanlineFillAgreesWithAPointByPointTest) {
  // Random polygons, self-crossing ones among them, partly off the
  // surface, checked pixel by pixel in both fill modes: the scanline fill
  // (active edges, crossings outside the columns folded in, touching spans
  // joined) must give exactly the direct test's pixels.
  const int w = 48, h = 40;
  std::mt19937 random(2027);
  std::uniform_real_distribution<double> xs(-30, w + 30), ys(-10, h + 10);
  // Vertices on a grid of 1/256 and off the pixel grid: no sample lies
  // exactly on an edge.
  auto grid = [](double v) { return (std::floor(v * 128) * 2 + 1) / 256; };
  for (int round = 0; round < 80; ++round) {
    const int n = 3 + round % 11;
    std::vector<plat_gdi::DPoint> p(static_cast<size_t>(n));
    for (auto &q : p) q = plat_gdi::DPoint{grid(xs(random)), grid(ys(random))};
    for (int mode : {PLAT_ALTERNATE, PLAT_WINDING}) {
      SCOPED_TRACE(std::to_string(round) + (mode == PLAT_WINDING ? " winding" : " alternate"));
      // Only a window of the surface is asked for.
      const int x_lo = round % 3 ? 0 : 7, x_hi = round % 5 ? w : w - 9;
      Coverage ours(w, h);
      plat_gdi::fill_polygons(p.data(), &n, 1, mode, 0, h, x_lo, x_hi, ours);
      int differ = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int k = winding_at(p, x, y);
          const bool inside = x >= x_lo && x < x_hi && (mode == PLAT_WINDING ? k != 0 : (k & 1) != 0);
          differ += inside != (ours.on[size_t(y * w + x)] != 0);
        }
      EXPECT_EQ(differ, 0);
    }
  }
}
