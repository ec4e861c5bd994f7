// Text search in page text, and the redaction of page text that builds on
// it. Both take the caller's text without a length: they read the first
// page only, up to its first "%%EOF".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvex.h"

// The text runs of a page as search sees them.
struct PageTextRun {
  size_t start = 0;           // where its lines were looked up from
  size_t tag = 0;             // its "%%SOT" or "%%SOTU" line
  double x = 0, y = 0;        // "/Xpos", "/Ypos" (the baseline)
  double width = 0;           // sum of the "/Xsize" lines from start to its "%%SOT"
  double height = 0;          // sum of the "/Ysize" lines likewise
  bool utf16 = false;         // "%%SOTU"
  size_t first_unit = 0;      // its characters in PageTextRuns::units
  size_t unit_count = 0;
  int relation = 0;           // to the next run: 0 same baseline, further right;
                              // 1 same baseline, not further right; 2 next lower; 3 next higher
};

struct PageTextRuns {
  std::vector<PageTextRun> runs;
  std::vector<uint16_t> units;  // every run's characters, joined in text order
};

// The first page of a caller's text: the offset of its first "%%EOF" (or
// the end of what is readable) to *end and its "/Xdpi" to *dpi; false when
// there is no text or no "/Xdpi" within the first 10000 bytes.
bool pagetext_first_page(const char *text, size_t *end, int *dpi);

// Collects the runs of text[0, end) (throws std::bad_alloc).
void pagetext_collect_runs(const char *text, size_t end, PageTextRuns *out);

// The rectangles (thousandths of a pixel at `dpi`) of each occurrence of
// `needle` (already in character codes) in the joined runs. `exact` false
// folds A-Z onto a-z. Throws std::bad_alloc.
std::vector<std::vector<SearchRect>> pagetext_find_occurrences(const PageTextRuns &runs,
                                                               const std::vector<uint16_t> &needle,
                                                               bool exact, int dpi);

// The entry points behind IMGLOW_search_text (unicode 0: `string` is 8-bit,
// NUL-ended; 1: UTF-16LE, ended by a 0 unit) and the redaction entries.
void *pagetext_search(const char *text, const void *string, int case_flag, int *error,
                      int unicode);
char *pagetext_redact(const char *text, void *hits, int colour, int *length, int *error);
char *pagetext_redact_text(const char *text, const void *string, int case_flag, int colour,
                           int unicode, int *length, int *error);

// Releases a hit list and its rectangle blocks (null is ignored).
void pagetext_free_hits(void *hits);
