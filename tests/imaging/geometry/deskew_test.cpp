// Skew measurement and deskew on pages tilted by ImageMagick, the
// across-or-down test and the crop to black content.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/slot.h"
#include "pixel_slots.h"

using namespace pixtest;

namespace {

bool have_convert() { return std::system("test -x /usr/bin/convert") == 0; }

// A text-like page: rows of "words" (black bars 3 rows high, as thick as
// the strokes of print), 24 rows apart.
constexpr int kBar = 3;
Pnm text_page(int w, int h) {
  Pnm p;
  p.width = w, p.height = h;
  p.rgb.assign(size_t(w) * h * 3, 255);
  for (int line = 0; 40 + line * 24 + 4 < h - 40; ++line) {
    int x = 40 + (line * 13) % 30;
    for (int word = 0; x < w - 40; ++word) {
      const int len = 20 + (word * 37 + line * 11) % 50;
      for (int y = 40 + line * 24; y < 40 + kBar + line * 24; ++y)
        for (int k = x; k < std::min(x + len, w - 40); ++k)
          std::memset(&p.rgb[3 * (size_t(y) * w + k)], 0, 3);
      x += len + 12;
    }
  }
  return p;
}

void write_pbm(const Pnm &p, const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fprintf(f, "P4\n%d %d\n", p.width, p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; x += 8) {
      uint8_t b = 0;
      for (int k = 0; k < 8; ++k)
        if (x + k < p.width && p.grey(x + k, y) < 128) b |= uint8_t(0x80 >> k);
      std::fputc(b, f);
    }
  std::fclose(f);
}

// The page turned by `degrees` (clockwise) by ImageMagick, thresholded back
// to bilevel.
bool tilted_page(double degrees, Pnm *out, int w = 640, int h = 480) {
  const std::string dir = ::testing::TempDir();
  const std::string tag = "/deskew_" + std::to_string(getpid());
  const std::string in = dir + tag + "_in.pbm", res = dir + tag + "_out.pbm";
  write_pbm(text_page(w, h), in);
  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                "/usr/bin/convert '%s' -background white -rotate %.2f -threshold 50%% pbm:'%s'",
                in.c_str(), degrees, res.c_str());
  return std::system(cmd) == 0 && read_pnm(res, out);
}

int page_slot(const Pnm &p, bool runs) {
  const int h = make_slot(p, 1);
  if (runs) EXPECT_EQ(IMG_dib_to_runs(h), 0);
  return h;
}

int measured(int h) {
  int angle = 999;
  EXPECT_EQ(IMG_get_deskew_angle(h, &angle, -10, 11), 0);
  return angle;
}

int stop_callback(intptr_t, int) { return -77; }

}  // namespace

TEST(Deskew, MeasuresAndLevelsWholeDegreeTilts) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert missing";
  for (int degrees = -4; degrees <= 6; ++degrees) {
    Pnm page;
    ASSERT_TRUE(tilted_page(degrees, &page));
    const bool runs = degrees & 1;
    const int h = page_slot(page, runs);
    const int angle = measured(h);
    EXPECT_EQ(angle, -degrees) << degrees;
    ASSERT_EQ(IMG_deskew_bitmap(h, angle), 0);
    ImageSlot *s = slot_get(h);
    EXPECT_EQ(s->width, page.width);
    EXPECT_EQ(s->height, page.height);
    EXPECT_EQ(s->is_runs, runs ? 1 : 0);
    EXPECT_EQ(measured(h), 0) << "after deskew of " << degrees;
    IMG_delete_bitmap(h);
  }
}

TEST(Deskew, TenthsAnswerTheNearestWholeDegree) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert missing";
  for (double tenths : {-5.8, -4.3, -2.6, -1.2, -0.3, 0.4, 1.7, 3.4, 4.8, 5.9}) {
    Pnm page;
    ASSERT_TRUE(tilted_page(tenths, &page));
    const int h = page_slot(page, true);
    EXPECT_EQ(measured(h), -int(std::lround(tenths))) << tenths;
    IMG_delete_bitmap(h);
  }
}

