// Reading page-description text.
#include "documents/pagetext/pagetext_syntax.h"

#include <climits>
#include <cstring>

#include "core/memory.h"
#include "korvex.h"

namespace {

// Scans page text by byte offset. The scanners take an exclusive end and return the position they
// reached, so a caller can go on from there without rescanning. A marker search that fails returns
// end itself, which callers detect by comparison. Numbers are cut out into a small NUL-terminated
// buffer before they are parsed, since in the page they simply run up to a separator or line end.
// pagetext_text_extent differs in that it gets no length: it works out how far the text may be
// read, which is the bound the other routines need.
constexpr size_t SOF_WINDOW = 500;
constexpr size_t DPI_WINDOW = 10000;
constexpr size_t FOREIGN_LIMIT = 0x70000000;
constexpr int SOTU_UNITS = 256;

bool is_line_end(char c) { return c == '\r' || c == '\n'; }
// A tab is not a separator, so it stays part of the name or number it touches.
bool is_separator(char c) { return c == ' ' || c == '='; }

bool starts_with(const char *text, size_t end, size_t pos, const char *word) {
  size_t n = std::strlen(word);
  // Testing pos <= end first keeps the unsigned subtraction from wrapping round to a huge
  // remainder.
  return pos <= end && end - pos >= n && std::memcmp(text + pos, word, n) == 0;
}

// From a keyword at pos: past the name to the first separator, then past the
// separators; never beyond the line end.
size_t skip_to_operands(const char *text, size_t end, size_t pos) {
  while (pos < end && !is_separator(text[pos]) && !is_line_end(text[pos])) ++pos;
  while (pos < end && is_separator(text[pos])) ++pos;
  return pos;
}

size_t line_end(const char *text, size_t end, size_t pos) {
  while (pos < end && !is_line_end(text[pos])) ++pos;
  return pos;
}

// Reads one real at pos into *out (the number ends at a blank, '=', CR, LF or
// the end) and returns the position after it.
size_t read_real(const char *text, size_t end, size_t pos, double *out) {
  char number[64];
  size_t n = 0;
  while (pos < end && !is_separator(text[pos]) && !is_line_end(text[pos])) {
    // Characters past the 63rd are dropped but still stepped over, so an overlong number cannot
    // overrun the buffer and the next one is read from its proper start.
    if (n + 1 < sizeof number) number[n++] = text[pos];
    ++pos;
  }
  number[n] = 0;
  *out = pagetext_parse_real(number);
  return pos;
}

}  // namespace

size_t pagetext_find(const char *text, size_t end, size_t from, const char *needle) {
  size_t n = std::strlen(needle);
  // An empty needle counts as not found; without this test needle[0] would be compared as a NUL.
  if (n == 0 || end < n) return end;
  for (size_t i = from; i + n <= end; ++i)
    if (text[i] == needle[0] && std::memcmp(text + i, needle, n) == 0) return i;
  return end;
}

