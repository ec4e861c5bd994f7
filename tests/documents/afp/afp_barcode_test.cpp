// Bar code objects on AFP pages: the symbol is drawn as text of the element
// height from its baseline, turned with the object area, and left out of
// page text.
#include <gtest/gtest.h>

#include <string>

#include "tests/documents/afp/afp_builder.h"
#include "tests/documents/afp/afp_page_util.h"

namespace {

using namespace afp_test;

// A 400 x 400 pixel page (2000 units per 10 inches, a unit a pixel) with
// a bar code at (200, 100): element height 40, module width 10 mils.
Bytes barcode_page(uint32_t orientation, int units = 2000) {
  AfpBuilder body;
  body.text_descriptor(2000, 400, 400).bar_code(200, 100, units, 0x11, 10, 40, "12345", orientation);
  return one_page(body, 2000, 400, 400).bytes();
}

struct Box {
  int x0, y0, x1, y1;
};
struct Placement {
  const char *name;
  uint32_t orientation;
  Box symbol;            // where its ink lies
  Box clear_a, clear_b;  // where none does
};

class AfpBarcodePlacement : public testing::TestWithParam<Placement> {};

TEST_P(AfpBarcodePlacement, SymbolLiesByTheObjectOffset) {
  const Placement &p = GetParam();
  const RgbImage img = render(barcode_page(p.orientation));
  ASSERT_EQ(img.width, 400);
  EXPECT_GT(ink(img, p.symbol.x0, p.symbol.y0, p.symbol.x1, p.symbol.y1), 200);
  EXPECT_EQ(ink(img, p.clear_a.x0, p.clear_a.y0, p.clear_a.x1, p.clear_a.y1), 0);
  EXPECT_EQ(ink(img, p.clear_b.x0, p.clear_b.y0, p.clear_b.x1, p.clear_b.y1), 0);
}

// Upright: from x = 200, up from the baseline at 100 + 40. A quarter turn:
// down the page from y = 100, to the left of x = 200.
INSTANTIATE_TEST_SUITE_P(
    Orientations, AfpBarcodePlacement,
    testing::Values(Placement{"Upright", ORIENT_0, {200, 100, 400, 141}, {0, 0, 195, 400}, {0, 145, 400, 400}},
                    Placement{"QuarterTurn", ORIENT_90, {155, 100, 200, 400}, {205, 0, 400, 400}, {0, 0, 400, 95}}),
    [](const testing::TestParamInfo<Placement> &i) { return std::string(i.param.name); });

TEST(AfpBarcode, DescriptorWithoutUnitsAndPageTextDrawNothing) {
  const RgbImage img = render(barcode_page(ORIENT_0, 5));
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(ink(img, 0, 0, 400, 400), 0);
  const std::string text = extract(barcode_page(ORIENT_0));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("%%SOT"), std::string::npos);
}

}  // namespace
