// Laying plain text out in lines and pages: the characters of the bytes,
// the width rule that breaks lines, and the page breaks.
#pragma once

#include <cstdint>

struct StreamRecord;

// Bytes of the stream read at a time.
constexpr int TEXT_READ_PIECE = 50000;
// UTF-16 units a line holds at most; a longer line is cut there.
constexpr int TEXT_LINE_UNITS = 0x10000;

// The advance in pixels of one character (1 unit, or 2 for a surrogate
// pair).
struct TextMeasure {
  int (*advance)(void *context, const uint16_t *units, int count);
  void *context;
};

struct TextLineRules {
  int usable_width;  // a line whose width passes this is broken
  int tab_size;      // blanks a tab stands for
  // Lines of single bytes in code page 1252, never broken for their width
  // (what passes the line buffer is dropped up to the line feed); nothing is
  // measured.
  bool single_bytes;
};

enum class LineEnd { Feed, Wrap, TextEnd };

struct TextLine {
  const uint16_t *units;
  int length;      // units
  int64_t width;   // pixels: the sum of the characters' advances
  LineEnd end;
  int64_t resume;  // stream offset at which the next line starts
};

// Reads a text line by line from a stream offset on. With `text_start`, a
// UTF-8 byte-order mark (EF BB BF) or a UTF-16 little-endian one (FF FE)
// there is passed over.
class TextLineReader {
 public:
  TextLineReader(StreamRecord *stream, int64_t start, const TextLineRules &rules,
                 const TextMeasure &measure, bool text_start = true);
  ~TextLineReader();
  TextLineReader(const TextLineReader &) = delete;
  TextLineReader &operator=(const TextLineReader &) = delete;

  // False when a buffer could not be allocated.
  bool ready() const { return bytes_ != nullptr && units_ != nullptr; }
  // 1 and the next line (valid until the next call), or 0 at the end of the
  // text. The pending line at the end is a line when it holds a unit.
  int next(TextLine *line);

 private:
  bool fill(int want);  // at least `want` bytes from pos_ unless the data ends
  void seek(int64_t offset);
  int take_character(uint16_t *out, int *consumed, int *kind);
  int advance(const uint16_t *units, int count);

  StreamRecord *stream_;
  TextLineRules rules_;
  TextMeasure measure_;
  uint8_t *bytes_ = nullptr;
  uint16_t *units_ = nullptr;
  int64_t base_ = 0;  // stream offset of bytes_[0]
  int have_ = 0;      // bytes held
  int pos_ = 0;       // next byte in bytes_
  bool data_end_ = false;
};

// Page breaks: a page starts at `top`; each line moves down by the line
// height, and a line that brings y to `limit` or below ends the page. The
// next page exists only when another line follows, so that a text that ends
// with the last line of a page has no empty page after it.
struct PageCursor {
  int page = 1;
  int64_t y;
  bool break_pending = false;
  int64_t break_offset = 0;  // where the pending page starts
};

struct PageFlow {
  int top, line_height, limit;
};

// Before a line is placed: starts the pending page. True when a page began.
bool page_cursor_begin_line(PageCursor &c, const PageFlow &flow);
// After a line was placed.
void page_cursor_end_line(PageCursor &c, const PageFlow &flow, int64_t resume);

// The flow of a page: the limit keeps two line heights and the bottom margin
// free.
PageFlow page_flow(int top, int page_height, int bottom, int line_height);

// Pages of the text from `start` on (at least 1), or IMG_ERR_NO_MEMORY.
int text_count_pages(StreamRecord *stream, int64_t start, const TextLineRules &rules,
                     const TextMeasure &measure, const PageFlow &flow);
// The stream offset at which page `page` (from 1) starts, or IMG_ERR_PAGE when
// the text ends before it; IMG_ERR_NO_MEMORY.
int64_t text_find_page(StreamRecord *stream, int64_t start, int page, const TextLineRules &rules,
                       const TextMeasure &measure, const PageFlow &flow);
