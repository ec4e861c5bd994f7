// Text search in the runs of page text: the runs are joined in text order
// and every occurrence of the string gives the rectangles of the runs it
// touches, merged line by line.
#include "documents/pagetext/pagetext_search.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/memory.h"
#include "documents/pagetext/pagetext_syntax.h"

namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

bool at(const char *text, size_t end, size_t pos, const char *word, size_t n) {
  return pos <= end && end - pos >= n && std::equal(word, word + n, text + pos);
}

size_t past_line(const char *text, size_t end, size_t pos) {
  while (pos < end && !is_line_end(text[pos])) ++pos;
  return pos;
}

// Sum of the values of every `keyword` line in [from, to).
double sum_of(const char *text, size_t from, size_t to, const char *keyword) {
  double sum = 0;
  char value[64];
  int found = 0;
  for (size_t p = from; p < to;) {
    p = pagetext_find_value(text, to, keyword, p, value, sizeof value, &found);
    if (found != 0) break;
    sum += pagetext_parse_real(value);
  }
  return sum;
}

// The characters of the run whose tag line starts at `tag`, appended to
// units; the result is where the run text ends. An 8-bit run is the bytes up
// to its first CR or LF; a UTF-16 run is every whole unit up to the line end
// before its "%%EOT" (a unit may hold a CR or LF byte).
size_t read_run(const char *text, size_t end, size_t tag, bool utf16, std::vector<uint16_t> *units) {
  size_t p = past_line(text, end, tag);
  if (!utf16) {
    while (p < end && is_line_end(text[p])) ++p;
    size_t q = p;
    while (q < end && !is_line_end(text[q]) && !at(text, end, q, "%%EOT", 5)) ++q;
    for (size_t i = p; i < q; ++i) units->push_back(uint8_t(text[i]));
    return q;
  }
  if (p < end && text[p] == '\r') ++p;
  if (p < end && text[p] == '\n') ++p;
  size_t stop = pagetext_find(text, end, p, "%%EOT");
  size_t last = stop;
  if (last > p && text[last - 1] == '\n') --last;
  if (last > p && ((last - p) & 1) && text[last - 1] == '\r') --last;
  for (size_t i = p; i + 1 < last; i += 2)
    units->push_back(uint16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8));
  return stop;
}

int relation(const PageTextRun &from, const PageTextRun &to) {
  if (to.y == from.y) return to.x > from.x ? 0 : 1;
  return to.y > from.y ? 2 : 3;
}

uint16_t fold(uint16_t c, bool exact) { return !exact && c >= 'A' && c <= 'Z' ? c + 32 : c; }

// For each unit position of `units`, how many characters of `needle` match
// from there on (the Z-function of needle, a separator and the units).
std::vector<size_t> match_lengths(const std::vector<uint16_t> &needle,
                                  const std::vector<uint16_t> &units, bool exact) {
  const size_t n = needle.size(), total = n + 1 + units.size();
  std::vector<uint32_t> s(total);
  for (size_t i = 0; i < n; ++i) s[i] = fold(needle[i], exact);
  s[n] = 0x10000;  // equal to no character
  for (size_t i = 0; i < units.size(); ++i) s[n + 1 + i] = fold(units[i], exact);
  std::vector<size_t> z(total, 0);
  for (size_t i = 1, l = 0, r = 0; i < total; ++i) {
    if (i < r) z[i] = std::min(r - i, z[i - l]);
    while (i + z[i] < total && s[z[i]] == s[i + z[i]]) ++z[i];
    if (i + z[i] > r) l = i, r = i + z[i];
  }
  return std::vector<size_t>(z.begin() + std::ptrdiff_t(n + 1), z.end());
}

// The run that holds unit u.
size_t owner(const PageTextRuns &runs, size_t u) {
  auto it = std::upper_bound(runs.runs.begin(), runs.runs.end(), u,
                             [](size_t v, const PageTextRun &r) { return v < r.first_unit; });
  return size_t(it - runs.runs.begin()) - 1;
}

int thousandths(double points, int dpi) { return pagetext_whole(points * dpi / 72.0 * 1000.0); }

// One rectangle per run the occurrence touches; a first run followed by a
// higher one (text set upwards) puts every rectangle left of its x.
std::vector<SearchRect> occurrence_rects(const PageTextRuns &runs, size_t first, size_t last,
                                         int dpi) {
  std::vector<SearchRect> rects;
  const bool leftwards = runs.runs[first].relation == 3;
  for (size_t k = first; k <= last; ++k) {
    const PageTextRun &r = runs.runs[k];
    if (r.unit_count == 0) continue;
    const double left = leftwards ? r.x - r.width : r.x;
    const double whole = std::trunc(r.height);
    SearchRect rect{thousandths(left, dpi), thousandths(r.y - whole, dpi),
                    thousandths(left + r.width, dpi), thousandths(r.y + (r.height - whole), dpi)};
    rects.push_back(rect);
  }
  return rects;
}

