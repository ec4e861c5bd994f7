// Reading page-description text: page bounds, keyword values, numbers and
// text runs. Every routine is bounded by the length it is given.
#pragma once

#include <cstddef>
#include <cstdint>

// How far a caller's text may be read: the size of one of our blocks, else
// the bytes up to the first page end, else up to the first NUL outside
// image data (stepped over by its declared length) and UTF-16 runs (read by
// units).
size_t pagetext_text_extent(const char *text);

// The first page of a text of `length` bytes: the offset of the "%%SOF"
// (which must start within the first 500 bytes) and of the first "%%EOF"
// after it, or `length` when there is none. 0, or IMG_ERR_BAD_DATA.
int pagetext_page_bounds(const char *text, size_t length, size_t *start, size_t *end);

// Forward from `from` to `end`: the next '/' that starts `keyword` (given
// with its '/', a prefix comparison). The value after the separator (blanks
// and '=') up to the line end goes to value (NUL-terminated, cut to
// value_size - 1). The result is the position of the value's line end; *found
// is 0 when the keyword was found and its line ends inside the page, else -1.
size_t pagetext_find_value(const char *text, size_t end, const char *keyword, size_t from,
                           char *value, size_t value_size, int *found);

// Unsigned decimal: every character but the blank counts as a digit up to
// the NUL (saturating).
int pagetext_parse_int(const char *text);
// Digits with an optional '.' and fraction; a '-' anywhere before the point
// makes the value negative; stops at NUL, CR, LF or blank.
double pagetext_parse_real(const char *text);
// A real as a whole number: truncated, clamped to the int range (NaN is 0).
int pagetext_whole(double v);

// The numbers of the keyword line at `pos` into values[0 .. capacity-1]
// (elements past the line's numbers keep their values), their count to
// *stored when it is given. The result is the position of the line's end.
size_t pagetext_scan_values(const char *text, size_t end, size_t pos, double *values,
                            int capacity, int *stored = nullptr);
// At most `count` numbers from `pos` on, stopping at CR or LF.
size_t pagetext_scan_count_values(const char *text, size_t end, size_t pos, double *values,
                                  int count);

// The run text after the "%%SOT" / "%%SOTU" line at `pos`, up to "%%EOT".
// An 8-bit run loses the CR and LF bytes around it; a UTF-16 run loses only
// the line ends that frame it, so its units stay whole. `escape` puts a
// backslash before '(', ')' and '\'. At most run_capacity bytes are stored;
// *length gets the count. The result is the position after the run text.
size_t pagetext_scan_run(const char *text, size_t end, size_t pos, bool utf16, bool escape,
                         char *run, size_t run_capacity, int *length);

// The "/Xdpi" value, which must stand within the first 10000 bytes: the
// value, or -1.
int pagetext_find_xdpi(const char *text, size_t length);

// Position of the next occurrence of `needle` in [from, end), or end.
size_t pagetext_find(const char *text, size_t end, size_t from, const char *needle);
