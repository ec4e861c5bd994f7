// Overlays, objects and page segments on AFP pages: files found by name in
// the overlay folder (and never outside it), resources of the print file,
// nesting, medium overlays selected by a medium map, and the folder
// setting itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "documents/afp/afp_state.h"
#include "korvex.h"
#include "tests/documents/afp/afp_builder.h"
#include "tests/documents/afp/afp_page_util.h"

namespace {

using namespace afp_test;
namespace fs = std::filesystem;

// Pixels are 200 dpi; pages and graphics are in 2000 units per 10 inches,
// so a unit is a pixel.
constexpr int kUnits = 2000;
constexpr int kUnitsPerPixel = 1;

// Orders that fill the rectangle [x0, x1) x [y0, y1) of a window
// `height` units high in black (units as the page's, y from the top).
Bytes filled(int height, int x0, int y0, int x1, int y1) {
  const int top = height - kUnitsPerPixel;  // Y of the window's first row
  return Orders().set_pattern(16).begin_area(false).box(x0, top - y1, x1, top - y0).end_area().bytes();
}

// An AFP page of w x h pixels holding a black box [x0, x1) x [y0, y1)
// (pixels): what an overlay file is made of here.
Bytes box_page(int w, int h, int x0, int y0, int x1, int y1) {
  AfpBuilder::Window win;
  win.units = kUnits;
  win.right = w * kUnitsPerPixel, win.top = h * kUnitsPerPixel;
  AfpBuilder body;
  body.graphics(0, 0, win, {filled(win.top, x0 * kUnitsPerPixel, y0 * kUnitsPerPixel, x1 * kUnitsPerPixel,
                                   y1 * kUnitsPerPixel)});
  return one_page(body, kUnits, w * kUnitsPerPixel, h * kUnitsPerPixel).bytes();
}

// The overlay folder of one test, emptied and unset at its end.
class AfpOverlayFolder : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/afp-overlays-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    folder = root / "overlays";
    fs::create_directories(folder);
    IMGLOW_set_overlay_path(folder.c_str());
  }
  void TearDown() override {
    IMGLOW_set_overlay_path("");
    fs::remove_all(root);
  }
  void write(const fs::path &path, const Bytes &b) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(AfpBuilder().raw(b).write(path.string()));
  }
  // A page of 400 x 400 pixels that includes `name` at (x, y) pixels.
  static Bytes including(const std::string &name, int x, int y, bool object = false) {
    AfpBuilder body;
    body.text_descriptor(kUnits, 400, 400);
    if (object) {
      body.include_object(name, x * kUnitsPerPixel, y * kUnitsPerPixel);
    } else {
      body.include_overlay(name, x * kUnitsPerPixel, y * kUnitsPerPixel);
    }
    return one_page(body, kUnits, 400 * kUnitsPerPixel, 400 * kUnitsPerPixel).bytes();
  }
  // The same with an ASCII name, at (0, 0).
  static Bytes including_ascii(const std::string &name) {
    AfpBuilder body;
    body.text_descriptor(kUnits, 400, 400).include_overlay(Bytes(name.begin(), name.end()), 0, 0);
    return one_page(body, kUnits, 400 * kUnitsPerPixel, 400 * kUnitsPerPixel).bytes();
  }
  fs::path root, folder;
};

TEST_F(AfpOverlayFolder, OverlayInASubfolderIsFoundAndDrawn) {
  write(folder / "forms" / "O1FORM01.ovl", box_page(100, 100, 0, 0, 100, 100));
  for (bool object : {false, true}) {
    const RgbImage img = render(including("O1FORM01", 200, 150, object));
    ASSERT_EQ(img.width, 400);
    EXPECT_EQ(count(img, 200, 150, 300, 250, kBlack), 100 * 100) << object;
    EXPECT_EQ(ink(img, 0, 0, 400, 150), 0) << object;
    EXPECT_EQ(ink(img, 0, 0, 200, 400), 0) << object;
  }
  // In page text the decoded overlay is an image mask.
  const std::string text = extract(including("O1FORM01", 200, 150));
  EXPECT_NE(text.find("/Mask 1"), std::string::npos);
  EXPECT_NE(text.find("/DrawImage 72.0"), std::string::npos);
}