// Rectangles with the same top merge into one that covers them all.
std::vector<SearchRect> merge_lines(const std::vector<SearchRect> &rects) {
  std::vector<SearchRect> merged;
  for (const SearchRect &r : rects) {
    if (!merged.empty() && merged.back().top == r.top) {
      SearchRect &m = merged.back();
      m.left = std::min(m.left, r.left);
      m.right = std::max(m.right, r.right);
      m.bottom = std::max(m.bottom, r.bottom);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::vector<uint16_t> needle_of(const void *string, bool utf16) {
  std::vector<uint16_t> needle;
  if (string == nullptr) return needle;
  if (utf16) {
    for (const uint16_t *u = static_cast<const uint16_t *>(string); *u; ++u) needle.push_back(*u);
  } else {
    for (const char *c = static_cast<const char *>(string); *c; ++c) needle.push_back(uint8_t(*c));
  }
  return needle;
}

// The result block: one entry per occurrence, then the closing entry.
void *hit_list(const std::vector<std::vector<SearchRect>> &found) {
  SearchHit *list = static_cast<SearchHit *>(mem_alloc_zeroed((found.size() + 1) * sizeof(SearchHit)));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < found.size(); ++i) {
    const size_t bytes = found[i].size() * sizeof(SearchRect);
    list[i].rects = static_cast<SearchRect *>(mem_alloc(bytes));
    if (list[i].rects == nullptr) {
      pagetext_free_hits(list);
      return nullptr;
    }
    std::copy(found[i].begin(), found[i].end(), list[i].rects);
    list[i].count = int(found[i].size());
  }
  return list;
}

}  // namespace

bool pagetext_first_page(const char *text, size_t *end, int *dpi) {
  if (text == nullptr) return false;
  const size_t extent = pagetext_text_extent(text);
  *dpi = pagetext_find_xdpi(text, extent);
  *end = pagetext_find(text, extent, 0, "%%EOF");
  return *dpi != -1;
}

void pagetext_collect_runs(const char *text, size_t end, PageTextRuns *out) {
  char value[64];
  int found = 0;
  for (size_t pos = 0; pos < end;) {
    PageTextRun run;
    run.start = pos;
    size_t p = pagetext_find_value(text, end, "/Xpos", pos, value, sizeof value, &found);
    if (found != 0) break;
    run.x = pagetext_parse_real(value);
    p = pagetext_find_value(text, end, "/Ypos", p, value, sizeof value, &found);
    if (found != 0) break;
    run.y = pagetext_parse_real(value);
    p = pagetext_find_value(text, end, "/Ysize", p, nullptr, 0, &found);
    if (found != 0) break;
    const size_t tag = pagetext_find(text, end, p, "%%SOT");
    if (tag >= end) break;
    run.tag = tag;
    run.utf16 = tag + 5 < end && text[tag + 5] == 'U';
    run.width = sum_of(text, run.start, tag, "/Xsize");
    run.height = sum_of(text, run.start, tag, "/Ysize");
    run.first_unit = out->units.size();
    pos = read_run(text, end, tag, run.utf16, &out->units);
    run.unit_count = out->units.size() - run.first_unit;
    if (!out->runs.empty()) out->runs.back().relation = relation(out->runs.back(), run);
    out->runs.push_back(run);
  }
}

std::vector<std::vector<SearchRect>> pagetext_find_occurrences(const PageTextRuns &runs,
                                                               const std::vector<uint16_t> &needle,
                                                               bool exact, int dpi) {
  std::vector<std::vector<SearchRect>> found;
  const size_t n = needle.size(), total = runs.units.size();
  if (n == 0 || n > total) return found;
  const std::vector<size_t> lengths = match_lengths(needle, runs.units, exact);
  for (size_t i = 0; i + n <= total;) {
    const size_t start_run = owner(runs, i);
    if (lengths[i] >= n) {
      found.push_back(merge_lines(occurrence_rects(runs, start_run, owner(runs, i + n - 1), dpi)));
      i += n;
      continue;
    }
    // a mismatch inside the starting run resumes after the failing
    // character; one in a later run, at the next character of the start
    const size_t failing = i + lengths[i];
    i = owner(runs, failing) == start_run ? failing + 1 : i + 1;
  }
  return found;
}

void pagetext_free_hits(void *hits) {
  if (hits == nullptr) return;
  for (SearchHit *h = static_cast<SearchHit *>(hits); h->rects != nullptr; ++h) mem_free(h->rects);
  mem_free(hits);
}

void *pagetext_search(const char *text, const void *string, int case_flag, int *error,
                      int unicode) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  size_t end = 0;
  int dpi = 0;
  if (!pagetext_first_page(text, &end, &dpi)) {
    *error = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  try {
    PageTextRuns runs;
    pagetext_collect_runs(text, end, &runs);
    const auto found =
        pagetext_find_occurrences(runs, needle_of(string, unicode != 0), case_flag != 0, dpi);
    if (found.empty()) {
      *error = IMG_ERR_SEARCH;
      return nullptr;
    }
    void *list = hit_list(found);
    *error = list ? 0 : IMG_ERR_NO_MEMORY;
    return list;
  } catch (const std::bad_alloc &) {
    *error = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
}