// A block known to mem_size is measured directly. Other text is walked byte by byte, with jumps
// over image data and UTF-16 runs, because a NUL or "%%EOF" inside those does not end the page.
size_t pagetext_text_extent(const char *text) {
  if (text == nullptr) return 0;
  size_t own = mem_size(text);
  if (own > 0) return own;
  size_t i = 0;
  uint64_t declared = 0;
  while (i < FOREIGN_LIMIT && text[i] != 0) {
    if (text[i] == '%' && std::strncmp(text + i, "%%EOF", 5) == 0) return i + 5;
    // The latest length is remembered until an "%%SOI" line uses it. The digit loop stops once the
    // value reaches FOREIGN_LIMIT, so the 64-bit sum cannot overflow however many digits follow.
    if (text[i] == '/' && std::strncmp(text + i, "/Length", 7) == 0) {
      size_t p = i + 7;
      while (text[p] == ' ' || text[p] == '=') ++p;
      declared = 0;
      while (text[p] >= '0' && text[p] <= '9' && declared < FOREIGN_LIMIT)
        declared = declared * 10 + uint64_t(text[p++] - '0');
      i = p;
      continue;
    }
    if (text[i] == '%' && std::strncmp(text + i, "%%SOTU", 6) == 0) {
      // UTF-16 units may hold NUL bytes: the run is read by units up to
      // the line end before its "%%EOT"
      size_t p = i + 6;
      while (text[p] != 0 && !is_line_end(text[p])) ++p;
      if (text[p] == '\r') ++p;
      if (text[p] == '\n') ++p;
      // At most 256 units, or 512 bytes, are stepped over; after that the ordinary byte scan
      // resumes. A unit of two NUL bytes also ends the run, and the outer loop then stops on it.
      for (int units = 0; units < SOTU_UNITS; ++units) {
        size_t q = p;
        if (text[q] == '\r') ++q;
        if (text[q] == '\n') ++q;
        // The marker counts only after a line end (q > p), so the same characters directly behind
        // other run bytes do not end the run.
        if (q > p && std::strncmp(text + q, "%%EOT", 5) == 0) break;
        if (text[p] == 0 && text[p + 1] == 0) break;
        p += 2;
      }
      i = p;
      continue;
    }
    if (text[i] == '%' && std::strncmp(text + i, "%%SOI", 5) == 0) {
      size_t p = i + 5;
      while (text[p] != 0 && !is_line_end(text[p])) ++p;
      while (is_line_end(text[p])) ++p;
      // A length that would lead past the limit is not followed; the extent then ends where the
      // image data begins.
      if (declared > FOREIGN_LIMIT - p) return p;
      i = p + size_t(declared);
      // Cleared so that a later image without a length of its own is not skipped by this one's.
      declared = 0;
      continue;
    }
    ++i;
  }
  return i;
}

int pagetext_page_bounds(const char *text, size_t length, size_t *start, size_t *end) {
  if (text == nullptr) return IMG_ERR_BAD_DATA;
  // The four extra bytes let a marker that starts at the last allowed offset fit: at 499 its five
  // bytes end at 504, which is the window size.
  size_t window = length < SOF_WINDOW + 4 ? length : SOF_WINDOW + 4;
  size_t sof = pagetext_find(text, window, 0, "%%SOF");
  if (sof >= window || sof >= SOF_WINDOW) return IMG_ERR_BAD_DATA;
  *start = sof;
  *end = pagetext_find(text, length, sof + 5, "%%EOF");
  return 0;
}

// Only the first '/' of a line is compared with the keyword. When it does not match, the rest of
// the line is skipped, so a '/' inside another keyword's value is not taken for a keyword.
size_t pagetext_find_value(const char *text, size_t end, const char *keyword, size_t from,
                           char *value, size_t value_size, int *found) {
  *found = -1;
  if (value && value_size) value[0] = 0;
  size_t pos = from;
  while (pos < end) {
    if (text[pos] != '/') {
      ++pos;
      continue;
    }
    if (!starts_with(text, end, pos, keyword)) {
      pos = line_end(text, end, pos);
      continue;
    }
    size_t p = skip_to_operands(text, end, pos);
    size_t stop = line_end(text, end, p);
    if (value && value_size) {
      size_t n = stop - p;
      if (n > value_size - 1) n = value_size - 1;
      std::memcpy(value, text + p, n);
      value[n] = 0;
    }
    // A value that runs into end without a line end may be cut short, so it is copied out but
    // still reported as not found.
    if (stop < end) *found = 0;
    return stop;
  }
  return pos;
}

int pagetext_parse_int(const char *text) {
  int64_t v = 0;
  for (; *text; ++text) {
    if (*text == ' ') continue;
    v = v * 10 + (*text - '0');
    // Checking after each character keeps v within about ten times the int range, so the 64-bit
    // arithmetic cannot overflow on long input.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
  }
  return int(v);
}