TEST_F(AfpOverlayFolder, ExactNameFirstThenTheFirstPrefixInNameOrder) {
  // The box of each file says which was drawn: its left edge is the file's
  // number times 40.
  auto file = [&](const fs::path &p, int n) { write(p, box_page(400, 40, n * 40, 0, n * 40 + 20, 40)); };
  file(folder / "O1AB#X.ovl", 1);      // a longer name sorting before the exact one
  file(folder / "sub" / "O1AB.ovl", 2);  // the exact name, in a subfolder
  file(folder / "O1CD2", 3);
  file(folder / "O1CD1", 4);
  const RgbImage exact = render(including("O1AB", 0, 0));
  ASSERT_EQ(exact.width, 400);
  EXPECT_GT(ink(exact, 80, 0, 100, 40), 0);
  EXPECT_EQ(ink(exact, 40, 0, 60, 40), 0);
  const RgbImage prefix = render(including("O1CD", 0, 0));
  ASSERT_EQ(prefix.width, 400);
  EXPECT_GT(ink(prefix, 160, 0, 180, 40), 0);
  EXPECT_EQ(ink(prefix, 120, 0, 140, 40), 0);
}

TEST_F(AfpOverlayFolder, NamesOutsideTheResourceAlphabetOpenNoFile) {
  // Files next to the overlay folder and inside it that only a name with
  // path characters, blanks or dots could reach.
  const Bytes black = box_page(100, 100, 0, 0, 100, 100);
  write(root / "SECRET", black);
  write(folder / "A B", black);
  write(folder / ".HIDDEN", black);
  write(folder / "o1low", black);
  for (const std::string name : {"../SECRET", "..", "A B", ".HIDDEN", "/tmp", "*"}) {
    const RgbImage img = render(including_ascii(name));
    ASSERT_EQ(img.width, 400) << name;
    EXPECT_EQ(ink(img, 0, 0, 400, 400), 0) << name;
  }
  // Letter case does not matter: the name is made upper case, and files
  // are matched in either case.
  const RgbImage low = render(including_ascii("o1low"));
  EXPECT_EQ(count(low, 0, 0, 100, 100, kBlack), 100 * 100);
}

TEST_F(AfpOverlayFolder, MissingFileIsDrawnFromThePrintFilesResourceGroup) {
  AfpBuilder::Window win;
  win.units = kUnits;
  win.right = 100 * kUnitsPerPixel, win.top = 100 * kUnitsPerPixel;
  AfpBuilder doc;
  doc.begin_resource_group().begin_resource("O1INLINE").begin_overlay("O1INLINE");
  doc.named(BAG, "AEG").page_descriptor(kUnits, win.right, win.top).named(EAG, "AEG");
  doc.graphics(0, 0, win, {filled(win.top, 0, 0, 50 * kUnitsPerPixel, 50 * kUnitsPerPixel)});
  doc.end_overlay("O1INLINE").end_resource("O1INLINE").end_resource_group();
  doc.raw(including("O1INLINE", 100, 100));
  const RgbImage img = render(doc.bytes());
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(count(img, 100, 100, 150, 150, kBlack), 50 * 50);
  EXPECT_EQ(ink(img, 150, 0, 400, 400), 0);
}

TEST_F(AfpOverlayFolder, OverlaysIncludingThemselvesEndQuickly) {
  // A file that includes itself four times over, and a resource of the
  // print file that does the same: nesting and work stay bounded.
  AfpBuilder self;
  self.text_descriptor(kUnits, 100, 100);
  for (int i = 0; i < 4; ++i) self.include_overlay("O1SELF", i * 10 * kUnitsPerPixel, 0);
  write(folder / "O1SELF.afp", one_page(self, kUnits, 100 * kUnitsPerPixel, 100 * kUnitsPerPixel).bytes());
  AfpBuilder doc;
  doc.begin_resource_group().begin_resource("O1LOOP").begin_overlay("O1LOOP");
  AfpBuilder::ImageArea area;
  area.units = kUnits, area.width = 64, area.height = 64;
  doc.image_object("IMG00001", area, ioca_content(64, 64, 1, Bytes(8 * 64, 0x55), kUnits));
  for (int i = 0; i < 8; ++i) doc.include_overlay("O1LOOP", i * kUnitsPerPixel, 0);
  doc.end_overlay("O1LOOP").end_resource("O1LOOP").end_resource_group();
  AfpBuilder body;
  body.text_descriptor(kUnits, 400, 400).include_overlay("O1SELF", 0, 0).include_overlay("O1LOOP", 0, 0);
  doc.append(one_page(body, kUnits, 400 * kUnitsPerPixel, 400 * kUnitsPerPixel));
  const auto start = std::chrono::steady_clock::now();
  const RgbImage img = render(doc.bytes());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(img.width, 400);
  EXPECT_LT(seconds, 5.0);
  // Page text writes the looping resource's image a bounded number of
  // times (each copy is about 700 bytes).
  const std::string text = extract(doc.bytes());
  EXPECT_GT(text.size(), 700u);
  EXPECT_LT(text.size(), 64u * 1024);
}

