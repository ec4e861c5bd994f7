// Painting slots on software device contexts: nearest scaling against
// ImageMagick's point sampling, display angles and crops, the smoothing
// modes, palette devices, fits, printing and decoding while painting.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "core/decode_frame.h"
#include "core/settings.h"
#include "core/slot.h"
#include "imaging/display/display.h"
#include "korvex.h"
#include "platform/gdi.h"
#include "platform/platform.h"
#include "tests/core/save_fixture.h"

namespace {

using save_fixture::make_slot;
using save_fixture::Pnm;
using save_fixture::Rgb;

// Owns a memory context and the bitmap selected into it and releases both at the end of the scope.
// It holds bare pointers, so a copy would release them twice; helpers take it by reference.
struct Canvas {
  PlatDc *dc;
  PlatBitmap *bitmap;
  Canvas(int w, int h, int bits = 24) {
    dc = plat_dc_create_compatible(nullptr);
    bitmap = plat_bitmap_create(w, h, bits);
    plat_select_bitmap(dc, bitmap);
  }
  ~Canvas() {
    // The context goes first: under GDI rules a bitmap should not be deleted while it is still
    // selected into one.
    plat_dc_delete(dc);
    plat_bitmap_delete(bitmap);
  }
  // The IMG_ calls take a context as an integer, so the pointer travels as intptr_t.
  intptr_t handle() const { return reinterpret_cast<intptr_t>(dc); }
  Rgb at(int x, int y) const {
    PlatRgb c = plat_dc_pixel(dc, x, y);
    return Rgb{c.red, c.green, c.blue};
  }
};

// What the slot shows at (x, y) of its image, top row first.
Rgb slot_colour(int handle, int x, int y) {
  ImageSlot *s = slot_get(handle);
  // Runs have no plain rows to index, so the slot itself is converted, and it stays a plain DIB
  // afterwards. A caller that wants to test the run path has to encode it again. The dib pointer
  // is fetched after this step for the same reason.
  if (s->is_runs) IMG_runs_to_dib(handle);
  BitmapHeaderBlock *dib = s->dib;
  Rgb c = save_fixture::pixel_rgb(dib, dib_pixels(dib), x, y);
  // Compression 0 tells CMYK apart from IMG_COMPRESSION_BGRX at the same depth. Rows are stored
  // bottom up, so picture row y is stored row height - 1 - y: with 23 rows, y = 0 reads stored row
  // 22. The offset is widened to 64 bits before it is multiplied.
  if (dib->bits == 32 && dib->compression == 0) {
    // CMYK shows as its RGB conversion.
    const uint8_t *p = dib_pixels(dib) + int64_t(dib->height - 1 - y) * dib_bytes_per_line(dib->width, 32) + 4 * x;
    uint8_t bgr[4];
    cmyk_to_rgb_row(p, bgr, 4, 0);
    // The converter writes blue first, so the bytes are swapped into Rgb order.
    c = Rgb{bgr[2], bgr[1], bgr[0]};
  }
  return c;
}

// The slot's pixels as a PPM file.
void write_ppm(int handle, const std::string &path) {
  ImageSlot *s = slot_get(handle);
  // P6 is the binary form: width, height and maximum 255 as text, then three bytes a pixel with no
  // padding between rows.
  std::string ppm = "P6\n" + std::to_string(s->width) + " " + std::to_string(s->height) + "\n255\n";
  for (int y = 0; y < s->height; ++y)
    for (int x = 0; x < s->width; ++x) {
      // Reading through slot_colour leaves a run slot as a plain DIB, so callers encode it again
      // before they paint.
      Rgb c = slot_colour(handle, x, y);
      ppm += char(c.r), ppm += char(c.g), ppm += char(c.b);
    }
  save_fixture::write_file(path, ppm);
}

// Runs ImageMagick on one file and reads the result back through pnmtopnm; false means that one of
// the two failed. The paths are quoted for the shell, while ops is not, so that it can hold
// several options.
bool convert_to(const std::string &in, const std::string &ops, const std::string &out, Pnm *pnm) {
  if (std::system(("/usr/bin/convert '" + in + "' " + ops + " '" + out + "'").c_str()) != 0) return false;
  return save_fixture::read_with_tool("pnmtopnm", out, pnm);
}

// Returns an empty string when all of want is found on the canvas, otherwise the first differing
// pixel in reading order, which the test then prints. The bounds come from want, so canvas pixels
// beyond it are not looked at.
std::string first_mismatch(const Canvas &c, const Pnm &want) {
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      if (!(c.at(x, y) == want.at(x, y))) {
        std::ostringstream why;
        why << "pixel " << x << "," << y << ": " << c.at(x, y) << " vs " << want.at(x, y);
        return why.str();
      }
  return "";
}

// One storage form of a slot. The compression separates the two 32-bit forms, and runs asks for
// the slot to be encoded after it is made.
struct Depth {
  const char *name;
  int bits;
  uint32_t compression;
  bool runs;
};
// The scaling and the angle tests both loop over this table, so a row added here runs through
// both.
const Depth kDepths[] = {{"1-bit", 1, 0, false},        {"1-bit runs", 1, 0, true},
                         {"4-bit", 4, 0, false},        {"8-bit", 8, 0, false},
                         {"24-bit", 24, 0, false},      {"32-bit BGRx", 32, IMG_COMPRESSION_BGRX, false},
                         {"32-bit CMYK", 32, 0, false}};

int depth_slot(const Depth &d, int w, int h) {
  int handle = make_slot(w, h, d.bits, d.compression);
  if (d.runs) {
    // An EXPECT, because the fatal ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(IMG_dib_to_runs(handle), 0);
  }
  return handle;
}

// A paint hook that counts the bands drawn.
int count_paints(const BitmapHeaderBlock *, intptr_t user) {
  // The user value carries the address of the caller's counter, which must stay alive for as long
  // as the hook is set.
  ++*reinterpret_cast<int *>(user);
  return 1;
}

// Tests the same path that convert_to runs, so a test is skipped exactly where the tool could not
// be started from there.
bool have_convert() { return std::system("test -x /usr/bin/convert") == 0; }

}  // namespace

