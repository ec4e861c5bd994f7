// DrawText: formatted text in a rectangle, with line and word breaks, tab
// expansion, prefix characters, alignment, ellipsis and measuring only.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/gdi_text_internal.h"

using namespace plat_text;

namespace {

// The text after prefix processing: '&' underlines the next character and
// "&&" stands for one '&'.
struct Prepared {
  std::vector<uint16_t> units;
  // -1 while nothing is underlined.
  int underline = -1;  // index into units
};

// "&File" becomes "File" with underline 0, and "a&&b" becomes "a&b" with none. With several
// prefixes the last one wins, and a lone '&' at the end is dropped. Without `process` the text is
// copied as it is.
void strip_prefixes(const uint16_t *text, size_t count, bool process, Prepared *out) {
  out->units.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (process && text[i] == '&') {
      if (i + 1 >= count) break;
      ++i;
      if (text[i] != '&') out->underline = int(out->units.size());
    }
    out->units.push_back(text[i]);
  }
}

struct Line {
  // A half-open range of indices into the prepared units, not into the caller's text.
  size_t begin, end;  // units drawn
  int64_t width;
};

// Lays lines out and measures them in device pixels.
class Layout {
 public:
  Layout(Realization *r, const std::vector<uint16_t> &units, unsigned flags, const TabStops &tabs,
         int extra, int64_t width_limit)
      : r_(r), u_(units), flags_(flags), tabs_(tabs), extra_(extra), limit_(width_limit) {}

  // The advance of a tab depends on x, the distance from the start of the line, so widths have to
  // be summed from left to right and cannot be added up from separate pieces.
  int advance_at(size_t i, int64_t x) const {
    if (u_[i] == '\t' && (flags_ & PLAT_DT_EXPANDTABS)) return int(std::min<int64_t>(INT_MAX, next_tab_stop(x, tabs_) - x));
    return r_->advance(r_->glyph_index(u_[i])) + extra_;
  }

  void run(std::vector<Line> *lines) const {
    size_t i = 0;
    const size_t n = u_.size();
    // Line breaks are not looked for here: '\r' and '\n' stay in the one line and are measured
    // like other units.
    if (flags_ & PLAT_DT_SINGLELINE) {
      lines->push_back(Line{0, n, width(0, n)});
      return;
    }
    // Runs at least once, so empty text still gives one empty line and its height. A break at the
    // very end adds no further line: "a\n" is one line, "a\n\nb" is three.
    do {
      size_t end = i;
      while (end < n && u_[end] != '\r' && u_[end] != '\n') ++end;
      if (flags_ & PLAT_DT_WORDBREAK) wrap(i, end, lines);
      else lines->push_back(Line{i, end, width(i, end)});
      i = end;
      // "\r\n" is a single break, and so is either character alone.
      if (i < n && u_[i] == '\r') ++i;
      if (i < n && u_[i] == '\n') ++i;
    } while (i < n);
  }

  int64_t width(size_t begin, size_t end) const {
    int64_t x = 0;
    for (size_t i = begin; i < end; ++i) x += advance_at(i, x);
    return x;
  }

 private:
  // Breaks a paragraph between words; a word wider than the limit stays
  // whole on a line of its own.
  void wrap(size_t begin, size_t end, std::vector<Line> *lines) const {
    // Each round emits one line. With advances of 10 and a limit of 50, "aaa bbb" records cut = 3
    // and cut_width = 30 at the blank, passes the limit at 60 on the second 'b', emits [0, 3) and
    // starts again at 4.
    size_t start = begin;
    while (true) {
      int64_t x = 0;
      // `cut` is the end of the last whole word seen on this line; SIZE_MAX means there is no
      // place to break yet.
      size_t i = start, cut = SIZE_MAX;
      int64_t cut_width = 0;
      while (i < end) {
        if (u_[i] == ' ') {
          // A break after the word: the blanks belong to no line.
          if (i > start) cut = i, cut_width = x;
          while (i < end && u_[i] == ' ') x += advance_at(i, x), ++i;
          continue;
        }
        x += advance_at(i, x);
        ++i;
        // Without a cut the scan goes on past the limit, which is what keeps an overlong word
        // whole.
        if (x > limit_ && cut != SIZE_MAX) break;
      }
      // The rest of the paragraph fits, or cannot be broken. Trailing blanks are left out so that
      // they do not shift centred or right-aligned text.
      if (i >= end && !(x > limit_ && cut != SIZE_MAX)) {
        size_t last = end;
        while (last > start && u_[last - 1] == ' ') --last;
        lines->push_back(Line{start, last, width(start, last)});
        return;
      }
      lines->push_back(Line{start, cut, cut_width});
      start = cut;
      while (start < end && u_[start] == ' ') ++start;
      // Only blanks were left after the cut, so no empty line is added for them.
      if (start >= end) return;
    }
  }

