// Hand-written page text for the search and redaction tests.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "korvex.h"

namespace pagetext_test {

// One text run: place and size in points, its text (UTF-16 when `units`
// is not empty).
struct TextRun {
  double x, y, w, h;
  std::string text;
  std::u16string units;
};

inline std::string run_text(const TextRun &r) {
  char head[200];
  std::snprintf(head, sizeof head, "/Xpos %.3f\n/Ypos %.3f\n/Xsize %.2f\n/Ysize %.2f\n", r.x, r.y,
                r.w, r.h);
  std::string s = head;
  if (r.units.empty()) return s + "%%SOT\n" + r.text + "\n%%EOT\n";
  s += "%%SOTU\n";
  for (char16_t u : r.units) s += char(u & 0xFF), s += char(u >> 8);
  return s + "\n%%EOT\n";
}

// A page of the runs; `middle` goes after them.
inline std::string page(const std::vector<TextRun> &runs, int dpi = 72, const std::string &middle = "") {
  std::string s = "%%SOF\n/PageNumber 1\n/PageWidth 612\n/PageHeight 792\n/Xdpi " +
                  std::to_string(dpi) + "\n/Ydpi " + std::to_string(dpi) + "\n";
  for (const TextRun &r : runs) s += run_text(r);
  return s + middle + "%%EOF\n";
}

// One-character 8-bit runs of `word` from x on baseline y, `advance` apart.
inline std::vector<TextRun> word_runs(const std::string &word, double x, double y, double advance = 10,
                                  double height = 12) {
  std::vector<TextRun> runs;
  for (size_t i = 0; i < word.size(); ++i)
    runs.push_back({x + advance * double(i), y, advance, height, word.substr(i, 1), {}});
  return runs;
}

inline std::vector<TextRun> operator+(std::vector<TextRun> a, const std::vector<TextRun> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The page text of a text file holding `content` (empty on failure).
inline std::string text_file_page(const std::string &path, const std::string &content) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  char *text = nullptr;
  int length = 0;
  EXPECT_EQ(IMGLOW_extract_text(path.c_str(), &text, &length, 0), 0);
  std::string page = text ? std::string(text, size_t(length)) : "";
  IMGLOW_global_free(text);
  return page;
}

// The rectangles of each hit; the list is released.
inline std::vector<std::vector<SearchRect>> take_hits(void *list) {
  std::vector<std::vector<SearchRect>> hits;
  if (list == nullptr) return hits;
  for (SearchHit *h = static_cast<SearchHit *>(list); h->rects; ++h) {
    hits.emplace_back(h->rects, h->rects + h->count);
    EXPECT_EQ(h->reserved[0], 0);
    EXPECT_EQ(h->reserved[1], 0);
    IMGLOW_global_free(h->rects);
  }
  IMGLOW_global_free(list);
  return hits;
}

}  // namespace pagetext_test

inline bool operator==(const SearchRect &a, const SearchRect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream &operator<<(std::ostream &os, const SearchRect &r) {
  return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