TEST(Deskew, AnyDepthIsMeasuredThroughGrey) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert missing";
  Pnm page;
  ASSERT_TRUE(tilted_page(3, &page));
  for (int bits : {8, 24}) {
    const int h = make_slot(page, bits);
    EXPECT_EQ(measured(h), -3) << bits;
    EXPECT_EQ(IMG_deskew_bitmap(h, -3), IMG_ERR_DEPTH);
    IMG_delete_bitmap(h);
  }
}

TEST(Deskew, RangesAndErrors) {
  const int h = page_slot(text_page(300, 200), true);
  int angle = 0;
  EXPECT_EQ(IMG_get_deskew_angle(h, &angle, -5, 5), 0);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(IMG_get_deskew_angle(h, &angle, 4, 4), 0);  // nothing tested
  EXPECT_EQ(angle, -4);
  EXPECT_EQ(IMG_get_deskew_angle(h, &angle, INT_MIN, INT_MIN), 0);
  EXPECT_EQ(angle, INT_MAX);
  // A range past a full turn tests each normal once.
  EXPECT_EQ(IMG_get_deskew_angle(h, &angle, INT_MAX - 400, INT_MAX), 0);
  EXPECT_EQ(IMG_get_deskew_angle(h, nullptr, -5, 5), IMG_ERR_BAD_NAME);
  EXPECT_EQ(IMG_get_deskew_angle(-3, &angle, -5, 5), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_deskew_bitmap(-3, 2), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_deskew_bitmap(h, 0), 0);
  // A blank page has no line to follow: the first angle tested wins.
  Pnm blank;
  blank.width = 200, blank.height = 100;
  blank.rgb.assign(size_t(200) * 100 * 3, 255);
  const int b = page_slot(blank, false);
  EXPECT_EQ(IMG_get_deskew_angle(b, &angle, -3, 3), 0);
  EXPECT_EQ(angle, 3);
  IMG_delete_bitmap(b);
  IMG_delete_bitmap(h);
}

TEST(Deskew, StoppedDeskewLeavesThePage) {
  const int h = page_slot(text_page(300, 200), true);
  const std::vector<uint8_t> before = slot_rgb(h);
  IMG_set_statusbar(0, stop_callback, 1);
  EXPECT_EQ(IMG_deskew_bitmap(h, 3), -77);
  int angle;
  EXPECT_EQ(IMG_get_deskew_angle(h, &angle, -5, 5), -77);
  EXPECT_EQ(IMG_autocrop_bitmap(h, 2), -77);
  IMG_set_statusbar(0, nullptr, 0);
  EXPECT_EQ(slot_get(h)->width, 300);
  EXPECT_EQ(slot_rgb(h), before);
  IMG_delete_bitmap(h);
}

TEST(AutoOrient, AcrossOrDown) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert missing";
  Pnm upright, turned;
  ASSERT_TRUE(tilted_page(0, &upright));
  ASSERT_TRUE(tilted_page(90, &turned));
  int orientation = -1;
  for (bool runs : {false, true}) {
    const int a = page_slot(upright, runs), b = page_slot(turned, runs);
    EXPECT_EQ(IMG_auto_orient(a, &orientation), 0);
    EXPECT_EQ(orientation, 0);
    EXPECT_EQ(IMG_auto_orient(b, &orientation), 0);
    EXPECT_EQ(orientation, 90);
    // Turning the page by the answer makes it upright.
    ASSERT_EQ(IMG_rotate_bitmap(b, 27000), 0);
    EXPECT_EQ(IMG_auto_orient(b, &orientation), 0);
    EXPECT_EQ(orientation, 0);
    IMG_delete_bitmap(a);
    IMG_delete_bitmap(b);
  }
  // Black only in the margins: no evidence, 0.
  Pnm edge;
  edge.width = 400, edge.height = 300;
  edge.rgb.assign(size_t(400) * 300 * 3, 255);
  for (int y = 0; y < 300; ++y) std::memset(&edge.rgb[3 * (size_t(y) * 400 + 5)], 0, 3 * 20);
  const int e = page_slot(edge, true);
  EXPECT_EQ(IMG_auto_orient(e, &orientation), 0);
  EXPECT_EQ(orientation, 0);
  const int grey = make_slot(edge, 8);
  EXPECT_EQ(IMG_auto_orient(grey, &orientation), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_auto_orient(e, nullptr), IMG_ERR_BAD_NAME);
  IMG_delete_bitmap(e);
  IMG_delete_bitmap(grey);
}

