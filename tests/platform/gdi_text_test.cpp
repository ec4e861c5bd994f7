// Text on the software device contexts: face mapping, metrics against the
// face files' own tables, extents, and where TextOut, ExtTextOut and
// DrawText put their ink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi_text.h"

namespace {

std::string mapped(const char *face, int weight, bool italic) {
  char path[512];
  return plat_font_map_file(face, weight, italic, path, sizeof path) ? path : "";
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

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
