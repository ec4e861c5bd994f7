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
  plat_set_text_color(dc, text);
  plat_set_bk_color(dc, back);
  plat_set_bk_mode(dc, mode);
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
  plat_move_to(s.dc, 17, 5, nullptr);
  plat_set_text_align(s.dc, PLAT_TA_UPDATECP);
  ASSERT_TRUE(plat_text_out(s.dc, 200, 30, "abc", 3));
  PlatPoint at;
  ASSERT_TRUE(plat_get_current_position(s.dc, &at));
  EXPECT_EQ(at.x, 17 + size.cx);
  EXPECT_EQ(at.y, 5);
  EXPECT_LT(s.ink_box().right, 17 + size.cx + 2);
  plat_set_text_align(s.dc, PLAT_TA_UPDATECP | PLAT_TA_RIGHT);
  ASSERT_TRUE(plat_text_out(s.dc, 0, 0, "abc", 3));
  ASSERT_TRUE(plat_get_current_position(s.dc, &at));
  EXPECT_EQ(at.x, 17);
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

// Word breaks, measuring only, and alignment in the rectangle.
TEST(PlatText, DrawTextBreaksWordsAndMeasures) {
  Font f("Courier New", -20);  // every character the same width
  Surface s(400, 200, 1);
  plat_select_font(s.dc, f.font);
  PlatTextMetrics tm;
  ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
  PlatSize one;
  ASSERT_TRUE(plat_get_text_extent(s.dc, "a", 1, &one));
  const int w = one.cx;
  const char text[] = "aaa bbb  ccc dddddddddddd e";
  // Room for seven characters: "aaa bbb", "ccc", the long word alone, "e".
  PlatRect calc{10, 20, 10 + 7 * w, 21};
  const int height = plat_draw_text(s.dc, text, -1, &calc, PLAT_DT_WORDBREAK | PLAT_DT_CALCRECT);
  EXPECT_EQ(height, 4 * tm.height);
  EXPECT_EQ(calc.left, 10);
  EXPECT_EQ(calc.top, 20);
  EXPECT_EQ(calc.right, 10 + 12 * w);  // the widest line
  EXPECT_EQ(calc.bottom, 20 + 4 * tm.height);
  EXPECT_EQ(s.ink_count(), 0);  // measuring draws nothing

  PlatRect r{10, 20, 10 + 7 * w, 200};
  EXPECT_EQ(plat_draw_text(s.dc, text, -1, &r, PLAT_DT_WORDBREAK | PLAT_DT_NOCLIP), 4 * tm.height);
  // Line k's ink lies in its row of cells; line 2 reaches past the box.
  const int widths[4] = {7, 3, 12, 1};
  for (int k = 0; k < 4; ++k) {
    const PlatRect cell{0, 20 + k * tm.height, 400, 20 + (k + 1) * tm.height};
    const PlatRect box = s.ink_box(&cell);
    SCOPED_TRACE(k);
    EXPECT_GE(box.left, 10);
    EXPECT_LE(box.left, 10 + w / 2);
    EXPECT_GT(box.right, 10 + (widths[k] - 1) * w);
    EXPECT_LE(box.right, 10 + widths[k] * w);
  }

  // Single lines: centred and right-aligned in x, centred and at the
  // bottom in y; the result is then the offset of the text's bottom.
  const struct {
    unsigned format;
    int left, top;  // of the cell row, from the rectangle's
  } cases[] = {
      {PLAT_DT_SINGLELINE | PLAT_DT_CENTER | PLAT_DT_VCENTER, (300 - 5 * 12) / 2, (100 - 1) / 2},
      {PLAT_DT_SINGLELINE | PLAT_DT_RIGHT | PLAT_DT_BOTTOM, 300 - 5 * 12, 100},
  };
  for (const auto &c : cases) {
    Surface t(400, 200, 1);
    plat_select_font(t.dc, f.font);
    PlatRect box{50, 40, 350, 140};
    const int expected_top = c.format & PLAT_DT_BOTTOM ? 100 - tm.height : (100 - tm.height) / 2;
    EXPECT_EQ(plat_draw_text(t.dc, "HHHHH", 5, &box, c.format), expected_top + tm.height);
    const PlatRect ink = t.ink_box();
    EXPECT_NEAR(ink.left, 50 + (c.format & PLAT_DT_RIGHT ? 300 - 5 * w : (300 - 5 * w) / 2), w / 2);
    EXPECT_EQ(ink.bottom, 40 + expected_top + tm.ascent);
  }
  // Without DT_NOCLIP the rectangle clips.
  Surface u(400, 200, 1);
  plat_select_font(u.dc, f.font);
  PlatRect narrow{10, 10, 10 + 2 * w, 10 + tm.height};
  plat_draw_text(u.dc, "HHHHHH", 6, &narrow, PLAT_DT_SINGLELINE);
  EXPECT_LE(u.ink_box().right, 10 + 2 * w);
  // DT_END_ELLIPSIS: as many characters as fit before "...".
  Surface e(400, 200, 1);
  plat_select_font(e.dc, f.font);
  PlatRect five{10, 10, 10 + 5 * w, 10 + tm.height};
  plat_draw_text(e.dc, "HHHHHHHHHH", 10, &five, PLAT_DT_SINGLELINE | PLAT_DT_END_ELLIPSIS);
  const PlatRect caps{0, 0, 400, 10 + tm.ascent - tm.ascent / 3};
  const PlatRect dots{10 + 2 * w, 10 + tm.ascent - tm.ascent / 3, 400, 10 + tm.ascent};
  EXPECT_LE(e.ink_box(&caps).right, 10 + 2 * w);  // "HH" then three dots
  EXPECT_GT(e.ink_box(&dots).right, 10 + 4 * w);
  EXPECT_LE(e.ink_box().right, 10 + 5 * w);
}