// Each of the seven depths is painted at one, two and three times its size. The reference is the
// slot's own pixels enlarged with -sample, which picks pixels and does not blend them, so the
// results must agree exactly.
TEST(Display, NearestPaintingMatchesPointSampling) {
  if (!have_convert()) GTEST_SKIP() << "imagemagick is not installed";
  std::string d = save_fixture::temp_folder("display_sample");
  for (const Depth &depth : kDepths) {
    for (int factor : {1, 2, 3}) {
      SCOPED_TRACE(std::string(depth.name) + " x" + std::to_string(factor));
      // The odd width exercises the row ends: 37 pixels at 1 bit leave 5 bits in the fifth byte,
      // and at 24 bits the 111 data bytes are padded to 112.
      int handle = depth_slot(depth, 37, 23);
      write_ppm(handle, d + "/in.ppm");
      // write_ppm has turned the slot into a plain DIB; without this step the run case would
      // repeat the plain 1-bit one.
      if (depth.runs) IMG_dib_to_runs(handle);
      const int w = 37 * factor, h = 23 * factor;
      Pnm want;
      // The trailing ! makes ImageMagick take the size as given and not fit it to the aspect
      // ratio.
      ASSERT_TRUE(convert_to(d + "/in.ppm", "-sample " + std::to_string(w) + "x" + std::to_string(h) + "!",
                             d + "/out.ppm", &want));
      Canvas canvas(w, h);
      ASSERT_EQ(IMG_display_bitmap(handle, canvas.handle(), 0, 0, w, h), 0);
      EXPECT_EQ(first_mismatch(canvas, want), "");
      IMG_delete_bitmap(handle);
    }
  }
}

TEST(Display, AnglesAndCropsTurnThePicture) {
  if (!have_convert()) GTEST_SKIP() << "imagemagick is not installed";
  std::string d = save_fixture::temp_folder("display_angles");
  for (const Depth &depth : kDepths) {
    for (int angle : {90, 180, 270}) {
      SCOPED_TRACE(std::string(depth.name) + " at " + std::to_string(angle));
      int handle = depth_slot(depth, 29, 17);
      // The crop (3, 2, 20, 11) turned.
      ASSERT_EQ(IMG_set_croprect(handle, 3, 2, 20, 11), 0);
      // The file holds the whole slot, since slot_colour pays no heed to the crop; the tool does
      // its own cropping.
      write_ppm(handle, d + "/in.ppm");
      if (depth.runs) IMG_dib_to_runs(handle);
      Pnm want;
      // The tool crops first and turns afterwards, so the crop is in the coordinates of the
      // unturned image. +repage drops the offset that cropping leaves behind. ImageMagick turns
      // clockwise, which fixes the direction of the display angles.
      ASSERT_TRUE(convert_to(d + "/in.ppm", "-crop 20x11+3+2 +repage -rotate " + std::to_string(angle),
                             d + "/out.ppm", &want));
      ASSERT_EQ(IMG_set_display_angle(handle, angle), 0);
      // A quarter turn swaps the sides: the 20 x 11 crop fills 11 x 20 device pixels, still one to
      // one.
      const bool side = angle != 180;
      Canvas canvas(side ? 11 : 20, side ? 20 : 11);
      ASSERT_EQ(IMG_display_bitmap(handle, canvas.handle(), 0, 0, side ? 11 : 20, side ? 20 : 11), 0);
      EXPECT_EQ(first_mismatch(canvas, want), "");
      IMG_delete_bitmap(handle);
    }
  }
  int handle = make_slot(10, 10, 8);
  // Angles other than quarter turns are refused with an error and not rounded to the nearest one.
  EXPECT_EQ(IMG_set_display_angle(handle, 45), IMG_ERR_UNKNOWN);
  IMG_delete_bitmap(handle);
}

TEST(Display, NegativeSizeMirrorsForOnePainting) {
  int handle = make_slot(20, 10, 24);
  const Rgb left = slot_colour(handle, 0, 0), right = slot_colour(handle, 19, 0);
  Canvas canvas(20, 10);
  // The negative width does not move the rectangle to the left of its origin: columns 0 to 19 are
  // still covered, and device column x shows image column 19 - x.
  ASSERT_EQ(IMG_display_bitmap(handle, canvas.handle(), 0, 0, -20, 10), 0);
  EXPECT_TRUE(canvas.at(0, 0) == right);
  EXPECT_TRUE(canvas.at(19, 0) == left);
  EXPECT_TRUE(slot_colour(handle, 0, 0) == left);  // the slot is as it was
  IMG_delete_bitmap(handle);
}

