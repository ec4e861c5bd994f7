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

TEST(AfpBarcode, SymbolStandsOnItsBaselineAtTheObjectOffset) {
  const RgbImage img = render(barcode_page(ORIENT_0));
  ASSERT_EQ(img.width, 400);
  // From x = 200, up from the baseline at 100 + 40.
  EXPECT_GT(ink(img, 200, 100, 400, 141), 200);
  EXPECT_EQ(ink(img, 0, 0, 195, 400), 0);
  EXPECT_EQ(ink(img, 0, 145, 400, 400), 0);
}

TEST(AfpBarcode, QuarterTurnRunsDownTheLeftOfTheOffset) {
  const RgbImage img = render(barcode_page(ORIENT_90));
  ASSERT_EQ(img.width, 400);
  EXPECT_GT(ink(img, 155, 100, 200, 400), 200);
  EXPECT_EQ(ink(img, 205, 0, 400, 400), 0);
  EXPECT_EQ(ink(img, 0, 0, 400, 95), 0);
}

TEST(AfpBarcode, DescriptorWithoutUnitsAndPageTextDrawNothing) {
  const RgbImage img = render(barcode_page(ORIENT_0, 5));
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(ink(img, 0, 0, 400, 400), 0);
  const std::string text = extract(barcode_page(ORIENT_0));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("%%SOT"), std::string::npos);
}

}  // namespace
