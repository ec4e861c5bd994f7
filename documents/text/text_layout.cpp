// Lines and pages of plain text.
#include "documents/text/text_layout.h"

#include <climits>
#include <cstring>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/text/text_chars.h"
#include "korvex.h"

namespace {

constexpr int kPieceCapacity = TEXT_READ_PIECE + 8;
constexpr int kLongestSequence = 4;

// What next() does with a character: kSkip is dropped, kTab becomes blanks, kFeed ends the line,
// and kBlank is a unit after which the line may be broken.
enum CharKind { kSkip, kUnits, kBlank, kTab, kFeed };

}  // namespace

TextLineReader::TextLineReader(StreamRecord *stream, int64_t start, const TextLineRules &rules,
                               const TextMeasure &measure, bool text_start)
    : stream_(stream), rules_(rules), measure_(measure), base_(start) {
  bytes_ = static_cast<uint8_t *>(mem_alloc(kPieceCapacity));
  units_ = static_cast<uint16_t *>(mem_alloc(sizeof(uint16_t) * TEXT_LINE_UNITS));
  if (!ready() || !text_start) return;
  fill(3);
  static const uint8_t kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
  if (have_ >= 3 && std::memcmp(bytes_, kUtf8Mark, 3) == 0) pos_ = 3;
  else if (have_ >= 2 && bytes_[0] == 0xFF && bytes_[1] == 0xFE) pos_ = 2;
}

TextLineReader::~TextLineReader() {
  mem_free(bytes_);
  mem_free(units_);
}

bool TextLineReader::fill(int want) {
  if (have_ - pos_ >= want) return true;
  // Moves the unread bytes to the front and fills the rest of the buffer. This changes pos_ and
  // base_ together, so stream offsets stay right, but an index or pointer into bytes_ taken before
  // the call does not.
  if (!data_end_) {
    std::memmove(bytes_, bytes_ + pos_, size_t(have_ - pos_));
    base_ += pos_;
    have_ -= pos_;
    pos_ = 0;
    const int room = kPieceCapacity - have_;
    const int64_t got = stream_ ? stream_read_full_at(stream_, base_ + have_, bytes_ + have_, room)
                                : 0;
    // A short read ends the text where it ended.
    if (got < room) data_end_ = true;
    // A failed read counts as no bytes, so it ends the text just as the end of the data does.
    have_ += int(got > 0 ? got : 0);
  }
  return have_ - pos_ >= want;
}

void TextLineReader::seek(int64_t offset) {
  // An offset within the buffer only moves pos_. Any other drops the buffer, and the next fill()
  // reads from there; data_end_ is cleared because there may be data after that offset.
  if (offset >= base_ && offset <= base_ + have_) {
    pos_ = int(offset - base_);
    return;
  }
  base_ = offset;
  have_ = pos_ = 0;
  data_end_ = false;
}

int TextLineReader::advance(const uint16_t *units, int count) {
  const int w = measure_.advance ? measure_.advance(measure_.context, units, count) : 0;
  return w > 0 ? w : 0;
}

// The character at pos_: its units in out, the bytes it takes, its kind.
int TextLineReader::take_character(uint16_t *out, int *consumed, int *kind) {
  const uint8_t b = bytes_[pos_];
  *consumed = 1;
  // A carriage return is among the skipped bytes, so CR LF ends a line once, at the LF.
  if (b < 32) {
    *kind = b == 9 ? kTab : b == 10 ? kFeed : kSkip;
    return 0;
  }
  *kind = b == 32 ? kBlank : kUnits;
  if (b < 128 || rules_.single_bytes) {
    out[0] = b < 128 ? b : cp1252_unit(b);
    return 1;
  }
  // A sequence may run past the buffered bytes, so up to four are brought in first. This can move
  // the data, which is why bytes_ + pos_ is worked out again below.
  fill(kLongestSequence);
  uint32_t code;
  const int length = utf8_sequence(bytes_ + pos_, size_t(have_ - pos_), &code);
  // A byte that starts no valid sequence is taken alone as code page 1252, and decoding goes on at
  // the very next byte. Text in that code page thus stays readable without a setting.
  if (length == 0) {
    out[0] = cp1252_unit(b);
    return 1;
  }
  *consumed = length;
  return utf16_units(code, out);
}