namespace {

// A page whose only black is the box [30, 40] x [10, 20] (inclusive).
Pnm box_page() {
  Pnm p;
  p.width = 100, p.height = 60;
  p.rgb.assign(size_t(100) * 60 * 3, 255);
  for (int y = 10; y <= 20; ++y) std::memset(&p.rgb[3 * (size_t(y) * 100 + 30)], 0, 3 * 11);
  return p;
}

}  // namespace

TEST(Autocrop, CutsToTheBlackBoxAndMargin) {
  struct Case {
    int margin, width, height, box_x, box_y;
  } const cases[] = {{0, 11, 11, 0, 0}, {5, 21, 21, 5, 5}, {1000, 100, 60, 30, 10}};
  for (bool runs : {false, true})
    for (const Case &c : cases) {
      const int h = page_slot(box_page(), runs);
      ASSERT_EQ(IMG_autocrop_bitmap(h, c.margin), 0);
      ImageSlot *s = slot_get(h);
      ASSERT_EQ(s->width, c.width) << c.margin;
      ASSERT_EQ(s->height, c.height) << c.margin;
      EXPECT_EQ(s->crop_width, c.width);
      EXPECT_EQ(s->is_runs, runs ? 1 : 0);
      const std::vector<uint8_t> rgb = slot_rgb(h);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const bool in = x >= c.box_x && x < c.box_x + 11 && y >= c.box_y && y < c.box_y + 11;
          ASSERT_EQ(rgb[3 * (size_t(y) * c.width + x)], in ? 0 : 255) << x << "," << y;
        }
      IMG_delete_bitmap(h);
    }
}

TEST(Autocrop, LeavesEmptyAndEdgePagesAlone) {
  Pnm blank = box_page();
  std::fill(blank.rgb.begin(), blank.rgb.end(), 255);
  Pnm last_row = blank;
  std::memset(&last_row.rgb[3 * (size_t(59) * 100 + 10)], 0, 3 * 5);
  for (const Pnm &p : {blank, last_row}) {
    const int h = page_slot(p, true);
    EXPECT_EQ(IMG_autocrop_bitmap(h, 0), 0);
    EXPECT_EQ(slot_get(h)->width, 100);
    EXPECT_EQ(slot_get(h)->height, 60);
    IMG_delete_bitmap(h);
  }
  const int grey = make_slot(box_page(), 8);
  EXPECT_EQ(IMG_autocrop_bitmap(grey, 0), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_autocrop_bitmap(-1, 0), IMG_ERR_HANDLE);
  IMG_delete_bitmap(grey);
}

// Positions past 65535 survive: a box at column 70000 of a wide page.
TEST(Autocrop, WidePagePositionsAreNotCut) {
  Pnm p;
  p.width = 70100, p.height = 4;
  p.rgb.assign(size_t(p.width) * 4 * 3, 255);
  for (int y = 1; y <= 2; ++y) std::memset(&p.rgb[3 * (size_t(y) * p.width + 70000)], 0, 3 * 50);
  const int h = page_slot(p, true);
  ASSERT_EQ(IMG_autocrop_bitmap(h, 0), 0);
  EXPECT_EQ(slot_get(h)->width, 50);
  EXPECT_EQ(slot_get(h)->height, 2);
  IMG_delete_bitmap(h);
}