// Rectangles that reach far past the device: only what lands on the surface
// is painted, with the pixels the whole rectangle shows there, at every angle
// (at a small zoom and at one where a pixel covers thousands of device
// pixels), and the work follows the surface, not the rectangle.
TEST(Display, RectanglesPastTheSurfaceAreCutToIt) {
  struct Case {
    int scale, left, top;  // device pixels a crop pixel; where the rectangle starts
  };
  // Both cases start inside a picture pixel. At scale 4, column 0 gives 6 / 4 = 1. At 5000 the
  // left edge is -14992, so column 7 gives 14999 / 5000 = 2 and column 8 gives 15000 / 5000 = 3: a
  // pixel edge falls in the middle of the surface.
  const Case cases[] = {{4, -6, -10}, {5000, -3 * 5000 + 8, -2 * 5000 + 5}};
  int handle = make_slot(8, 6, 24);
  for (int angle : {0, 90, 180, 270}) {
    const bool side = angle == 90 || angle == 270;
    const int iw = side ? 6 : 8, ih = side ? 8 : 6;  // the picture as shown
    ASSERT_EQ(IMG_set_display_angle(handle, angle), 0);
    Canvas picture(iw, ih);  // one device pixel a crop pixel
    // The one to one painting at the same angle is the reference, so this test judges the cutting
    // and leaves the turning to the test of angles.
    ASSERT_EQ(IMG_display_bitmap(handle, picture.handle(), 0, 0, iw, ih), 0);
    for (const Case &c : cases) {
      SCOPED_TRACE("angle " + std::to_string(angle) + " x" + std::to_string(c.scale));
      Canvas canvas(16, 16);
      const auto started = std::chrono::steady_clock::now();
      ASSERT_EQ(IMG_display_bitmap(handle, canvas.handle(), c.left, c.top, iw * c.scale, ih * c.scale), 0);
      // At scale 5000 the rectangle is 40000 x 30000, or 1.2 billion device pixels, while 256 of
      // them lie on the surface. Work that followed the rectangle would be expected to overrun
      // this limit.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          // The origins are negative, so both differences are positive and the integer division
          // rounds down to the pixel that covers the point.
          const int px = (x - c.left) / c.scale, py = (y - c.top) / c.scale;
          // Points past the rectangle's far edge have nothing to be compared with: at scale 4 and
          // angle 0, row 15 gives 25 / 4 = 6, beyond the picture's rows 0 to 5.
          if (px >= iw || py >= ih) continue;
          ASSERT_TRUE(canvas.at(x, y) == picture.at(px, py)) << x << "," << y;
        }
    }
  }
  IMG_delete_bitmap(handle);
}

// Rectangles at the ends of the int range paint nothing and return (the
// sums and differences of their corners stay in range; the sanitizer build
// reports any that do not).
TEST(Display, RectanglesAtTheEndsOfTheRangeStayInRange) {
  int handle = make_slot(8, 6, 24);
  Canvas canvas(16, 16);
  const Rgb blank = canvas.at(0, 0);
  // The far corner, INT32_MAX - 5 + 100, does not fit an int, so it cannot be formed as a plain
  // int sum. The call still has to report success.
  EXPECT_EQ(IMG_display_bitmap(handle, canvas.handle(), INT32_MAX - 5, INT32_MAX - 5, 100, 100), 0);
  // Going up from -6 by INT32_MAX ends below the smallest int. The size stops at -INT32_MAX
  // because that can still be negated, which INT32_MIN cannot.
  EXPECT_EQ(IMG_print_bitmap_fast(handle, canvas.handle(), -6, -6, 100, -INT32_MAX), 0);
  EXPECT_EQ(IMG_print_bitmap_fast(handle, canvas.handle(), INT32_MAX - 5, 0, 3331, 10), 0);
  // The clip of a far negative origin moves a cropped source by as much.
  IMG_set_croprect(handle, 5, 0, 3, 6);
  EXPECT_EQ(IMG_print_bitmap_fast(handle, canvas.handle(), -INT32_MAX + 40, 0, INT32_MAX, 10), 0);
  // The fits centre the picture, the zoom to a rectangle measures it.
  PlatWindow window(16, 16);
  const intptr_t win = reinterpret_cast<intptr_t>(&window);
  EXPECT_GE(IMG_display_fit_to_height(handle, canvas.handle(), win, INT32_MAX, 0, INT32_MAX, 10), 0);
  EXPECT_GE(IMG_display_fit_to_width(handle, canvas.handle(), win, 0, INT32_MAX, 10, INT32_MAX), 0);
  EXPECT_GE(IMG_display_bitmap_aspect(handle, canvas.handle(), win, INT32_MAX, INT32_MAX, INT32_MAX, 10, 0), 0);
  // The width of this rectangle is INT32_MAX - 1 + INT32_MAX = 4294967293, about twice what a
  // signed 32-bit difference holds.
  const int32_t rect[4] = {-INT32_MAX, -INT32_MAX, INT32_MAX - 1, INT32_MAX - 1};
  EXPECT_EQ(IMG_zoom_bitmap_rect(handle, win, rect, nullptr, 0), 0);
  IMG_set_croprect(handle, 0, 0, 8, 6);
  // One scan after the last call is enough for all of them, since a pixel painted by any earlier
  // call would still be there.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_TRUE(canvas.at(x, y) == blank) << x << "," << y;
  IMG_delete_bitmap(handle);
}