// Tabs go to the next stop (8 average widths, or the DT_TABSTOP size, or
// the parameters' length); '&' underlines the next character unless
// DT_NOPREFIX, and "&&" is one '&'.
TEST(PlatText, DrawTextTabsAndPrefixes) {
  Font f("Courier New", -20);
  PlatTextMetrics tm;
  const struct {
    unsigned format;
    int tab_length;  // plat_draw_text_ex parameter, 0 for none
    int stop;        // average widths to the text after the tab
  } cases[] = {
      {PLAT_DT_EXPANDTABS | PLAT_DT_NOPREFIX, 0, 8},
      {PLAT_DT_EXPANDTABS | PLAT_DT_TABSTOP | (4u << 8), 0, 4},
      {PLAT_DT_EXPANDTABS | PLAT_DT_TABSTOP | (3u << 8), 0, 3},
      {PLAT_DT_EXPANDTABS | PLAT_DT_NOPREFIX, 5, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    Surface s(400, 60, 1);
    plat_select_font(s.dc, f.font);
    ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
    const uint16_t text[] = {'a', '\t', 'H'};
    PlatRect r{10, 5, 400, 60};
    PlatDrawTextParams params;
    params.tab_length = c.tab_length;
    ASSERT_GT(plat_draw_text_ex_w(s.dc, text, 3, &r, c.format, c.tab_length ? &params : nullptr), 0);
    const PlatRect after{10 + tm.ave_char_width, 0, 400, 60};
    const PlatRect h = s.ink_box(&after);
    EXPECT_GE(h.left, 10 + c.stop * tm.ave_char_width);
    EXPECT_LT(h.left, 10 + (c.stop + 1) * tm.ave_char_width);
  }
  // Prefixes: "&&a&bc" shows "&abc" with b underlined, below the baseline.
  Surface p(400, 60, 1), q(400, 60, 1), n(400, 60, 1);
  for (Surface *s : {&p, &q, &n}) plat_select_font(s->dc, f.font);
  PlatRect r{0, 0, 400, 60};
  plat_draw_text(p.dc, "&&a&bc", 6, &r, PLAT_DT_SINGLELINE);
  plat_draw_text(q.dc, "&abc", 4, &r, PLAT_DT_SINGLELINE | PLAT_DT_NOPREFIX);
  plat_draw_text(n.dc, "&&a&bc", 6, &r, PLAT_DT_SINGLELINE | PLAT_DT_NOPREFIX);
  const int w = tm.ave_char_width;
  const PlatRect below{0, tm.ascent, 400, tm.height};
  const PlatRect under = p.ink_box(&below);
  EXPECT_GE(under.left, 2 * w);  // under the b
  EXPECT_LE(under.right, 3 * w);
  EXPECT_EQ(q.ink_box(&below).right, INT32_MIN);  // no underline when drawn as is
  const PlatRect above{0, 0, 400, tm.ascent};
  EXPECT_EQ(p.ink_box(&above).right, q.ink_box(&above).right);
  EXPECT_GT(n.ink_box(&above).right, q.ink_box(&above).right + w);  // both '&' drawn
}

// The same string drawn by ImageMagick from the same face file at the same
// em size: the ink boxes agree within two pixels, 1-bit and antialiased.
// ImageMagick draws antialiased: its 1-bit rendering places glyphs by the
// advances of the full hinting, which for these faces stray from the
// rounded design advances that the metric-compatible layout keeps.
TEST(PlatText, InkMatchesAnIndependentRenderer) {
  if (run("/usr/bin/convert -version 2>/dev/null").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "ImageMagick (imagemagick) is not installed";
  const struct {
    const char *face, *file;
    int em, weight;
    bool antialias;
  } cases[] = {
      {"Arial", "LiberationSans-Regular.ttf", 31, 400, false},
      {"Times New Roman", "LiberationSerif-Bold.ttf", 40, 700, true},
      {"Courier New", "LiberationMono-Regular.ttf", 17, 400, false},
      {"Arial", "LiberationSans-Italic.ttf", 64, 400, true},
  };
  const char text[] = "Hamburgefonstiv Quay";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = run(std::string("/usr/bin/convert -size 700x120 xc:white -font ") + kFonts + c.file +
                                " -density 72 -pointsize " + std::to_string(c.em) +
                                " -fill black -annotate +10+80 '" + text + "' -format '%@' info: 2>/dev/null");
    int w, h, x, y;
    ASSERT_EQ(std::sscanf(out.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << out;
    PlatLogFont lf;
    lf.height = -c.em;
    lf.weight = c.weight;
    lf.italic = std::strstr(c.file, "Italic") != nullptr;
    lf.quality = c.antialias ? PLAT_ANTIALIASED_QUALITY : PLAT_NONANTIALIASED_QUALITY;
    std::strcpy(lf.face_name, c.face);
    Font f(lf);
    Surface s(700, 120, 24);
    plat_select_font(s.dc, f.font);
    plat_set_text_align(s.dc, PLAT_TA_BASELINE);
    ASSERT_TRUE(plat_text_out(s.dc, 10, 80, text, int(std::strlen(text))));
    const PlatRect box = s.ink_box();
    EXPECT_NEAR(box.left, x, 2);
    EXPECT_NEAR(box.top, y, 2);
    EXPECT_NEAR(box.right, x + w, 2);
    EXPECT_NEAR(box.bottom, y + h, 2);
  }
}

// Sizes out of range, bad arguments and huge strings fail or finish
// quickly; nothing crashes.
TEST(PlatText, BadArgumentsAndHugeInputs) {
  Surface s(100, 50, 1);
  PlatTextMetrics tm;
  PlatSize size;
  // No font selected: the stock font.
  ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
  EXPECT_GT(tm.height, 10);
  const struct {
    int height, width;
    bool measures;
  } sizes[] = {
      {0, 0, true},          {-2048, 0, true},     {-2049, 0, false},  {-100000, 0, false},
      {INT32_MIN, 0, false}, {INT32_MAX, 0, false}, {1, 0, true},      {-20, 100000, false},
      {-20, -5, true},
  };
  for (const auto &c : sizes) {
    SCOPED_TRACE(c.height);
    PlatLogFont lf;
    lf.height = c.height;
    lf.width = c.width;
    Font f(lf);
    ASSERT_NE(f.font, nullptr);
    plat_select_font(s.dc, f.font);
    EXPECT_EQ(plat_get_text_metrics(s.dc, &tm) != 0, c.measures);
    EXPECT_EQ(plat_text_out(s.dc, 0, 0, "Ab", 2) != 0, c.measures);
    EXPECT_EQ(plat_get_text_extent(s.dc, "Ab", 2, &size) != 0, c.measures);
    if (c.measures) EXPECT_GT(tm.height, 0);
  }
  Font f("Arial", -12);
  plat_select_font(s.dc, f.font);
  PlatRect r{0, 0, 50, 50};
  int widths[2];
  EXPECT_EQ(plat_text_out(nullptr, 0, 0, "a", 1), 0);
  EXPECT_EQ(plat_text_out(s.dc, 0, 0, "a", -1), 0);
  EXPECT_EQ(plat_text_out(s.dc, 0, 0, nullptr, 1), 0);
  EXPECT_NE(plat_text_out(s.dc, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(plat_get_text_extent(s.dc, "a", 1, nullptr), 0);
  EXPECT_EQ(plat_draw_text(s.dc, "a", 1, nullptr, 0), 0);
  EXPECT_EQ(plat_draw_text(s.dc, "a", -2, &r, 0), 0);
  EXPECT_EQ(plat_get_char_width(s.dc, 66, 65, widths), 0);
  EXPECT_EQ(plat_get_char_width(s.dc, 0, 0xFFFFFFFFu, widths), 0);
  EXPECT_EQ(plat_get_tabbed_text_extent(s.dc, "a", 1, 2, nullptr), 0u);
  EXPECT_EQ(plat_get_text_metrics(nullptr, &tm), 0);
  // Text far outside the surface, at the coordinates' ends.
  Surface far(100, 50, 1);
  plat_select_font(far.dc, f.font);
  EXPECT_NE(plat_text_out(far.dc, INT32_MAX, INT32_MIN, "abc", 3), 0);
  EXPECT_NE(plat_text_out(far.dc, INT32_MIN, INT32_MAX, "abc", 3), 0);
  EXPECT_EQ(far.ink_count(), 0);
  // A run turned over and right-aligned, its spacing far beyond any
  // coordinate, with a background box.
  PlatLogFont turned;
  turned.height = -12;
  turned.escapement = 1800;
  Font over(turned);
  plat_select_font(far.dc, over.font);
  plat_set_text_align(far.dc, PLAT_TA_RIGHT);
  plat_set_bk_mode(far.dc, PLAT_OPAQUE);
  std::vector<int> spread(20000, INT32_MAX);
  std::string run_text(spread.size(), 'x');
  EXPECT_NE(plat_ext_text_out(far.dc, 50, 20, 0, nullptr, run_text.data(), int(run_text.size()), spread.data()), 0);
  plat_select_font(far.dc, f.font);

  // Millions of characters: measured and drawn in bounded time.
  std::string huge(3000000, 'W');
  for (size_t i = 7; i < huge.size(); i += 8) huge[i] = ' ';
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(plat_get_text_extent(s.dc, huge.data(), int(huge.size()), &size));
  EXPECT_GT(size.cx, 1000000);
  EXPECT_TRUE(plat_text_out(s.dc, 0, 0, huge.data(), int(huge.size())));
  PlatRect page{0, 0, 100, 50};
  EXPECT_GT(plat_draw_text(s.dc, huge.data(), int(huge.size()), &page, PLAT_DT_WORDBREAK), 0);
  PlatRect calc{0, 0, 100, 50};
  EXPECT_GT(plat_draw_text(s.dc, huge.data(), int(huge.size()), &calc, PLAT_DT_WORDBREAK | PLAT_DT_CALCRECT), 100000);
  // Glyphs piled on one spot at the largest size.
  PlatLogFont big;
  big.height = -PLAT_MAX_PIXEL_SIZE;
  Font large(big);
  Surface wide(600, 600, 24);
  plat_select_font(wide.dc, large.font);
  std::string pile(200000, 'M');
  for (size_t i = 0; i < pile.size(); ++i) pile[i] = char('A' + i % 40);
  std::vector<int> zeros(pile.size(), 0);
  EXPECT_TRUE(plat_ext_text_out(wide.dc, -500, -200, 0, nullptr, pile.data(), int(pile.size()), zeros.data()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(seconds, 30.0);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  EXPECT_LT(seconds, 30.0);
#else
  EXPECT_LT(seconds, 5.0);
#endif
#else
  EXPECT_LT(seconds, 5.0);
#endif
  RecordProperty("huge_text_seconds", std::to_string(seconds));
}

// 1-bit rendering on monochrome surfaces and for non-antialiased fonts,
// antialiased coverage in the text colour otherwise; the ROP2 applies to
// 1-bit glyphs.
TEST(PlatText, RenderingModesAndRop2) {
  const char text[] = "Rag";
  auto colours_used = [](const Surface &s) {
    std::map<uint32_t, int> seen;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const PlatRgb c = plat_dc_pixel(s.dc, x, y);
        ++seen[uint32_t(c.red) << 16 | c.green << 8 | c.blue];
      }
    return seen;
  };
  Font smooth("Arial", -30), sharp("Arial", -30, 400, PLAT_NONANTIALIASED_QUALITY);
  Surface grey(120, 40, 24), mono(120, 40, 24);
  plat_select_font(grey.dc, smooth.font);
  plat_select_font(mono.dc, sharp.font);
  for (Surface *s : {&grey, &mono}) {
    colours(s->dc, plat_rgb(255, 0, 0), 0, PLAT_TRANSPARENT);
    ASSERT_TRUE(plat_text_out(s->dc, 2, 2, text, 3));
  }
  const auto g = colours_used(grey), m = colours_used(mono);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_TRUE(m.count(0xFF0000));
  EXPECT_GT(g.size(), 10u);  // edges blend red into white
  for (const auto &e : g) EXPECT_EQ(e.first >> 16, 0xFFu) << std::hex << e.first;
  EXPECT_NEAR(double(grey.ink_count()), double(mono.ink_count()), mono.ink_count() * 0.6);

  // R2_NOT inverts under the glyphs: twice is nothing.
  Surface a(120, 40, 1), b(120, 40, 1);
  for (Surface *s : {&a, &b}) {
    plat_select_font(s->dc, smooth.font);
    colours(s->dc, 0, plat_rgb(255, 255, 255), PLAT_TRANSPARENT);
  }
  ASSERT_TRUE(plat_text_out(a.dc, 2, 2, text, 3));
  plat_set_rop2(b.dc, PLAT_R2_NOT);
  ASSERT_TRUE(plat_text_out(b.dc, 2, 2, text, 3));
  EXPECT_EQ(b.ink_count(), a.ink_count());
  ASSERT_TRUE(plat_text_out(b.dc, 2, 2, text, 3));
  EXPECT_EQ(b.ink_count(), 0);
  // A white pen through R2_MASKPEN leaves black ink alone on a 1-bit page.
  plat_set_rop2(a.dc, PLAT_R2_MASKPEN);
  plat_set_text_color(a.dc, plat_rgb(255, 255, 255));
  const int before = a.ink_count();
  ASSERT_TRUE(plat_text_out(a.dc, 30, 2, text, 3));
  EXPECT_EQ(a.ink_count(), before);
}

// The escapement turns the baseline; the mapping scales heights, widths
// and the reference point, and extents come back in logical units.
TEST(PlatText, EscapementAndMapping) {
  PlatLogFont lf;
  lf.height = -24;
  lf.escapement = 900;  // straight up
  std::strcpy(lf.face_name, "Arial");
  Font up(lf);
  Surface s(100, 200, 1);
  plat_select_font(s.dc, up.font);
  plat_set_text_align(s.dc, PLAT_TA_BASELINE);
  ASSERT_TRUE(plat_text_out(s.dc, 50, 180, "HHHHH", 5));
  PlatRect box = s.ink_box();
  EXPECT_GT(box.bottom - box.top, 3 * (box.right - box.left));
  EXPECT_LE(box.bottom, 181);
  EXPECT_LE(box.right, 51);  // the glyphs stand left of the upward baseline
  EXPECT_GE(box.left, 50 - 24);

  Font half("Arial", -62), plain("Arial", -31);
  Surface scaled(300, 80, 1), direct(300, 80, 1);
  plat_select_font(scaled.dc, half.font);
  plat_select_font(direct.dc, plain.font);
  plat_set_map_mode(scaled.dc, PLAT_MM_ANISOTROPIC);
  plat_set_window_ext(scaled.dc, 2, 2);
  plat_set_viewport_ext(scaled.dc, 1, 1);
  ASSERT_TRUE(plat_text_out(scaled.dc, 20, 10, "Hamburg", 7));
  ASSERT_TRUE(plat_text_out(direct.dc, 10, 5, "Hamburg", 7));
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(scaled.ink(x, y), direct.ink(x, y)) << x << "," << y;
  // In the advanced mode a turning world transform turns the text too.
  Surface world(100, 200, 1);
  plat_select_font(world.dc, plain.font);
  ASSERT_TRUE(plat_set_graphics_mode(world.dc, PLAT_GM_ADVANCED));
  ASSERT_TRUE(plat_set_world_transform(world.dc, PlatXform{0, -1, 1, 0, 50, 180}));  // x up the page
  plat_set_text_align(world.dc, PLAT_TA_BASELINE);
  ASSERT_TRUE(plat_text_out(world.dc, 0, 0, "HHHHH", 5));
  box = world.ink_box();
  EXPECT_GT(box.bottom - box.top, 3 * (box.right - box.left));
  EXPECT_LE(box.bottom, 181);
  EXPECT_LE(box.right, 51);
  PlatSize logical, device;
  ASSERT_TRUE(plat_get_text_extent(scaled.dc, "Hamburg", 7, &logical));
  ASSERT_TRUE(plat_get_text_extent(direct.dc, "Hamburg", 7, &device));
  EXPECT_EQ(logical.cx, 2 * device.cx);
  EXPECT_EQ(logical.cy, 2 * device.cy);
}

// 8-bit strings are Windows-1252; UTF-16 surrogate pairs are one character.
TEST(PlatText, StringEncodings) {
  Surface s(10, 10, 24);
  Font f("DejaVu Sans", -20);
  plat_select_font(s.dc, f.font);
  PlatSize a, w;
  const char euro_dash[] = "\x80\x96\xE9";
  const uint16_t wide[] = {0x20AC, 0x2013, 0x00E9};
  ASSERT_TRUE(plat_get_text_extent(s.dc, euro_dash, 3, &a));
  ASSERT_TRUE(plat_get_text_extent_w(s.dc, wide, 3, &w));
  EXPECT_EQ(a.cx, w.cx);
  EXPECT_EQ(plat_cp1252_to_unicode(0x9F), 0x0178);
  EXPECT_EQ(plat_cp1252_to_unicode(0x81), 0x0081);
  // U+1D400 as a pair measures as the one character it is.
  const uint16_t pair[] = {0xD835, 0xDC00};
  int one;
  ASSERT_TRUE(plat_get_char_width(s.dc, 0x1D400, 0x1D400, &one));
  ASSERT_TRUE(plat_get_text_extent_w(s.dc, pair, 2, &w));
  EXPECT_EQ(w.cx, one);
  int lone[2];
  ASSERT_TRUE(plat_get_char_width(s.dc, 0xD835, 0xD835, lone));
  EXPECT_NE(2 * lone[0], one);  // the check above tells the two apart
}

// Fonts as GDI objects: selected with plat_select_object, kept while a
// context holds them after deletion, saved and restored with the state;
// the stock fonts are never deleted.
TEST(PlatText, FontObjects) {
  Surface s(200, 60, 1);
  PlatLogFont lf;
  lf.height = -40;
  std::strcpy(lf.face_name, "Courier New");
  PlatObject *big = plat_create_font_indirect(&lf);
  lf.height = -10;
  PlatObject *small = plat_create_font_indirect(&lf);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(plat_object_kind(big), PLAT_OBJ_FONT);
  PlatTextMetrics tm;
  ASSERT_NE(plat_select_object(s.dc, big), nullptr);
  ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
  EXPECT_EQ(tm.height - tm.internal_leading, 40);
  const int level = plat_save_dc(s.dc);
  EXPECT_EQ(plat_select_object(s.dc, small), big);
  ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
  EXPECT_EQ(tm.height - tm.internal_leading, 10);
  ASSERT_TRUE(plat_restore_dc(s.dc, level));
  ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
  EXPECT_EQ(tm.height - tm.internal_leading, 40);
  EXPECT_EQ(plat_get_current_object(s.dc, PLAT_OBJ_FONT), big);
  // Deleted while selected: it still draws.
  EXPECT_TRUE(plat_delete_object(big));
  EXPECT_TRUE(plat_text_out(s.dc, 0, 0, "x", 1));
  EXPECT_GT(s.ink_count(), 0);
  ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
  EXPECT_EQ(tm.height - tm.internal_leading, 40);
  EXPECT_TRUE(plat_delete_object(small));
  for (int which : {10, 11, 12, 13, 14, 16, 17}) {
    SCOPED_TRACE(which);
    PlatObject *stock = plat_get_stock_object(which);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(plat_object_kind(stock), PLAT_OBJ_FONT);
    EXPECT_TRUE(plat_delete_object(stock));
    ASSERT_NE(plat_select_object(s.dc, stock), nullptr);
    EXPECT_TRUE(plat_get_text_metrics(s.dc, &tm));
  }
  EXPECT_EQ(plat_get_stock_object(15) == nullptr || plat_object_kind(plat_get_stock_object(15)) != PLAT_OBJ_FONT, true);
}

// The context's clip region bounds glyphs and background boxes: a hole cut
// out of the middle of a line of full blocks stays white.
TEST(PlatText, ClipRegionBoundsText) {
  Surface s(120, 50, 24);
  Font blocks("DejaVu Sans", -30);
  plat_select_font(s.dc, blocks.font);
  plat_set_bk_color(s.dc, plat_rgb(0, 0, 255));
  plat_set_bk_mode(s.dc, PLAT_OPAQUE);
  ASSERT_NE(plat_exclude_clip_rect(s.dc, 40, 10, 60, 20), PLAT_RGN_ERROR);
  ASSERT_NE(plat_intersect_clip_rect(s.dc, 0, 0, 100, 50), PLAT_RGN_ERROR);
  const uint16_t full[6] = {0x2588, 0x2588, 0x2588, 0x2588, 0x2588, 0x2588};
  ASSERT_TRUE(plat_text_out_w(s.dc, 0, 0, full, 6));
  PlatTextMetrics tm;
  ASSERT_TRUE(plat_get_text_metrics(s.dc, &tm));
  for (int y = 0; y < tm.height; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool hole = (x >= 40 && x < 60 && y >= 10 && y < 20) || x >= 100;
      ASSERT_EQ(s.ink(x, y), !hole) << x << "," << y;
    }
}