TEST_F(AfpOverlayFolder, PageSegmentFromAFileAndFromThePrintFile) {
  write(folder / "S1SEG001", box_page(40, 40, 0, 0, 40, 40));
  AfpBuilder::Window win;
  win.units = kUnits;
  win.right = 40 * kUnitsPerPixel, win.top = 40 * kUnitsPerPixel;
  AfpBuilder doc;
  doc.begin_resource_group().begin_resource("S1SEG002").named(BPS, "S1SEG002");
  doc.graphics(0, 0, win, {filled(win.top, 0, 0, 20 * kUnitsPerPixel, 20 * kUnitsPerPixel)});
  doc.named(EPS, "S1SEG002").end_resource("S1SEG002").end_resource_group();
  AfpBuilder body;
  body.text_descriptor(kUnits, 400, 400);
  body.include_page_segment("S1SEG001", 10 * kUnitsPerPixel, 10 * kUnitsPerPixel);
  body.include_page_segment("S1SEG002", 200 * kUnitsPerPixel, 10 * kUnitsPerPixel);
  doc.append(one_page(body, kUnits, 400 * kUnitsPerPixel, 400 * kUnitsPerPixel));
  const RgbImage img = render(doc.bytes());
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(count(img, 10, 10, 50, 50, kBlack), 40 * 40);
  EXPECT_EQ(count(img, 200, 10, 220, 30, kBlack), 20 * 20);
  EXPECT_EQ(ink(img, 0, 60, 400, 400), 0);
}

TEST(AfpOverlays, MediumModificationControlSelectsTheSecondOverlay) {
  // Two overlays in the resource group before the form map; the medium
  // map lists both and selects the second.
  AfpBuilder::Window win;
  win.units = kUnits;
  win.right = 100 * kUnitsPerPixel, win.top = 100 * kUnitsPerPixel;
  AfpBuilder doc;
  doc.begin_resource_group();
  const char *names[2] = {"O1FIRST1", "O1SECND1"};
  for (int i = 0; i < 2; ++i) {
    doc.begin_resource(names[i]).begin_overlay(names[i]);
    doc.graphics(0, 0, win, {filled(win.top, i * 50 * kUnitsPerPixel, 0, (i * 50 + 20) * kUnitsPerPixel,
                                    20 * kUnitsPerPixel)});
    doc.end_overlay(names[i]).end_resource(names[i]);
  }
  doc.begin_form_map().begin_medium_map("M1");
  doc.map_medium_overlay({names[0], names[1]}).medium_modification_control({2});
  doc.end_medium_map("M1").end_form_map().end_resource_group();
  AfpBuilder page;
  page.begin_document().invoke_medium_map("M1").begin_page();
  page.page_descriptor(kUnits, 400 * kUnitsPerPixel, 400 * kUnitsPerPixel).text_descriptor(kUnits, 400, 400);
  page.end_page().end_document();
  doc.append(page);
  const RgbImage img = render(doc.bytes());
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(count(img, 50, 0, 70, 20, kBlack), 20 * 20);
  EXPECT_EQ(ink(img, 0, 0, 40, 40), 0);
}

TEST(AfpOverlays, OverlayFolderSetting) {
  AfpSettings &s = afp_settings();
  IMGLOW_set_overlay_path("/srv/forms");
  EXPECT_STREQ(s.overlay_path, "/srv/forms");
  EXPECT_EQ(IMGLOW_set_overlay_path(nullptr), 0);
  EXPECT_STREQ(s.overlay_path, "/srv/forms");
  const std::string long_path(300, 'a');
  EXPECT_EQ(IMGLOW_set_overlay_path(long_path.c_str()), 0);
  EXPECT_STREQ(s.overlay_path, "/srv/forms");
  IMGLOW_set_overlay_path("");
  EXPECT_STREQ(s.overlay_path, "");
}

TEST(AfpOverlays, FopOverlayIsDrawnFromTheDataFolder) {
  // FOP's page includes O1LOGO01 at (0, 0): a full page whose heading
  // and its 3-point rule lie an inch from the top left corner; the rule
  // runs under the page's own text, at about 1.35 inch.
  const Bytes page = AfpBuilder().raw(read_file(std::string(KORV_TEST_DATA) + "/afp/overlay.afp")).bytes();
  ASSERT_FALSE(page.empty());
  const RgbImage without = render(page);
  IMGLOW_set_overlay_path(KORV_TEST_DATA "/afp");
  const RgbImage with = render(page);
  IMGLOW_set_overlay_path("");
  ASSERT_EQ(with.width, 1700);
  ASSERT_EQ(without.width, 1700);
  EXPECT_EQ(ink(without, 700, 255, 1450, 290), 0);
  EXPECT_GT(ink(with, 700, 255, 1450, 290), 750 * 5);
}

}  // namespace