TEST(Display, ShrinkingModes) {
  // This setting belongs to no slot and outlives the test, which is why the end of the test sets
  // it to 2.
  IMGLOW_set_alias(0);
  // Mode 2: the box area of 4 maps counts to 255, 192, 128 and 0.
  int page = make_slot(8, 2, 1);
  ImageSlot *s = slot_get(page);
  std::memset(dib_pixels(s->dib), 0xFF, size_t(s->bytes_per_line) * 2);  // white
  dib_pixels(s->dib)[s->bytes_per_line] = 0x7F;  // top row, column 0 black
  Canvas grey(4, 1);
  // display_render takes the mode as an argument, so each block below names the mode it checks and
  // does not depend on how a global setting selects one.
  ASSERT_EQ(display_render(grey.dc, page, 0, 0, 4, 1, DISPLAY_SCALE_TO_GREY, 0), 0);
  EXPECT_EQ(grey.at(0, 0).r, 128);  // the row counted twice: a count of 2
  EXPECT_EQ(grey.at(3, 0).r, 255);
  // Clearing all bits makes the whole page black, so a full box reaches the other end of the
  // scale.
  std::memset(dib_pixels(s->dib), 0x00, size_t(s->bytes_per_line) * 2);
  ASSERT_EQ(display_render(grey.dc, page, 0, 0, 4, 1, DISPLAY_SCALE_TO_GREY, 0), 0);
  EXPECT_EQ(grey.at(2, 0).r, 0);
  IMG_delete_bitmap(page);

  // Mode 3 keeps a one-pixel line at quality 100 and drops it at 0.
  int lines = make_slot(100, 20, 1);
  s = slot_get(lines);
  for (int y = 0; y < 20; ++y) {
    uint8_t *row = dib_pixels(s->dib) + size_t(y) * s->bytes_per_line;
    std::memset(row, 0xFF, size_t(s->bytes_per_line));
    // Draws a black line down column 45: 45 / 8 is byte 5 and 45 % 8 is bit 5 from the left, so
    // the mask is 0x04 and the byte becomes 0xFB.
    row[45 / 8] = uint8_t(~(0x80 >> (45 % 8)));
  }
  // The reduction is checked on a slot held as runs, not on plain rows.
  ASSERT_EQ(IMG_dib_to_runs(lines), 0);
  for (int quality : {100, 0}) {
    IMGLOW_set_alias_quality(quality);
    set_alias_quality(quality);
    // Each pixel here stands for a box of 10 x 10. The line fills 10 of the 100 pixels in the box
    // of columns 40 to 49, so it is the quality that decides whether output column 4 turns black.
    Canvas small(10, 2);
    ASSERT_EQ(display_render(small.dc, lines, 0, 0, 10, 2, DISPLAY_BILEVEL_SCALED, 0), 0);
    int black = 0;
    for (int x = 0; x < 10; ++x) black += small.at(x, 0).r == 0;
    EXPECT_EQ(black, quality == 100 ? 1 : 0) << quality;
  }
  // The loop ends at quality 0, which would otherwise carry over to later paintings.
  set_alias_quality(100);
  IMG_delete_bitmap(lines);

  // Mode 4 averages boxes of at least 2 x 2 pixels.
  int photo = make_slot(8, 4, 24);
  s = slot_get(photo);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t *p = dib_pixels(s->dib) + size_t(y) * s->bytes_per_line + 3 * x;
      // A checkerboard: a 2 x 2 box holds two pixels of 100 and two of 200, so its average is 600
      // / 4 = 150. The pattern is alike from above and below, so the stored row order does not
      // matter.
      p[0] = p[1] = p[2] = uint8_t((x + y) % 2 ? 200 : 100);
    }
  Canvas half(4, 2);
  ASSERT_EQ(display_render(half.dc, photo, 0, 0, 4, 2, DISPLAY_AREA_AVERAGE, 0), 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(half.at(x, 1).r, 150) << x;
  IMG_delete_bitmap(photo);

  // A uniform image keeps its colour up to the edges, whatever the sizes.
  int uniform = make_slot(37, 23, 24);
  s = slot_get(uniform);
  std::memset(dib_pixels(s->dib), 150, size_t(s->bytes_per_line) * 23);
  // The boxes come out at 3.7 columns by about 3.3 rows, so their sizes cannot all be equal.
  // Dividing by the wrong count in a box at an edge would give something other than 150.
  Canvas odd(10, 7);
  ASSERT_EQ(display_render(odd.dc, uniform, 0, 0, 10, 7, DISPLAY_AREA_AVERAGE, 0), 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(odd.at(x, y).g, 150) << x << "," << y;
  IMG_delete_bitmap(uniform);

  // Mode 1 diffuses a mid grey into about half white.
  int flat = make_slot(64, 64, 8, 0, true);
  s = slot_get(flat);
  std::memset(dib_pixels(s->dib), 128, size_t(s->bytes_per_line) * 64);
  Canvas mono(64, 64);
  ASSERT_EQ(display_render(mono.dc, flat, 0, 0, 64, 64, DISPLAY_DIFFUSE_MONO, 0), 0);
  int white = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) white += mono.at(x, y).r == 255;
  // Diffusion fixes the share of white and not the place of each dot, so the count may lie 204
  // either side of 2048.
  EXPECT_NEAR(white, 64 * 64 / 2, 64 * 64 / 20);
  IMG_delete_bitmap(flat);
  IMGLOW_set_alias(2);
}

TEST(Display, TallBilevelDestinationsArePaintedInBands) {
  int handle = make_slot(800, 3000, 1);
  IMG_dib_to_runs(handle);
  int paints = 0;
  // The hook runs for the bands drawn, so its counter shows whether the destination was split.
  IMGLOW_set_dispfunc(count_paints, reinterpret_cast<intptr_t>(&paints));
  Canvas canvas(800, 3000);
  ASSERT_EQ(IMG_display_bitmap(handle, canvas.handle(), 0, 0, 800, 3000), 0);
  IMGLOW_set_dispfunc(nullptr, 0);
  EXPECT_GT(paints, 1);
  // The first, middle and last rows would show a band painted at the wrong height. The comparison
  // has to follow the painting, because slot_colour turns the run slot into a plain DIB.
  for (int y : {0, 1500, 2999})
    for (int x : {0, 17, 799}) EXPECT_TRUE(canvas.at(x, y) == slot_colour(handle, x, y)) << x << "," << y;
  IMG_delete_bitmap(handle);
}

