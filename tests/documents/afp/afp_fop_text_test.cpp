// AFP documents written by FOP: the page text of each page, saved as a PDF
// document, holds the words of FOP's own PDF of the same source, in the
// same order and where FOP's PDF puts them (as pdftotext reads both).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "korvex.h"
#include "tests/documents/afp/afp_page_util.h"

namespace {

struct Word {
  std::string text;
  int page;
  double x, y;  // the word box's top-left corner, points
};

struct WordList {
  double width = 0, height = 0;  // of the first page
  std::vector<Word> words;
};

std::string attribute(const std::string &line, const char *name) {
  const std::string key = std::string(name) + "=\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return line.substr(from, line.find('"', from) - from);
}

// The words of a PDF file by `pdftotext -bbox`; false when the tool fails.
bool pdf_words(const std::string &pdf, WordList *out) {
  FILE *p = popen(("LC_ALL=C pdftotext -bbox '" + pdf + "' - 2>/dev/null").c_str(), "r");
  if (p == nullptr) return false;
  char buffer[4096];
  int page = -1;
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
    const std::string line = buffer;
    if (line.find("<page ") != std::string::npos) {
      if (++page == 0) {
        out->width = std::atof(attribute(line, "width").c_str());
        out->height = std::atof(attribute(line, "height").c_str());
      }
    } else if (line.find("<word ") != std::string::npos) {
      const size_t open = line.find('>'), close = line.rfind("</word>");
      out->words.push_back({line.substr(open + 1, close - open - 1), page,
                            std::atof(attribute(line, "xMin").c_str()),
                            std::atof(attribute(line, "yMin").c_str())});
    }
  }
  return pclose(p) == 0 && page >= 0;
}

bool have_pdftotext() { return std::system("pdftotext -v > /dev/null 2>&1") == 0; }

// Every page of an AFP file as page text, each saved into one PDF document.
int save_pages(const std::string &afp, const std::string &pdf, int pages) {
  std::remove(pdf.c_str());
  for (int page = 0; page < pages; ++page) {
    char *text = nullptr;
    int length = 0;
    const int rc = IMGLOW_extract_text(afp.c_str(), &text, &length, page);
    if (rc < 0) return rc;
    const int saved = IMG_save_document(pdf.c_str(), text, 59);
    IMGLOW_global_free(text);
    if (saved < 0) return saved;
  }
  return 0;
}

}  // namespace

TEST(AfpFopText, PageTextBecomesPdfWithFopsWords) {
  if (!have_pdftotext()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const std::string data = KORV_TEST_DATA "/afp/";
  IMGLOW_set_overlay_path(data.c_str());
  // At the default 200 dpi FOP's 8-point text is 22 pixels, 7.92 points on
  // the PDF page (written whole, 7 points set "Boxed" as "B oxed").
  afp_test::AfpInput input(200, 24);
  char folder[] = "/tmp/afpfopXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  struct Doc {
    const char *name;
    int pages;
  } docs[] = {{"text", 1}, {"mixed", 2}, {"overlay", 1}};
  for (const Doc &d : docs) {
    const std::string ours = std::string(folder) + "/" + d.name + ".pdf";
    ASSERT_EQ(save_pages(data + d.name + ".afp", ours, d.pages), 0) << d.name;
    WordList want, got;
    ASSERT_TRUE(pdf_words(data + d.name + ".pdf", &want)) << d.name;
    ASSERT_TRUE(pdf_words(ours, &got)) << d.name;
    ASSERT_FALSE(want.words.empty()) << d.name;
    EXPECT_NEAR(got.width, want.width, 1) << d.name;
    EXPECT_NEAR(got.height, want.height, 1) << d.name;
    ASSERT_EQ(got.words.size(), want.words.size()) << d.name;
    for (size_t i = 0; i < want.words.size(); ++i) {
      const Word &w = want.words[i], &g = got.words[i];
      EXPECT_EQ(g.text, w.text) << d.name << " word " << i;
      EXPECT_EQ(g.page, w.page) << d.name << " " << w.text;
      EXPECT_LE(std::fabs(g.x - w.x), 0.02 * want.width) << d.name << " " << w.text;
      EXPECT_LE(std::fabs(g.y - w.y), 0.02 * want.height) << d.name << " " << w.text;
    }
    std::remove(ours.c_str());
  }
  IMGLOW_set_overlay_path("");
  rmdir(folder);
}