  Realization *r_;
  // Held by reference, like the tab stops: both must outlive the layout.
  const std::vector<uint16_t> &u_;
  unsigned flags_;
  const TabStops &tabs_;
  int extra_;
  int64_t limit_;
};

const uint16_t kEllipsis[3] = {'.', '.', '.'};

int draw_text(PlatDc *dc, const uint16_t *text, int count, PlatRect *rect, unsigned format,
              PlatDrawTextParams *params) {
  if (!dc || !rect || (!text && count != 0)) return 0;
  size_t n = count >= 0 ? size_t(count) : 0;
  if (count < 0) {
    // -1 is the one negative count accepted; it asks for the terminating zero to be found.
    if (count != -1) return 0;
    while (text[n]) ++n;
  }
  // With DT_TABSTOP the second byte is the tab size, not flags.
  unsigned flags = format;
  int tab_chars = params && params->tab_length > 0 ? params->tab_length : 8;
  if (format & PLAT_DT_TABSTOP) {
    tab_chars = int((format >> 8) & 0xFF);
    // The size byte is cleared so that the tests below do not read it as options. It also takes
    // precedence over the tab length in `params`.
    flags &= ~0xFF00u;
    if (tab_chars == 0) tab_chars = 8;
  }
  FontUse use(dc);
  if (!use.ok()) return 0;
  Realization *r = use.get();
  const DeviceMetrics &m = r->metrics();
  const TextMap &map = use.map();
  Prepared text_in;
  strip_prefixes(text, n, !(flags & PLAT_DT_NOPREFIX), &text_in);
  if (flags & PLAT_DT_HIDEPREFIX) text_in.underline = -1;

  const plat_gdi::DcState &s = dc->state;
  const PlatPoint a = plat_gdi::to_device(s, rect->left, rect->top);
  const PlatPoint b = plat_gdi::to_device(s, rect->right, rect->bottom);
  // The mapping may flip an axis, so the device corners are sorted before use.
  PlatRect box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  const int left_margin = params ? int(std::lround(std::max(0, params->left_margin) * map.sx)) : 0;
  const int right_margin = params ? int(std::lround(std::max(0, params->right_margin) * map.sx)) : 0;
  // Margins cannot turn the box inside out: in a box from 0 to 100, margins of 70 and 50 give left
  // = 70 and right = 70, a width of zero.
  box.left = int(std::min<int64_t>(box.right, int64_t(box.left) + left_margin));
  box.right = int(std::max<int64_t>(box.left, int64_t(box.right) - right_margin));

  TabStops tabs;
  // In device pixels and at least 1, so that tab stops move forward. A tab size of 4 with an
  // average character width of 7 puts a stop every 28 pixels.
  tabs.interval = std::max<int64_t>(1, int64_t(tab_chars) * m.ave_char_width);
  const int extra = device_extra(dc, map);
  const Layout layout(r, text_in.units, flags, tabs, extra, int64_t(box.right) - box.left);
  std::vector<Line> lines;
  layout.run(&lines);
  const int64_t line_height = m.height + ((flags & PLAT_DT_EXTERNALLEADING) ? m.external_leading : 0);
  const int64_t total_height = line_height * int64_t(lines.size());
  int64_t widest = 0;
  for (const Line &l : lines) widest = std::max(widest, l.width);
  // Counts the units of the input, prefix characters included, whether or not each line is painted
  // later.
  if (params) params->length_drawn = int(std::min<size_t>(INT_MAX, n));

  int64_t top = box.top;
  if (flags & PLAT_DT_SINGLELINE) {
    if (flags & PLAT_DT_VCENTER) top = box.top + (int64_t(box.bottom) - box.top - line_height) / 2;
    else if (flags & PLAT_DT_BOTTOM) top = box.bottom - line_height;
  }
  // The result is measured from the top of the box to the bottom of the text. For a box from 10 to
  // 50 and a line height of 20, centring gives top = 20 and a result of 20 + 20 - 10 = 30.
  const bool offset_result = (flags & PLAT_DT_SINGLELINE) && (flags & (PLAT_DT_VCENTER | PLAT_DT_BOTTOM));
  const int64_t result = offset_result ? top + total_height - box.top : total_height;

  if (flags & PLAT_DT_CALCRECT) {
    // The rectangle grows or shrinks to the text; left and top stay.
    const int w = use.to_logical_x(double(widest + left_margin + right_margin));
    const int h = use.to_logical_y(double(total_height));
    // On a mirrored axis the logical extent is subtracted, so that the edge still lies right of,
    // or below, the origin on the device.
    rect->right = int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, int64_t(rect->left) + (map.m.m11 < 0 ? -w : w))));
    rect->bottom = int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, int64_t(rect->top) + (map.m.m22 < 0 ? -h : h))));
    return use.to_logical_y(double(result));
  }

  const PlatRect *clip = (flags & PLAT_DT_NOCLIP) ? nullptr : &box;
  const PlatBitmap *surface = s.bitmap;
  std::vector<uint16_t> shown;
  Codes codes;
  std::vector<int> advances;
  int64_t y = top;
  for (const Line &l : lines) {
    // Lines below what can be painted are only counted.
    if (surface && y >= surface->height) break;
    // Stopping early does not affect the return value, which was worked out from all lines above.
    if (clip && y >= clip->bottom) break;
    // Lines wholly above the surface or the box are skipped, but y still advances past them.
    if (y + line_height > 0 && (!clip || y + line_height > clip->top)) {
      shown.assign(text_in.units.begin() + ptrdiff_t(l.begin), text_in.units.begin() + ptrdiff_t(l.end));
      int64_t width = l.width;
      const int64_t limit = int64_t(box.right) - box.left;
      if ((flags & PLAT_DT_END_ELLIPSIS) && width > limit) {
        // As much of the line as fits before "...".
        int64_t dots = 0;
        // Measured with the same extra spacing as the text. With a limit of 50, letters of 10 and
        // dots of 5, three letters are kept: 30 + 15 fits, 40 + 15 does not. If not even one
        // letter fits, the dots stand alone.
        for (uint16_t c : kEllipsis) dots += r->advance(r->glyph_index(c)) + extra;
        size_t keep = 0;
        int64_t x = 0;
        while (keep < shown.size()) {
          const int adv = layout.advance_at(l.begin + keep, x);
          if (x + adv + dots > limit) break;
          x += adv, ++keep;
        }
        shown.resize(keep);
        shown.insert(shown.end(), kEllipsis, kEllipsis + 3);
        width = x + dots;
      }
      decode(shown.data(), shown.size(), false, &codes);
      advances.resize(codes.code.size());
      int64_t x = 0;
      for (size_t i = 0; i < codes.code.size(); ++i) {
        // A code need not match one unit, so the tab test goes back to the unit that the code
        // starts at.
        const size_t at = codes.first_unit[i];
        const bool tab = shown[at] == '\t' && (flags & PLAT_DT_EXPANDTABS);
        // An expanded tab advances to its stop and draws nothing.
        const int adv = tab ? int(std::min<int64_t>(INT_MAX, next_tab_stop(x, tabs) - x))
                            : r->advance(r->glyph_index(codes.code[i])) + extra;
        // The blank stands in for the tab's glyph, while the advance stored below still reaches
        // the stop.
        if (tab) codes.code[i] = ' ';
        advances[i] = adv;
        x += adv;
      }
      int64_t left = box.left;
      // A line wider than the box gets a negative offset and sticks out equally on both sides; a
      // right-aligned one sticks out on the left.
      if (flags & PLAT_DT_CENTER) left = box.left + (int64_t(box.right) - box.left - width) / 2;
      else if (flags & PLAT_DT_RIGHT) left = box.right - width;
      Run run;
      run.codes = &codes;
      run.advances = &advances;
      // The index is made relative to this line, and the range check below drops it for lines that
      // do not hold the underlined character.
      const int underline = text_in.underline - int(l.begin);
      if (text_in.underline >= 0 && underline >= 0 && size_t(underline) < shown.size()) run.underline_index = underline;
      run.underline_only = (flags & PLAT_DT_PREFIXONLY) != 0;
      // Text is placed by its baseline, hence the ascent. The background is left alone when only
      // the underline is drawn.
      draw_run(dc, use, double(left), double(y + m.ascent), run, s.bk_mode == PLAT_OPAQUE && !run.underline_only, clip);
    }
    y += line_height;
  }
  return use.to_logical_y(double(result));
}

}  // namespace

int plat_draw_text_ex_w(PlatDc *dc, const uint16_t *text, int count, PlatRect *rect, unsigned format,
                        PlatDrawTextParams *params) {
  return draw_text(dc, text, count, rect, format, params);
}

int plat_draw_text_w(PlatDc *dc, const uint16_t *text, int count, PlatRect *rect, unsigned format) {
  return draw_text(dc, text, count, rect, format, nullptr);
}

// Widens the bytes first and then shares the path of the wide version. The length is settled here,
// so draw_text receives an explicit count and does not search for a terminator.
int plat_draw_text(PlatDc *dc, const char *text, int count, PlatRect *rect, unsigned format) {
  if (!text && count != 0) return 0;
  size_t n = count >= 0 ? size_t(count) : 0;
  if (count < 0) {
    if (count != -1) return 0;
    n = std::strlen(text);
  }
  // The length is passed on as an int, so anything longer is refused before the conversion.
  if (n > size_t(INT_MAX)) return 0;
  std::vector<uint16_t> wide;
  widen(text, int(n), &wide);
  return draw_text(dc, wide.data(), int(n), rect, format, nullptr);
}