TEST(Display, FitsCropsAndPalettes) {
  int handle = make_slot(1000, 500, 24);
  Canvas canvas(500, 400);
  PlatWindow window(500, 400);
  const intptr_t win = reinterpret_cast<intptr_t>(&window);
  // The width sets the scale: 500 of 1000 columns gives the result 50. The height shrinks with it
  // from 500 to 250, and the picture is centred at (400 - 250) / 2 = 75.
  EXPECT_EQ(IMG_display_fit_to_width(handle, canvas.handle(), win, 0, 0, 500, 400), 50);
  int x, y, w, h;
  IMGLOW_get_display_rect(handle, &x, &y, &w, &h);
  EXPECT_EQ(y, 75);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 250);
  IMG_delete_bitmap(handle);

  handle = make_slot(100, 50, 8);
  // Crops are clamped and not refused: -5 moves to 0, a width of 0 becomes 1, and 99999 rows are
  // cut to the 50 - 10 = 40 that lie below row 10.
  ASSERT_EQ(IMG_set_croprect(handle, -5, 10, 0, 99999), 0);
  IMG_get_croprect(handle, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 40);
  IMG_delete_bitmap(handle);

  // A palette display takes 24-bit images through the dithered 8-bit path.
  PlatDc *screen = plat_dc_create(PLAT_DC_SCREEN, PlatDeviceCaps{64, 32, 8, 1, 96, 96, 256});
  handle = make_slot(64, 32, 24);
  IMGLOW_set_dithermode(1);
  ASSERT_EQ(IMG_bitmap_palette(handle, reinterpret_cast<intptr_t>(screen)), 0);
  ASSERT_GE(IMG_display_bitmap(handle, reinterpret_cast<intptr_t>(screen), 0, 0, 64, 32), 0);
  uint8_t r, g, b;
  int exact = 0;
  for (int yy = 0; yy < 32; ++yy)
    for (int xx = 0; xx < 64; ++xx) {
      PlatRgb c = plat_dc_pixel(screen, xx, yy);
      // Every pixel is a colour of the 3-3-2 cube.
      bool found = false;
      // Any entry of the palette counts as a match, because dithering may give neighbouring pixels
      // of one source colour different entries. The test is that no other colour reaches the
      // device.
      for (int i = 0; i < 256 && !found; ++i) {
        dither_palette_entry(i, &b, &g, &r);
        found = r == c.red && g == c.green && b == c.blue;
      }
      exact += found;
    }
  EXPECT_EQ(exact, 64 * 32);
  IMG_delete_bitmap(handle);
  plat_dc_delete(screen);
}

TEST(Display, FastPrintingAtPrinterResolution) {
  PlatDc *printer = plat_dc_create(PLAT_DC_PRINTER, PlatDeviceCaps{850, 1100, 24, 1, 300, 300, 0});
  int handle = make_slot(85, 110, 24);
  ASSERT_EQ(IMG_print_bitmap_fast(handle, reinterpret_cast<intptr_t>(printer), 0, 0, 850, 1100), 0);
  for (int y : {0, 555, 1099})
    for (int x : {0, 423, 849}) {
      PlatRgb c = plat_dc_pixel(printer, x, y);
      // The slot is enlarged ten times, so device pixel (423, 555) shows slot pixel (42, 55) and
      // the last one, (849, 1099), shows (84, 109).
      Rgb want = slot_colour(handle, x / 10, y / 10);
      EXPECT_TRUE(c.red == want.r && c.green == want.g && c.blue == want.b) << x << "," << y;
    }
  // Band printing gives the same pixels.
  PlatDc *second = plat_dc_create(PLAT_DC_PRINTER, PlatDeviceCaps{850, 1100, 24, 1, 300, 300, 0});
  // A context of its own keeps the pixels of the first printing from passing for those of the
  // second.
  ASSERT_EQ(IMG_print_bitmap(handle, reinterpret_cast<intptr_t>(second), 0, 0, 850, 1100), 0);
  PlatRgb a = plat_dc_pixel(printer, 423, 555), c = plat_dc_pixel(second, 423, 555);
  EXPECT_TRUE(a.red == c.red && a.green == c.green && a.blue == c.blue);
  IMG_delete_bitmap(handle);
  plat_dc_delete(printer);
  plat_dc_delete(second);
}

