// Text on the software device contexts: face mapping, metrics against the
// face files' own tables, extents, and where TextOut, ExtTextOut and
// DrawText put their ink.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/gdi_text.h"

namespace {

const char kFonts[] = "/usr/share/fonts/truetype/liberation2/";

std::string mapped(const char *face, int weight, bool italic) {
  char path[512];
  return plat_font_map_file(face, weight, italic, path, sizeof path) ? path : "";
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string run(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A face file's tables as fontTools reads them: name -> value, and the
// design advances of the printable ASCII characters.
struct Tables {
  std::map<std::string, double> v;
  std::map<int, int> advance;
  bool ok() const { return v.count("upem") != 0; }
};

Tables font_tables(const std::string &file) {
  const std::string script =
      "from fontTools.ttLib import TTFont\n"
      "t = TTFont('" + file + "')\n"
      "o, h, c = t['OS/2'], t['hhea'], t.getBestCmap()\n"
      "print('upem', t['head'].unitsPerEm)\n"
      "print('win_ascent', o.usWinAscent)\nprint('win_descent', o.usWinDescent)\n"
      "print('hhea_ascent', h.ascent)\nprint('hhea_descent', h.descent)\nprint('line_gap', h.lineGap)\n"
      "print('avg', o.xAvgCharWidth)\nprint('max_advance', h.advanceWidthMax)\n"
      "print('cap_height', o.sCapHeight)\nprint('H_xmin', t['glyf'][c[72]].xMin)\n"
      "for ch in range(32, 127):\n  print('adv', ch, t['hmtx'][c[ch]][0])\n";
  Tables t;
  std::istringstream in(run("/usr/bin/python3 -c \"" + script + "\" 2>/dev/null"));
  std::string key;
  while (in >> key) {
    if (key == "adv") {
      int ch, a;
      in >> ch >> a;
      t.advance[ch] = a;
    } else {
      in >> t.v[key];
    }
  }
  return t;
}

int round_half_up(double v) { return int(std::floor(v + 0.5)); }

struct Surface {
  PlatDc *dc;
  PlatBitmap *bitmap;
  int width, height;
  Surface(int w, int h, int bits) : width(w), height(h) {
    static const PlatRgb kMono[2] = {{0, 0, 0}, {255, 255, 255}};
    dc = plat_dc_create_compatible(nullptr);
    bitmap = plat_bitmap_create(w, h, bits, bits == 1 ? kMono : nullptr, bits == 1 ? 2 : 0);
    // Paper white.
    uint8_t *row;
    for (int y = 0; (row = plat_bitmap_row(bitmap, y)) != nullptr; ++y) {
      PlatBitmapInfo info;
      plat_bitmap_info(bitmap, &info);
      std::memset(row, 0xFF, size_t(info.bytes_per_line));
    }
    plat_select_bitmap(dc, bitmap);
  }
  ~Surface() {
    plat_select_font(dc, nullptr);
    plat_dc_delete(dc);
    plat_bitmap_delete(bitmap);
  }
  bool ink(int x, int y) const {
    const PlatRgb c = plat_dc_pixel(dc, x, y);
    return c.red != 255 || c.green != 255 || c.blue != 255;
  }
  // Bounding box of the pixels that are not white; right and bottom
  // exclusive; left > right when there is none.
  PlatRect ink_box(const PlatRect *within = nullptr) const {
    PlatRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    const PlatRect all{0, 0, width, height};
    const PlatRect &w = within ? *within : all;
    for (int y = w.top; y < w.bottom; ++y)
      for (int x = w.left; x < w.right; ++x)
        if (ink(x, y)) r.left = std::min(r.left, x), r.top = std::min(r.top, y), r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
    return r;
  }
  int ink_count() const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += ink(x, y);
    return n;
  }
};

// The text colour, background colour and mode of a context.
void colours(PlatDc *dc, PlatColorRef text, PlatColorRef back, int mode) {
  dc->state.text_colour = text;
  dc->state.bk_colour = back;
  dc->state.bk_mode = mode;
}

struct Font {
  PlatFont *font;
  Font(const char *face, int height, int weight = 400, int quality = 0) {
    PlatLogFont lf;
    lf.height = height;
    lf.weight = weight;
    lf.quality = uint8_t(quality);
    std::snprintf(lf.face_name, sizeof lf.face_name, "%s", face);
    font = plat_font_create(&lf);
  }
  explicit Font(const PlatLogFont &lf) : font(plat_font_create(&lf)) {}
  ~Font() { plat_font_delete(font); }
};

}  // namespace

TEST(PlatText, FaceNamesMapToMetricCompatibleFiles) {
  const struct {
    const char *face;
    int weight;
    bool italic;
    const char *file;
  } cases[] = {
      {"Arial", 400, false, "LiberationSans-Regular.ttf"},
      {"arial", 700, false, "LiberationSans-Bold.ttf"},
      {"Helvetica", 0, true, "LiberationSans-Italic.ttf"},
      {"Times New Roman", 400, false, "LiberationSerif-Regular.ttf"},
      {"  times  new   roman ", 800, true, "LiberationSerif-BoldItalic.ttf"},
      {"Times", 400, false, "LiberationSerif-Regular.ttf"},
      {"Courier New", 400, false, "LiberationMono-Regular.ttf"},
      {"Courier", 600, false, "LiberationMono-Bold.ttf"},
      {"COURIER NEW", 599, false, "LiberationMono-Regular.ttf"},
      {"Wingdings", 400, false, "DejaVuSans.ttf"},
      {"", 400, false, "DejaVuSans.ttf"},
      {"Arial Black", 900, true, "DejaVuSans-BoldOblique.ttf"},
      {"../../etc/passwd", 400, false, "DejaVuSans.ttf"},
      {nullptr, 400, true, "DejaVuSans-Oblique.ttf"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.face ? c.face : "(null)");
    const std::string path = mapped(c.face, c.weight, c.italic);
    EXPECT_EQ(base_name(path), c.file);
    EXPECT_EQ(path.rfind("/usr/share/fonts/", 0), 0u) << path;
  }
  char small[8];
  EXPECT_EQ(plat_font_map_file("Arial", 400, false, small, sizeof small), 0u);
}

TEST(PlatText, FontsKeepTheirDescription) {
  PlatLogFont lf;
  lf.height = -31;
  lf.weight = 700;
  std::memset(lf.face_name, 'x', sizeof lf.face_name);  // not terminated
  PlatFont *font = plat_font_create(&lf);
  ASSERT_NE(font, nullptr);
  PlatLogFont back;
  ASSERT_TRUE(plat_font_logfont(font, &back));
  EXPECT_EQ(back.height, -31);
  EXPECT_EQ(back.weight, 700);
  EXPECT_EQ(std::strlen(back.face_name), size_t(PLAT_LF_FACESIZE - 1));
  plat_font_delete(font);
  EXPECT_EQ(plat_font_create(nullptr), nullptr);
  plat_font_delete(nullptr);
}

// Cell heights (positive) and em heights (negative) against the heights
// computed from the OS/2 and hhea tables as fontTools reads them.
TEST(PlatText, MetricsFollowTheFaceTables) {
  const struct {
    const char *face, *file;
    int height;
  } cases[] = {
      {"Courier New", "LiberationMono-Regular.ttf", -31}, {"Courier New", "LiberationMono-Regular.ttf", 31},
      {"Arial", "LiberationSans-Regular.ttf", -16},      {"Arial", "LiberationSans-Regular.ttf", 100},
      {"Times New Roman", "LiberationSerif-Regular.ttf", -13},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
    const Tables t = font_tables(std::string(kFonts) + c.file);
    if (!t.ok()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
    const double upem = t.v.at("upem"), wa = t.v.at("win_ascent"), wd = t.v.at("win_descent");
    int em, ascent, descent, height;
    if (c.height < 0) {
      em = -c.height;
      ascent = round_half_up(wa * em / upem), descent = round_half_up(wd * em / upem);
      height = ascent + descent;
    } else {
      em = round_half_up(c.height * upem / (wa + wd));
      height = c.height;
      ascent = round_half_up(c.height * wa / (wa + wd)), descent = height - ascent;
    }
    const double gap = std::max(0.0, t.v.at("line_gap") - ((wa + wd) - (t.v.at("hhea_ascent") - t.v.at("hhea_descent"))));

    Surface s(8, 8, 24);
    Font f(c.face, c.height);
    ASSERT_NE(f.font, nullptr);
    plat_select_font(s.dc, f.font);
    PlatTextMetrics tm;
    ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
    EXPECT_EQ(tm.height, height);
    EXPECT_EQ(tm.ascent, ascent);
    EXPECT_EQ(tm.descent, descent);
    EXPECT_EQ(tm.internal_leading, height - em);
    EXPECT_EQ(tm.external_leading, round_half_up(gap * em / upem));
    EXPECT_EQ(tm.ave_char_width, round_half_up(t.v.at("avg") * em / upem));
    EXPECT_EQ(tm.max_char_width, round_half_up(t.v.at("max_advance") * em / upem));
    EXPECT_EQ(tm.weight, 400);
    EXPECT_EQ(tm.break_char, ' ');
    const bool mono = std::strcmp(c.face, "Courier New") == 0;
    EXPECT_EQ((tm.pitch_and_family & PLAT_TMPF_FIXED_PITCH) != 0, !mono);
    EXPECT_NE(tm.pitch_and_family & PLAT_TMPF_TRUETYPE, 0);

    // Extents are the sum of the integer advances, and each character's
    // width is its design advance rounded at the em size.
    const char text[] = "Hamburgefonstiv, 0123456789!";
    int sum = 0;
    for (const char *p = text; *p; ++p) sum += round_half_up(t.advance.at(*p) * em / upem);
    PlatSize size;
    ASSERT_TRUE(plat_get_text_extent(s.dc, text, int(std::strlen(text)), &size));
    EXPECT_EQ(size.cx, sum);
    EXPECT_EQ(size.cy, height);
    int widths[95];
    ASSERT_TRUE(plat_get_char_width(s.dc, 32, 126, widths));
    for (int ch = 32; ch < 127; ++ch) EXPECT_EQ(widths[ch - 32], round_half_up(t.advance.at(ch) * em / upem)) << ch;
    PlatAbc abc[95];
    ASSERT_TRUE(plat_get_char_abc_widths(s.dc, 32, 126, abc));
    for (int ch = 33; ch < 127; ++ch) EXPECT_EQ(abc[ch - 32].a + int(abc[ch - 32].b) + abc[ch - 32].c, widths[ch - 32]) << ch;
  }
}

// The ink of a capital H sits between the cap height and the baseline, and
// the alignment flags move the reference point to the cell's top, the
// baseline or the bottom, and to the text's left, centre or right.
TEST(PlatText, TextOutPutsInkWhereTheMetricsSay) {
  const Tables t = font_tables(std::string(kFonts) + "LiberationSans-Regular.ttf");
  if (!t.ok()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  const int em = 40;
  const double scale = em / t.v.at("upem");
  Font f("Arial", -em);
  ASSERT_NE(f.font, nullptr);
  PlatTextMetrics tm;
  PlatSize size;
  PlatRect first{};
  const struct {
    uint32_t align;
    int dx, dy;  // where the ink moves to, from TA_TOP | TA_LEFT
  } cases[] = {
      {PLAT_TA_TOP | PLAT_TA_LEFT, 0, 0},     {PLAT_TA_BASELINE | PLAT_TA_LEFT, 0, -1},
      {PLAT_TA_BOTTOM | PLAT_TA_LEFT, 0, -2}, {PLAT_TA_TOP | PLAT_TA_RIGHT, -3, 0},
      {PLAT_TA_TOP | PLAT_TA_CENTER, -4, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.align);
    Surface s(300, 120, 1);
    plat_select_font(s.dc, f.font);
    ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
    ASSERT_TRUE(plat_get_text_extent(s.dc, "HH", 2, &size));
    plat_set_text_align(s.dc, c.align);
    s.dc->state.text_align = c.align;
    ASSERT_TRUE(plat_text_out(s.dc, 120, 40, "HH", 2));
    const PlatRect box = s.ink_box();
    if (c.align == 0) {
      first = box;
      // Baseline at 40 + ascent: the H ends on the row above it.
      EXPECT_EQ(box.bottom, 40 + tm.ascent);
      EXPECT_NEAR(box.top, 40 + tm.ascent - t.v.at("cap_height") * scale, 1.0);
      EXPECT_NEAR(box.left, 120 + t.v.at("H_xmin") * scale, 1.0);
      // Ink is pixel value 0 exactly: the surface is 1-bit, black on white.
      const uint8_t *row = plat_bitmap_row(s.bitmap, box.top + 2);
      int zero_bits = 0;
      for (int x = 0; x < 300; ++x) zero_bits += !((row[x >> 3] >> (7 - (x & 7))) & 1);
      EXPECT_GT(zero_bits, 4);
      continue;
    }
    const int shift_x = c.dx == -3 ? -size.cx : c.dx == -4 ? -size.cx / 2 : 0;
    const int shift_y = c.dy == -1 ? -tm.ascent : c.dy == -2 ? -tm.height : 0;
    EXPECT_EQ(box.left, first.left + shift_x);
    EXPECT_EQ(box.right, first.right + shift_x);
    EXPECT_EQ(box.top, first.top + shift_y);
    EXPECT_EQ(box.bottom, first.bottom + shift_y);
  }
}

// The current position is the reference point with TA_UPDATECP, and moves
// to the end of the text.
TEST(PlatText, UpdateCpMovesThePosition) {
  Surface s(300, 60, 24);
  Font f("Courier New", -20);
  plat_select_font(s.dc, f.font);
  PlatSize size;
  ASSERT_TRUE(plat_get_text_extent(s.dc, "abc", 3, &size));
  s.dc->state.cur_x = 17, s.dc->state.cur_y = 5;
  s.dc->state.text_align = PLAT_TA_UPDATECP;
  ASSERT_TRUE(plat_text_out(s.dc, 200, 30, "abc", 3));
  EXPECT_DOUBLE_EQ(s.dc->state.cur_x, 17 + size.cx);
  EXPECT_DOUBLE_EQ(s.dc->state.cur_y, 5);
  EXPECT_LT(s.ink_box().right, 17 + size.cx + 2);
  s.dc->state.text_align = PLAT_TA_UPDATECP | PLAT_TA_RIGHT;
  ASSERT_TRUE(plat_text_out(s.dc, 0, 0, "abc", 3));
  EXPECT_DOUBLE_EQ(s.dc->state.cur_x, 17);
}

TEST(PlatText, ExtTextOutSpacingRectangleAndOptions) {
  Font f("Arial", -30);
  // The spacing array places each character's origin.
  {
    Surface s(300, 60, 1);
    plat_select_font(s.dc, f.font);
    const int dx[3] = {70, 0, 0};
    ASSERT_TRUE(plat_ext_text_out(s.dc, 10, 10, 0, nullptr, "II", 2, dx));
    const PlatRect left_half{0, 0, 60, 60}, right_half{60, 0, 300, 60};
    const PlatRect a = s.ink_box(&left_half), b = s.ink_box(&right_half);
    EXPECT_EQ(b.left - a.left, 70);
    EXPECT_EQ(b.right - b.left, a.right - a.left);
    // ETO_PDY pairs: the second character also moves up.
    Surface u(300, 80, 1);
    plat_select_font(u.dc, f.font);
    const int pairs[4] = {70, 12, 0, 0};
    ASSERT_TRUE(plat_ext_text_out(u.dc, 10, 30, PLAT_ETO_PDY, nullptr, "II", 2, pairs));
    const PlatRect c = u.ink_box(&left_half), d = u.ink_box(&right_half);
    EXPECT_EQ(d.left - c.left, 70);
    EXPECT_EQ(c.top - d.top, 12);
  }
  // ETO_OPAQUE fills the rectangle in the background colour (even with
  // no text), ETO_CLIPPED keeps the glyphs inside it.
  {
    Surface s(200, 60, 24);
    plat_select_font(s.dc, f.font);
    colours(s.dc, plat_rgb(0, 0, 0), plat_rgb(0, 0, 255), PLAT_TRANSPARENT);
    const PlatRect r{20, 10, 60, 30};
    ASSERT_TRUE(plat_ext_text_out(s.dc, 0, 0, PLAT_ETO_OPAQUE, &r, "", 0, nullptr));
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) {
        const PlatRgb p = plat_dc_pixel(s.dc, x, y);
        const bool inside = x >= 20 && x < 60 && y >= 10 && y < 30;
        ASSERT_EQ(p.blue == 255 && p.red == 0, inside) << x << "," << y;
      }
    Surface c(200, 60, 1);
    Font blocks("DejaVu Sans", -30);
    plat_select_font(c.dc, blocks.font);
    // Full blocks cover the rectangle and more.
    const uint16_t full[5] = {0x2588, 0x2588, 0x2588, 0x2588, 0x2588};
    const PlatRect inside{20, 15, 60, 25};
    ASSERT_TRUE(plat_ext_text_out_w(c.dc, 5, 0, PLAT_ETO_CLIPPED, &inside, full, 5, nullptr));
    const PlatRect box = c.ink_box();
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.top, 15);
    EXPECT_EQ(box.right, 60);
    EXPECT_EQ(box.bottom, 25);
  }
  // The background mode OPAQUE paints the text's cell box.
  {
    Surface s(200, 60, 24);
    plat_select_font(s.dc, f.font);
    colours(s.dc, plat_rgb(0, 0, 0), plat_rgb(255, 0, 0), PLAT_OPAQUE);
    PlatSize size;
    PlatTextMetrics tm;
    ASSERT_TRUE(plat_get_text_extent(s.dc, "ab", 2, &size));
    ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
    ASSERT_TRUE(plat_text_out(s.dc, 7, 3, "ab", 2));
    const PlatRect box = s.ink_box();
    EXPECT_EQ(box.left, 7);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 7 + size.cx);
    EXPECT_EQ(box.bottom, 3 + tm.height);
  }
}