// Whole digits shift v by ten, while fraction digits are added with a shrinking weight. For
// "-1.25" v goes 1, 1.2, 1.25 and the sign is applied last, giving -1.25.
double pagetext_parse_real(const char *text) {
  double v = 0, weight = 0.1;
  bool negative = false, fraction = false;
  for (; *text && *text != '\r' && *text != '\n' && *text != ' '; ++text) {
    char c = *text;
    if (c == '-' && !fraction) negative = true;
    else if (c == '.') fraction = true;
    else if (c >= '0' && c <= '9') {
      if (fraction) {
        v += (c - '0') * weight;
        weight *= 0.1;
      } else {
        v = v * 10 + (c - '0');
      }
    }
  }
  return negative ? -v : v;
}

int pagetext_whole(double v) {
  // NaN is the one value unequal to itself. It and the out-of-range values must be caught before
  // the cast, which is undefined for them.
  if (!(v == v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

size_t pagetext_scan_values(const char *text, size_t end, size_t pos, double *values,
                            int capacity, int *stored) {
  size_t p = skip_to_operands(text, end, pos);
  int k = 0;
  while (p < end && !is_line_end(text[p])) {
    double v;
    p = read_real(text, end, p, &v);
    if (k < capacity) values[k] = v;
    // Counting goes on past capacity so that the whole line is consumed; the count reported in
    // *stored is clamped afterwards.
    ++k;
    while (p < end && is_separator(text[p])) ++p;
  }
  if (stored) *stored = k < capacity ? k : capacity;
  return p;
}

// Unlike pagetext_scan_values this skips no keyword: pos must already stand at the numbers or the
// separators before them. Values not reached keep their old contents.
size_t pagetext_scan_count_values(const char *text, size_t end, size_t pos, double *values,
                                  int count) {
  size_t p = pos;
  for (int k = 0; k < count; ++k) {
    while (p < end && is_separator(text[p])) ++p;
    if (p >= end || is_line_end(text[p])) break;
    p = read_real(text, end, p, &values[k]);
  }
  return p;
}

size_t pagetext_scan_run(const char *text, size_t end, size_t pos, bool utf16, bool escape,
                         char *run, size_t run_capacity, int *length) {
  size_t p = line_end(text, end, pos);
  if (utf16) {
    // one line end: CR, LF or CR LF
    if (p < end && text[p] == '\r') ++p;
    if (p < end && text[p] == '\n') ++p;
  } else {
    while (p < end && is_line_end(text[p])) ++p;
  }
  size_t stop = pagetext_find(text, end, p, "%%EOT");
  size_t last = stop;
  if (utf16) {
    if (last > p && text[last - 1] == '\n') --last;
    // The CR is dropped only if it leaves an odd byte count. Four run bytes plus CR LF make 6,
    // then 5 without the LF, then 4; with LF alone the count is already 4, so a final byte of 0x0D
    // stays in its unit.
    if (last > p && ((last - p) & 1) && text[last - 1] == '\r') --last;
  } else {
    while (last > p && is_line_end(text[last - 1])) --last;
  }
  size_t n = 0;
  for (size_t i = p; i < last; ++i) {
    char c = text[i];
    bool special = escape && (c == '(' || c == ')' || c == '\\');
    // An escaped character needs room for both bytes, so a full buffer never ends in a lone
    // backslash. The run gets no terminating NUL; *length is its only bound.
    if (n + (special ? 2 : 1) > run_capacity) break;
    if (special) run[n++] = '\\';
    run[n++] = c;
  }
  *length = int(n);
  return stop;
}

// A value whose line end lies beyond the window counts as not found, so digits cut off at the
// window's edge are not returned as a resolution.
int pagetext_find_xdpi(const char *text, size_t length) {
  size_t window = length < DPI_WINDOW ? length : DPI_WINDOW;
  char value[32];
  int found;
  pagetext_find_value(text, window, "/Xdpi", 0, value, sizeof value, &found);
  return found == 0 ? pagetext_parse_int(value) : -1;
}
