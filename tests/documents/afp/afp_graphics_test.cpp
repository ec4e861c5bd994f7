// GOCA graphics on AFP pages: the window mapping, lines, boxes, arcs,
// areas with their fill patterns and boundaries, colours, damaged
// descriptors and orders, and the page text vectors of the same orders.
#include <gtest/gtest.h>

#include <string>

#include "tests/documents/afp/afp_builder.h"
#include "tests/documents/afp/afp_page_util.h"

namespace {

using namespace afp_test;

// A page of 1 x 2 inches with one graphics object at (0, 0) in a window
// of 1 x 1 inch (14400 units per 10 inches, so 1440 units an inch).
Bytes graphics_page(const std::vector<Bytes> &fields, AfpBuilder::Window w = {}) {
  AfpBuilder body;
  body.graphics(0, 0, w, fields);
  return one_page(body, 14400, 1440, 2880).bytes();
}

TEST(AfpGraphics, LineLandsOnTheWindowsBottomRow) {
  // 1440 units is 200 pixels at 200 dpi; Y = 0 is the window's last row.
  const RgbImage img = render(graphics_page({Orders().line({{0, 0}, {1440, 0}}).bytes()}));
  ASSERT_EQ(img.width, 200);
  ASSERT_EQ(img.height, 400);
  EXPECT_EQ(count(img, 0, 199, 200, 200, kBlack), 200);
  EXPECT_EQ(ink(img, 0, 0, 200, 199), 0);
  EXPECT_EQ(ink(img, 0, 200, 200, 400), 0);
}

TEST(AfpGraphics, RelativeLinesBoxAndOrdersSplitOverFields) {
  AfpInput input(200, 24);
  // A relative line up the left edge from (72, 0), then a box; the second
  // Graphics Data field continues the state of the first (colour red).
  const Bytes first = Orders().set_extended_color(2).rel_line(72, 0, {{0, 100}, {0, 44}}).bytes();
  const Bytes second = Orders().box(720, 720, 1080, 1080).bytes();
  const RgbImage img = render(graphics_page({first, second}));
  ASSERT_EQ(img.width, 200);
  // x = 72 units = 10 pixels, from row 199 up 144 units = 20 pixels.
  EXPECT_EQ(count(img, 10, 180, 11, 200, 0xFF0000), 20);
  // The box: corners (100, 99) and (150, 49) in page pixels.
  EXPECT_EQ(pixel(img, 100, 99), 0xFF0000u);
  EXPECT_EQ(pixel(img, 125, 49), 0xFF0000u);
  EXPECT_EQ(pixel(img, 125, 75), kWhite);
}

struct AreaCase {
  const char *name;
  int pattern;  // -1: none set
  bool boundary;
  uint32_t inside;  // colour in the middle of the area, or 1 for "hatched"
  bool outlined;
};

class AfpGraphicsArea : public testing::TestWithParam<AreaCase> {};

TEST_P(AfpGraphicsArea, FillsAndOutlinesByPattern) {
  AfpInput input(200, 24);
  const AreaCase &c = GetParam();
  Orders o;
  o.set_extended_color(1);  // blue
  if (c.pattern >= 0) o.set_pattern(c.pattern);
  o.begin_area(c.boundary).box(360, 360, 1080, 1080).end_area();
  const RgbImage img = render(graphics_page({o.bytes()}));
  ASSERT_EQ(img.width, 200);
  // The box spans pixels 50..150 across and rows 49..149.
  const int inside_grey = count(img, 60, 60, 140, 140, 0x808080);
  const int inside_white = count(img, 60, 60, 140, 140, kWhite);
  if (c.inside == 1) {
    EXPECT_GT(inside_grey, 0);
    EXPECT_GT(inside_white, inside_grey);
    // Vertical hatching: a hatched column is grey all the way down.
    int full_columns = 0;
    for (int x = 60; x < 140; ++x) full_columns += count(img, x, 60, x + 1, 140, 0x808080) == 80;
    EXPECT_GT(full_columns, 0);
  } else {
    EXPECT_EQ(count(img, 60, 60, 140, 140, c.inside), 80 * 80);
  }
  // A fill leaves out the right edge (column 150), an outline covers it.
  EXPECT_EQ(pixel(img, 150, 100) != kWhite, c.outlined);
  EXPECT_EQ(ink(img, 0, 0, 40, 400), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, AfpGraphicsArea,
    testing::Values(AreaCase{"NoPatternSolidInAreaColour", -1, false, 0x0000FF, true},
                    AreaCase{"Pattern16Solid", 16, false, 0x0000FF, false},
                    AreaCase{"Pattern3SolidGreyWithBoundary", 3, true, 0x808080, true},
                    AreaCase{"Pattern9HatchedVertically", 9, false, 1, false},
                    AreaCase{"Pattern15NeitherFilledNorOutlined", 15, true, kWhite, false}),
    [](const testing::TestParamInfo<AreaCase> &i) { return std::string(i.param.name); });

TEST(AfpGraphics, ColoursAreBlackOnABilevelPage) {
  // Red on a 1-bit page is black; white (0xFF08) stays white over black.
  Orders o;
  o.set_extended_color(2).begin_area(false).box(0, 0, 720, 720).end_area();
  o.set_extended_color(0xFF08).line({{0, 360}, {720, 360}});
  const RgbImage img = render(graphics_page({o.bytes()}));
  ASSERT_EQ(img.width, 200);
  EXPECT_EQ(pixel(img, 50, 180), kBlack);
  EXPECT_EQ(pixel(img, 50, 149), kWhite);
}

TEST(AfpGraphics, ArcIsDrawnRoundItsCentre) {
  // A full circle of radius 360 units (50 pixels) round the window's
  // centre (720, 720), from its rightmost point.
  Orders o;
  o.set_arc_params(360, 360, 0, 0).partial_arc(1080, 720, 720, 720, 0, 360);
  const RgbImage img = render(graphics_page({o.bytes()}));
  ASSERT_EQ(img.width, 200);
  // The centre is at page pixel (100, 99); the ring passes 50 pixels away.
  EXPECT_GT(ink(img, 148, 95, 153, 104), 0);
  EXPECT_GT(ink(img, 47, 95, 53, 104), 0);
  EXPECT_GT(ink(img, 95, 46, 105, 52), 0);
  EXPECT_GT(ink(img, 95, 146, 105, 152), 0);
  EXPECT_EQ(ink(img, 80, 80, 120, 120), 0);
}

TEST(AfpGraphics, DamagedObjectsAreSkippedAndThePageGoesOn) {
  const Bytes line = Orders().line({{0, 0}, {1440, 0}}).bytes();
  // A descriptor with more than 1999 parameters before its window, a
  // window in units below 10, orders cut inside a point, an order whose
  // length runs past its field: the page is drawn with the text after them.
  AfpBuilder body;
  body.named(BGR, "G1").field(GDD, AfpBuilder::graphics_descriptor({}, 2000)).field(GAD, line);
  body.named(EGR, "G1");
  AfpBuilder::Window tiny;
  tiny.units = 5;
  body.graphics(0, 0, tiny, {line});
  body.graphics(0, 0, {}, {Bytes{0xC1, 0x08, 0, 0, 0, 0, 0x05}, Bytes{0xC1, 0xFF, 0, 0}});
  body.text_object(TextData().amb(1800).ami(20).trn("AFTER").bytes());
  const RgbImage img = render(one_page(body, 14400, 1440, 2880).bytes());
  ASSERT_EQ(img.width, 200);
  EXPECT_EQ(ink(img, 0, 150, 200, 205), 0);
  EXPECT_GT(ink(img, 0, 205, 200, 400), 0);
}

TEST(AfpGraphics, PageTextWritesPathsLinesAndCurves) {
  Orders o;
  o.set_extended_color(2).line({{0, 0}, {1440, 0}});
  o.begin_area(true).box(360, 360, 1080, 1080).end_area();
  o.set_arc_params(360, 360, 0, 0).partial_arc(1080, 720, 720, 720, 0, 90);
  const std::string text = extract(graphics_page({o.bytes()}));
  ASSERT_FALSE(text.empty());
  const size_t line = text.find("/Line ");
  const size_t start = text.find("/StartPath");
  const size_t end = text.find("/EndPath");
  EXPECT_NE(line, std::string::npos);
  EXPECT_NE(text.find("/Color 255 0 0"), std::string::npos);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(start, end);
  // The box inside the path: lines, and no colour of their own; the
  // path's colour closes it.
  const std::string area = text.substr(start, end - start);
  EXPECT_NE(area.find("/Line "), std::string::npos);
  EXPECT_EQ(area.find("/Color"), area.rfind("/Color 255 0 0\n"));
  EXPECT_EQ(area.find("/Color"), area.size() - std::string("/Color 255 0 0\n").size());
  EXPECT_NE(text.find("/Curve ", end), std::string::npos);
}

}  // namespace