// Collects characters in units_ until a line feed, a full buffer, the width limit or the end of
// the text. With a usable width of 50 and advances of 10, "abc def" passes the limit at "e" (60);
// the line is cut back to "abc " with 4 units and width 40, and the next one starts at offset 4.
int TextLineReader::next(TextLine *line) {
  int length = 0;
  int64_t width = 0;
  int break_length = -1;
  int64_t break_width = 0, break_resume = 0;
  auto finish = [&](LineEnd end, int64_t resume) {
    *line = TextLine{units_, length, width, end, resume};
    return 1;
  };
  for (;;) {
    if (!fill(1)) return length > 0 ? finish(LineEnd::TextEnd, base_ + pos_) : 0;
    const int64_t at = base_ + pos_;
    uint16_t chars[2];
    int consumed, kind;
    int count = take_character(chars, &consumed, &kind);
    pos_ += consumed;
    if (kind == kFeed) return finish(LineEnd::Feed, base_ + pos_);
    if (kind == kSkip) continue;
    const int need = kind == kTab ? rules_.tab_size : count;
    if (need <= 0) continue;
    if (length + need > TEXT_LINE_UNITS) {
      if (rules_.single_bytes) continue;  // past what any page shows
      // The character that did not fit is handed back and opens the next line.
      pos_ -= consumed;
      return finish(LineEnd::Wrap, at);
    }
    // A tab is a fixed number of blanks, whatever the column: with a tab size of 4 and a blank of
    // 5 pixels it adds 20. It is no place to break the line.
    if (kind == kTab) {
      static const uint16_t kBlankUnit = 0x20;
      const int64_t blank = rules_.single_bytes ? 0 : advance(&kBlankUnit, 1);
      for (int i = 0; i < need; ++i) units_[length++] = kBlankUnit;
      width += blank * need;
    } else {
      if (!rules_.single_bytes) width += advance(chars, count);
      for (int i = 0; i < count; ++i) units_[length++] = chars[i];
    }
    if (rules_.single_bytes) continue;
    if (kind == kBlank) {
      break_length = length;
      break_width = width;
      break_resume = base_ + pos_;
    }
    if (width > rules_.usable_width) {
      // Without a blank to go back to, the line keeps the character that passed the limit. Each
      // line therefore takes at least one character, even when the usable width is smaller than
      // that.
      if (break_length < 0) return finish(LineEnd::Wrap, base_ + pos_);
      length = break_length;
      width = break_width;
      // The characters after the blank were already consumed; going back lets the next line read
      // them again.
      seek(break_resume);
      return finish(LineEnd::Wrap, break_resume);
    }
  }
}

// The break is carried out only here, when a further line has turned up, and y returns to the top
// margin for it.
bool page_cursor_begin_line(PageCursor &c, const PageFlow &flow) {
  if (!c.break_pending) return false;
  c.break_pending = false;
  ++c.page;
  c.y = flow.top;
  return true;
}

void page_cursor_end_line(PageCursor &c, const PageFlow &flow, int64_t resume) {
  c.y += flow.line_height;
  if (c.y >= flow.limit) {
    c.break_pending = true;
    c.break_offset = resume;
  }
}

PageFlow page_flow(int top, int page_height, int bottom, int line_height) {
  if (line_height < 1) line_height = 1;
  // With top 10, height 100, bottom 10 and line height 8 the limit is 74. Lines start at 10, 18
  // and so on to 66, and the eighth brings y to 74 and ends the page.
  return PageFlow{top, line_height, page_height - 2 * line_height - bottom};
}

namespace {

// Lays the text out until page `stop` begins or the text ends: the last page
// reached and the offset at which it starts, or IMG_ERR_NO_MEMORY.
int walk_pages(StreamRecord *stream, int64_t start, int stop, const TextLineRules &rules,
               const TextMeasure &measure, const PageFlow &flow, int64_t *page_start) {
  TextLineReader reader(stream, start, rules, measure);
  if (!reader.ready()) return IMG_ERR_NO_MEMORY;
  PageCursor cursor;
  cursor.y = flow.top;
  *page_start = start;
  TextLine line;
  while (reader.next(&line) > 0) {
    if (page_cursor_begin_line(cursor, flow)) {
      *page_start = cursor.break_offset;
      // The line just read belongs to page `stop` and is not placed; its page's offset has been
      // stored already.
      if (cursor.page == stop) break;
    }
    page_cursor_end_line(cursor, flow, line.resume);
  }
  return cursor.page;
}

}  // namespace

int text_count_pages(StreamRecord *stream, int64_t start, const TextLineRules &rules,
                     const TextMeasure &measure, const PageFlow &flow) {
  int64_t unused;
  return walk_pages(stream, start, INT_MAX, rules, measure, flow, &unused);
}

int64_t text_find_page(StreamRecord *stream, int64_t start, int page, const TextLineRules &rules,
                       const TextMeasure &measure, const PageFlow &flow) {
  if (page <= 1) return page == 1 ? start : IMG_ERR_PAGE;
  int64_t at;
  const int reached = walk_pages(stream, start, page, rules, measure, flow, &at);
  // When the reader has no buffers, walk_pages() returns before it sets `at`, so the error must be
  // tested first.
  if (reached < 0) return reached;
  return reached == page ? at : IMG_ERR_PAGE;
}