TEST(Display, DecodingWhilePaintingLeavesThePlainDecode) {
  if (!save_fixture::have_tool("pnmtopng")) GTEST_SKIP() << "netpbm is not installed";
  std::string d = save_fixture::temp_folder("display_decode");
  // The same picture goes into both files. PNG stores its rows from the top, while the usual BMP
  // stores them from the bottom, so the two formats take different paths through painting during
  // the decode.
  int source = make_slot(60, 400, 24);
  write_ppm(source, d + "/tall.ppm");
  IMG_delete_bitmap(source);
  ASSERT_EQ(std::system(("pnmtopng '" + d + "/tall.ppm' > '" + d + "/tall.png' 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("ppmtobmp '" + d + "/tall.ppm' > '" + d + "/tall.bmp' 2>/dev/null").c_str()), 0);
  for (const char *name : {"tall.png", "tall.bmp"}) {
    SCOPED_TRACE(name);
    struct Count {
      static int hook(const BitmapHeaderBlock *, intptr_t user) {
        ++*reinterpret_cast<int *>(user);
        return 1;
      }
    };
    int paints = 0;
    IMGLOW_set_dispfunc(count_paints, reinterpret_cast<intptr_t>(&paints));
    Canvas canvas(60, 400);
    const std::string path = d + "/" + name;
    // A result of 0 or more is the handle of the decoded slot, which the caller has to delete like
    // that of a plain decode.
    int shown = IMG_decompress_bitmap_display(path.c_str(), canvas.handle(), 0, 0, 60, 400, 0);
    IMGLOW_set_dispfunc(nullptr, 0);
    ASSERT_GE(shown, 0);
    // Top-down rows come in about twenty bands, bottom-up rows at the end.
    if (std::string(name) == "tall.png") EXPECT_GE(paints, 19);
    else EXPECT_LE(paints, 2);
    int plain = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(plain, 0);
    // With bands of about 20 rows, steps of 37 land at differing places within them: row 37 is 17
    // rows into its band and row 74 is 14 rows in.
    for (int y = 0; y < 400; y += 37)
      for (int x = 0; x < 60; x += 7) {
        // Two results are held against the plain decode: the slot that is left behind here, and
        // what was painted on the way below.
        ASSERT_TRUE(slot_colour(shown, x, y) == slot_colour(plain, x, y));
        ASSERT_TRUE(canvas.at(x, y) == slot_colour(plain, x, y)) << x << "," << y;
      }
    IMG_delete_bitmap(shown);
    IMG_delete_bitmap(plain);
  }
}

TEST(Display, FreeingTheSlotFromItsOwnPaintingDoesNotHang) {
  int handle = make_slot(300, 300, 24);
  struct Hook {
    static int callback(intptr_t user, int) {
      int *state = reinterpret_cast<int *>(user);
      // state[0] is the handle and state[1] the outcome: 0 not tried yet, 1 refused, 2 deleted.
      // The deletion is tried on the first call only. If the callback never ran, the 0 would fail
      // the check for 1 below.
      if (state[1] == 0) state[1] = IMG_delete_bitmap(state[0]) < 0 ? 1 : 2;
      return 0;
    }
  };
  int state[2] = {handle, 0};
  IMG_set_statusbar(reinterpret_cast<intptr_t>(state), Hook::callback, 1);
  PlatDc *printer = plat_dc_create(PLAT_DC_PRINTER, PlatDeviceCaps{300, 300, 24, 1, 300, 300, 0});
  IMG_print_bitmap(handle, reinterpret_cast<intptr_t>(printer), 0, 0, 300, 300);
  // The callback is taken out before the deletion below, and before state goes out of scope.
  IMG_set_statusbar(0, nullptr, 0);
  EXPECT_EQ(state[1], 1);  // refused while it paints
  // The refusal holds only while the slot is in use: the same call succeeds once printing has
  // returned.
  EXPECT_EQ(IMG_delete_bitmap(handle), 0);
  plat_dc_delete(printer);
}

TEST(Display, PlanesAndMerges) {
  int rgb = make_slot(9, 5, 24);
  // An RGB slot has planes 0 to 2, so asking for a fourth is an error and yields no slot.
  EXPECT_EQ(IMG_color_separate(rgb, 3), IMG_ERR_DEPTH);
  int planes[3];
  for (int p = 0; p < 3; ++p) planes[p] = IMG_color_separate(rgb, p);
  for (int p : planes) ASSERT_GE(p, 0);
  int back = IMG_color_combine(planes[0], planes[1], planes[2], 0, 0);
  ASSERT_GE(back, 0);
  // Separating and combining must lose nothing, so the round trip is compared exactly.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_TRUE(slot_colour(back, x, y) == slot_colour(rgb, x, y));
  int bilevel = make_slot(9, 5, 1);
  EXPECT_EQ(IMG_merge_bitmap_handle(bilevel, planes[0], 0, 0, 0), IMG_ERR_DEPTH);
  // OR of a plane into itself shifted: clipped at the edges, no fault.
  EXPECT_EQ(IMG_merge_bitmap_handle(planes[1], planes[2], 1, 5, -2), 0);
  for (int h : {rgb, back, bilevel, planes[0], planes[1], planes[2]}) IMG_delete_bitmap(h);
}

TEST(Display, DeferredProfilesColourTheBands) {
  const std::string profile = save_fixture::read_file(std::string(KORV_TEST_DATA) + "/icc/matrix_gamma_v2.icc");
  // Stops here if the profile could not be read, since everything below depends on its data.
  ASSERT_FALSE(profile.empty());
  // Both slots are made with the same arguments, since the comparison means something only if they
  // start from equal pixels.
  int deferred = make_slot(31, 17, 24), now = make_slot(31, 17, 24);
  // The last argument decides when the conversion happens: 1 leaves the stored pixels alone and
  // converts while painting, 0 converts the slot at once.
  ASSERT_EQ(IMG_apply_profile(deferred, nullptr, profile.data(), 1), 0);
  ASSERT_GE(IMG_apply_profile(now, nullptr, profile.data(), 0), 0);
  Canvas shown(31, 17), converted(31, 17);
  ASSERT_EQ(IMG_display_bitmap(deferred, shown.handle(), 0, 0, 31, 17), 0);
  ASSERT_EQ(IMG_display_bitmap(now, converted.handle(), 0, 0, 31, 17), 0);
  int differ = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 31; ++x) differ += !(shown.at(x, y) == converted.at(x, y));
  EXPECT_EQ(differ, 0);
  // Equal canvases alone would also result if neither path applied the profile. Comparing with the
  // unconverted pixels of the deferred slot rules that out.
  int changed = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 31; ++x) changed += !(shown.at(x, y) == slot_colour(deferred, x, y));
  EXPECT_GT(changed, 0);  // the profile did change colours
  // Profiles for display only stay out of printing.
  PlatDc *printer = plat_dc_create(PLAT_DC_PRINTER, PlatDeviceCaps{31, 17, 24, 1, 300, 300, 0});
  ASSERT_EQ(IMG_print_bitmap(deferred, reinterpret_cast<intptr_t>(printer), 0, 0, 31, 17), 0);
  PlatRgb c = plat_dc_pixel(printer, 5, 5);
  Rgb raw = slot_colour(deferred, 5, 5);
  EXPECT_TRUE(c.red == raw.r && c.green == raw.g && c.blue == raw.b);
  plat_dc_delete(printer);
  IMG_delete_bitmap(deferred);
  IMG_delete_bitmap(now);
}

TEST(ZoomScroll, ZoomsSetTheCropAndTheBars) {
  int handle = make_slot(400, 300, 8);
  PlatWindow window(200, 150, 16);
  const intptr_t win = reinterpret_cast<intptr_t>(&window);
  // At 100 the crop is the whole 400 x 300 image, so there is nothing to scroll and both bars are
  // hidden.
  ASSERT_EQ(IMG_zoom_bitmap(handle, win, 100), 0);
  int x, y, w, h;
  IMG_get_croprect(handle, &x, &y, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_FALSE(window.horizontal.visible);
  EXPECT_FALSE(window.vertical.visible);

  // At 400 a quarter of the width is shown: 400 / 4 = 100 columns, centred at (400 - 100) / 2 =
  // 150. The bar then has 400 - 100 = 300 positions beyond the first.
  ASSERT_EQ(IMG_zoom_bitmap(handle, win, 400), 0);
  IMG_get_croprect(handle, &x, &y, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(x, 150);  // centred on the old crop
  EXPECT_TRUE(window.horizontal.visible);
  EXPECT_EQ(window.horizontal.maximum, 300);

  // At 180 degrees both thumbs start at the far end: the crop's origin x
  // stands for position range - x.
  ASSERT_EQ(IMG_zoom_bitmap(handle, win, 100), 0);
  ASSERT_EQ(IMG_set_display_angle(handle, 180), 0);
  ASSERT_EQ(IMG_zoom_bitmap(handle, win, 400), 0);
  EXPECT_EQ(plat_get_scroll_pos(&window, PLAT_SB_HORZ), 300 - 150);
  ASSERT_EQ(IMG_zoom_bitmap(handle, win, 100), 0);
  ASSERT_EQ(IMG_set_croprect(handle, 0, 0, 100, 75), 0);
  // The result packs the window's 200 x 150 pixels into one number, with the height in the upper
  // 16 bits.
  ASSERT_EQ(IMG_zoom_bitmap_1_to_1(handle, win, 100, 0), (150 << 16) | 200);
  // The crop begins at 0, 0, and at 180 degrees the position is range - origin, so both thumbs
  // stand at their maximum.
  EXPECT_EQ(plat_get_scroll_pos(&window, PLAT_SB_HORZ), window.horizontal.maximum);
  EXPECT_EQ(plat_get_scroll_pos(&window, PLAT_SB_VERT), window.vertical.maximum);
  ASSERT_EQ(IMG_set_display_angle(handle, 0), 0);

  // A zoom rectangle at the window's top-left corner reaches the first row
  // and column.
  ASSERT_EQ(IMG_zoom_bitmap(handle, win, 100), 0);
  const int32_t rect[4] = {0, 0, 50, 40};
  ASSERT_EQ(IMG_zoom_bitmap_rect(handle, win, rect, nullptr, 1), 0);
  IMG_get_croprect(handle, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  IMG_delete_bitmap(handle);
}

TEST(ZoomScroll, ScrollStepsFractionsAndLargeImages) {
  // line is the number of columns that one line step must move: 2 for a range of 110 - 100 = 10
  // and 4 for a range of 164 - 100 = 64.
  struct Case {
    int width, line;
  } cases[] = {{110, 2}, {164, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    int handle = make_slot(c.width, 50, 8);
    PlatWindow window(100, 50);
    const intptr_t win = reinterpret_cast<intptr_t>(&window);
    ASSERT_EQ(IMG_set_croprect(handle, 0, 0, 100, 50), 0);
    plat_set_scroll_range(&window, PLAT_SB_HORZ, 0, c.width - 100);
    EXPECT_GT(IMG_scroll_bitmap(handle, win, 1 /* line down */, 0, 276), 0);
    int x, y, w, h;
    IMG_get_croprect(handle, &x, &y, &w, &h);
    EXPECT_EQ(x, c.line);
    IMG_delete_bitmap(handle);
  }

  // A window four times narrower than the crop: one image pixel is a
  // quarter window pixel, carried until whole pixels add up.
  int handle = make_slot(1000, 40, 8);
  PlatWindow narrow(100, 40);
  const intptr_t win = reinterpret_cast<intptr_t>(&narrow);
  ASSERT_EQ(IMG_set_croprect(handle, 0, 0, 400, 40), 0);
  plat_set_scroll_range(&narrow, PLAT_SB_HORZ, 0, 600);
  EXPECT_EQ(IMG_scroll_bitmap(handle, win, 5 | (1 << 16), 0, 276), 0);  // thumb to 1
  int x, y, w, h;
  IMG_get_croprect(handle, &x, &y, &w, &h);
  EXPECT_EQ(x, 1);  // the crop moved, the window did not
  // The crop moves three more pixels, or 3/4 of a window pixel. With the 1/4 carried over from the
  // first scroll that makes one whole pixel, so the window moves. Without the carry, 3/4 would be
  // cut to 0.
  EXPECT_GT(IMG_scroll_bitmap(handle, win, 5 | (4 << 16), 0, 276), 0);
  IMG_delete_bitmap(handle);

  // Images over 65535 pixels scroll in units of 4; the bar's end still
  // shows the last columns.
  handle = make_slot(70003, 4, 1);
  PlatWindow wide(1000, 4);
  ASSERT_EQ(IMG_zoom_bitmap(handle, reinterpret_cast<intptr_t>(&wide), 700), 0);
  // The thumb position is passed in the upper 16 bits of the scroll argument, so a larger maximum
  // could not be expressed there.
  EXPECT_LE(wide.horizontal.maximum, 65535);
  IMG_get_croprect(handle, &x, &y, &w, &h);
  EXPECT_EQ(wide.horizontal.maximum, (70003 - w) / 4);
  EXPECT_GT(IMG_scroll_bitmap(handle, reinterpret_cast<intptr_t>(&wide), 5 | (wide.horizontal.maximum << 16), 0, 276), 0);
  IMG_get_croprect(handle, &x, &y, &w, &h);
  // The unit of 4 does not reach the end by itself. With a crop of 10000 columns the maximum is
  // 60003 / 4 = 15000, which stands for column 60000 and would end at 70000. The last position
  // therefore has to be moved on to the image's end.
  EXPECT_EQ(x + w, 70003);
  IMG_delete_bitmap(handle);
}

TEST(ZoomScroll, BarEndsShowTheFirstAndLastColumnsAtEveryAngle) {
  // A range of 10: page and line steps of 2; the far end is position 10.
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    // At a quarter turn the image's rows run across the window, so the long side of 110 goes into
    // the height for the horizontal bar to have something to scroll.
    const bool turned = angle == 90 || angle == 270;
    int handle = make_slot(turned ? 50 : 110, turned ? 110 : 50, 8);
    PlatWindow window(100, 50);
    const intptr_t win = reinterpret_cast<intptr_t>(&window);
    ASSERT_EQ(IMG_set_display_angle(handle, angle), 0);
    ASSERT_EQ(IMG_set_croprect(handle, 0, 0, turned ? 50 : 100, turned ? 100 : 50), 0);
    // The bars are brought up to date by hand, after both the angle and the crop are set, since
    // the thumb's place depends on both.
    display_update_scrollbars(slot_get(handle), &window);
    ASSERT_EQ(window.horizontal.maximum, 10);
    // Turning clockwise by 90 degrees puts the image's top row at the right of the window, and 180
    // puts column 0 there. In both cases origin 0 belongs to the far end of the bar.
    const bool reversed = angle == 180 || angle == 90;
    EXPECT_EQ(plat_get_scroll_pos(&window, PLAT_SB_HORZ), reversed ? 10 : 0);
    // Gives the crop coordinate that the horizontal bar controls: y at a quarter turn, x
    // otherwise.
    auto origin = [&] {
      int x, y, w, h;
      IMG_get_croprect(handle, &x, &y, &w, &h);
      return turned ? y : x;
    };
    // Eight steps of 2 add up to 16, more than the range of 10, so this also checks that scrolling
    // stops at the end.
    for (int i = 0; i < 8; ++i) IMG_scroll_bitmap(handle, win, reversed ? 0 : 1, 0, 276);
    EXPECT_EQ(origin(), 10);  // the last columns
    EXPECT_EQ(plat_get_scroll_pos(&window, PLAT_SB_HORZ), reversed ? 0 : 10);
    EXPECT_NE(IMG_scroll_bitmap(handle, win, 5 | ((reversed ? 10 : 0) << 16), 0, 276), 0);
    EXPECT_EQ(origin(), 0);  // the first columns
    IMG_delete_bitmap(handle);
  }
}

TEST(ZoomScroll, RepaintedStripsMatchAFullPainting) {
  // A strip at the window's left edge at 180 degrees shows the crop's last
  // column, as the whole painting does.
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    int handle = make_slot(24, 24, 24);
    ASSERT_EQ(IMG_set_display_angle(handle, angle), 0);
    ASSERT_EQ(IMG_set_croprect(handle, 2, 3, 20, 20), 0);
    PlatWindow window(20, 20);
    Canvas whole(20, 20), strip(20, 20);
    ASSERT_EQ(IMG_display_bitmap(handle, whole.handle(), 0, 0, 20, 20), 0);
    // Update rectangles are given as left, top, right, bottom: a strip 4 columns wide and one 4
    // rows high.
    const int32_t left[4] = {0, 0, 4, 20}, top[4] = {0, 0, 20, 4};
    for (const int32_t *update : {left, top}) {
      // The strip has to be mapped back through the angle: at 180 degrees device column 0 shows
      // image column 2 + 20 - 1 = 21, not column 2.
      ASSERT_EQ(IMG_repaint_scroll(handle, strip.handle(), reinterpret_cast<intptr_t>(&window), 0, update), 0);
      int differ = 0;
      for (int y = update[1]; y < update[3]; ++y)
        for (int x = update[0]; x < update[2]; ++x) differ += !(whole.at(x, y) == strip.at(x, y));
      EXPECT_EQ(differ, 0);
    }
    int x, y, w, h;
    IMG_get_croprect(handle, &x, &y, &w, &h);
    // Painting a part must leave the slot's own crop as it was and not reduced to the strip.
    EXPECT_EQ(x, 2);
    EXPECT_EQ(w, 20);
    IMG_delete_bitmap(handle);
  }
}

TEST(ZoomScroll, WindowsWithoutClientArea) {
  // Any scale worked out against a side of 0 would divide by zero or come out as 0, so each side
  // is tried alone and both together.
  const int sizes[][2] = {{0, 0}, {0, 50}, {50, 0}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
    int handle = make_slot(300, 200, 8);
    PlatWindow window(size[0], size[1]);
    const intptr_t win = reinterpret_cast<intptr_t>(&window);
    EXPECT_EQ(IMG_zoom_bitmap(handle, win, 300), 0);
    EXPECT_GE(IMG_zoom_bitmap_1_to_1(handle, win, 200, 1), 0);
    const int32_t rect[4] = {1, 1, 10, 10};
    EXPECT_EQ(IMG_zoom_bitmap_rect(handle, win, rect, nullptr, 1), 0);
    // The same rectangle is passed through the other parameter, with the first one null.
    EXPECT_EQ(IMG_zoom_bitmap_rect(handle, win, nullptr, rect, 1), 0);
    ASSERT_EQ(IMG_set_croprect(handle, 0, 0, 100, 100), 0);
    EXPECT_EQ(display_update_scrollbars(slot_get(handle), &window) >= 0, true);
    // The crop follows the bar even where nothing can be scrolled.
    const int moved = IMG_scroll_bitmap(handle, win, 5 | (7 << 16), 0, 276);
    // With no width there are no window pixels to shift, so the result is 0, although the crop
    // still moves to column 7.
    if (size[0] == 0) EXPECT_EQ(moved, 0);
    int x, y, w, h;
    IMG_get_croprect(handle, &x, &y, &w, &h);
    EXPECT_EQ(x, 7);
    Canvas canvas(4, 4);
    const int32_t update[4] = {0, 0, 4, 4};
    EXPECT_EQ(IMG_repaint_scroll(handle, canvas.handle(), win, 1, update), 0);
    IMG_delete_bitmap(handle);
  }
}
