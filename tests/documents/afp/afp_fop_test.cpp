// AFP documents written by FOP render with their text where FOP's PDF of the
// same XSL-FO source puts it: the word boxes of `pdftotext -bbox` against
// the ink of our page, within 2% of the page size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "documents/afp/afp_hooks.h"
#include "tests/core/decode_pixels.h"
#include "tests/documents/afp/afp_render.h"

using namespace afp_test;

namespace {

struct Word {
  double x0, y0, x1, y1;  // points, from the top left
  std::string text;
};

// The words of one page (from 0) of a PDF, or none when pdftotext fails.
std::vector<Word> pdf_words(const std::string &pdf, int page) {
  std::vector<Word> words;
  const std::string cmd = "pdftotext -q -bbox -f " + std::to_string(page + 1) + " -l " +
                          std::to_string(page + 1) + " '" + pdf + "' - 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return words;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]),
                      (*it)[5]});
  return words;
}

bool have_pdftotext() { return std::system("pdftotext -v > /dev/null 2>&1") == 0; }

struct Document {
  const char *name;
  int page;
};

}  // namespace

TEST(AfpFop, TextLiesWhereThePdfPutsIt) {
  if (!have_pdftotext()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  // Word positions after the first of a line depend on the fonts' widths,
  // which need the font resolution.
  const bool fonts = afp_map_coded_font != nullptr;
  const Document docs[] = {{"text", 0}, {"mixed", 0}, {"mixed", 1}, {"overlay", 0}};
  for (const Document &doc : docs) {
    SCOPED_TRACE(::testing::Message() << doc.name << " page " << doc.page);
    const std::string dir = std::string(KORV_TEST_DATA) + "/afp/";
    const std::vector<Word> words = pdf_words(dir + doc.name + ".pdf", doc.page);
    ASSERT_FALSE(words.empty());
    const std::vector<uint8_t> afp = read_file(dir + doc.name + ".afp");
    Decoded d(Bytes(afp.begin(), afp.end()), doc.page);
    ASSERT_GE(d.handle(), 0);
    ASSERT_EQ(d.width(), 1700);
    ASSERT_EQ(d.height(), 2200);
    const double s = 200.0 / 72, tol_x = 0.02 * d.width(), tol_y = 0.02 * d.height();
    for (size_t i = 0; i < words.size(); ++i) {
      const Word &w = words[i];
      const bool first_of_line = i == 0 || std::fabs(w.y1 - words[i - 1].y1) > 1;
      const bool last_of_line = i + 1 == words.size() || std::fabs(w.y1 - words[i + 1].y1) > 1;
      if (!first_of_line && !fonts) continue;
      SCOPED_TRACE(w.text);
      const int top = int(w.y0 * s - tol_y), bottom = int(w.y1 * s + tol_y);
      const int x0 = int(w.x0 * s), x1 = int(w.x1 * s);
      // Ink fills the word's own box across at least half its width...
      const InkBox own = d.ink(x0, top, x1 + 1, bottom);
      ASSERT_FALSE(own.empty()) << "no text where the word is";
      EXPECT_NEAR((own.top + own.bottom) / 2.0, (w.y0 + w.y1) / 2 * s, tol_y);
      if (fonts) EXPECT_GE(own.right - own.left, (x1 - x0) / 2);
      // ...and a line starts (and with the fonts ends) where the PDF's does.
      if (first_of_line) EXPECT_NEAR(d.ink(int(x0 - tol_x), top, x1 + 1, bottom).left, w.x0 * s, tol_x);
      if (last_of_line && fonts) EXPECT_NEAR(d.ink(x0, top, int(x1 + tol_x), bottom).right, w.x1 * s, tol_x);
    }
  }
}
