// The mode-0 page interpreter: one pass over the keyword lines of a page.
#include "documents/pdf/pdf_interpret.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "documents/fonts/pdf_fonts.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pagetext/writer_state.h"
#include "documents/pdf/pdf_content.h"
#include "documents/pdf/pdf_images.h"
#include "korvex.h"

namespace {

// Holds a whole run of either form. A UTF-16 run read into a buffer of this size has at most 2500
// units, and each gives at most two bytes once escaped, so 5000 bytes are enough.
constexpr size_t RUN_BUFFER = 5000;
constexpr double TWO_PI = 6.283185307179586;
constexpr int MAX_VALUES = 64;

// What one pass over a page carries along. `v` is scratch that the keywords share: the next scan
// writes over it, so a handler must use or copy its values before it scans again.
struct Walk {
  VectorWriterState *s;
  const char *t;
  // An offset into the text, not a length: one past the last character of the page.
  size_t end;
  const PdfWalkHooks *hooks;  // the embedding writer's walk, or null
  double v[MAX_VALUES] = {};
};

// Tests a prefix, not a whole word: "Line" also matches at "LineColor" and "SOT" at "SOTU", so the
// longer name has to be asked for first. `pos` must not lie past `end`, since the unsigned
// difference would wrap.
bool word_at(const Walk &w, size_t pos, const char *name) {
  size_t n = std::strlen(name);
  return w.end - pos >= n && std::memcmp(w.t + pos, name, n) == 0;
}

// Stops on the CR or LF itself, or at the page end; the line break is left to the caller.
size_t line_end_of(const Walk &w, size_t pos) {
  while (pos < w.end && w.t[pos] != '\r' && w.t[pos] != '\n') ++pos;
  return pos;
}

size_t values(Walk &w, size_t pos, int capacity = MAX_VALUES) {
  return pagetext_scan_values(w.t, w.end, pos, w.v, capacity);
}

// Clamps to a colour byte and drops the fraction: -3 gives 0, 127.9 gives 127, 300 gives 255.
int colour_value(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

// UTF-16 units become WinAnsi bytes, then the string escapes.
void utf16_run(VectorWriterState *s, const char *units, int n) {
  int out = 0;
  // A trailing odd byte is no unit and is dropped. The second condition keeps room for a backslash
  // and its character, so an escape is not cut in half.
  for (int i = 0; i + 1 < n && out + 2 <= int(RUN_BUFFER); i += 2) {
    // Low byte first: AC 20 reads as 0x20AC, which becomes the byte 0x80. The casts keep bytes
    // from 0x80 up from being sign-extended.
    unsigned u = uint8_t(units[i]) | unsigned(uint8_t(units[i + 1])) << 8;
    char c = char(pdf_winansi_byte(u));
    if (c == '(' || c == ')' || c == '\\') s->run[out++] = '\\';
    s->run[out++] = c;
  }
  s->run_length = out;
}

// Fills s->run and run_length, then emits them. The byte form is scanned straight into s->run,
// while UTF-16 goes through a raw buffer because it still has to be converted and escaped.
size_t text_run(Walk &w, size_t pos) {
  VectorWriterState *s = w.s;
  bool utf16 = word_at(w, pos, "SOTU");
  size_t next;
  if (utf16) {
    std::vector<char> raw(RUN_BUFFER);
    int n = 0;
    next = pagetext_scan_run(w.t, w.end, pos, true, false, raw.data(), raw.size(), &n);
    utf16_run(s, raw.data(), n);
  } else {
    next = pagetext_scan_run(w.t, w.end, pos, false, true, s->run, RUN_BUFFER, &s->run_length);
  }
  // Text starts where Xpos and Ypos last pointed. Line and rectangle keywords store their own
  // coordinates in x and y, so these must be set again before the run is emitted.
  s->x = s->last_x;
  s->y = s->last_y;
  pdf_emit_text_colour(s);
  pdf_emit_text_run(s);
  return next;
}

// "/Image" blocks are passed over with their data.
size_t skip_image(Walk &w, size_t pos) {
  char value[32];
  int found;
  // The data may hold '/' or '%' bytes that the walk would take for keywords, hence the jump by
  // the stated length. Without a length or a "%%SOI" just the rest of this line is skipped.
  size_t at = pagetext_find_value(w.t, w.end, "/Length", pos, value, sizeof value, &found);
  if (found != 0) return line_end_of(w, pos);
  int length = pagetext_parse_int(value);
  size_t soi = pagetext_find(w.t, w.end, at, "%%SOI");
  if (soi >= w.end) return line_end_of(w, pos);
  size_t data = line_end_of(w, soi);
  while (data < w.end && (w.t[data] == '\r' || w.t[data] == '\n')) ++data;
  // Compared with the room that is left, so that no sum can overflow. Data reaching past the page
  // ends the walk.
  if (length < 0 || size_t(length) > w.end - data) return w.end;
  return data + size_t(length);
}

// Takes the start point in v[0] and v[1], the end point in v[2] and v[3], the box corner in v[4]
// and v[5], and the radii in v[6] and v[7].
void draw_arc(Walk &w) {
  VectorWriterState *s = w.s;
  const double *v = w.v;
  double H = s->page_height;
  double rx = v[6], ry = v[7];
  // Page text measures y downwards, PDF upwards. With a page height of 800, a box top of 100 and a
  // vertical radius of 50, the centre is at 800 - 100 - 50 = 650.
  double cx = v[4] + v[6], cy = H - v[5] - v[7];
  double a1 = std::atan2((H - v[1]) - cy, v[0] - cx);
  double a2 = std::atan2((H - v[3]) - cy, v[2] - cx);
  double width = v[10] > 0 ? v[10] : 1;
  pdf_close_text_object_short(s);
  int mode = pagetext_whole(v[11]);
  const char *op;
  if (mode == 1) {
    pdf_emit_fill_colour(s);
    op = " f\n";
  } else if (mode == 0) {
    pdf_emit_stroke_colour(s);
    op = " S\n";
  } else {
    pdf_emit_stroke_colour(s);
    pdf_emit_fill_colour(s);
    op = " B\n";
  }
  if (mode == 0) pdf_emit(s, "%.2f w ", width);  // before the path, not inside it
  // A 1 in v[9] swaps the two angles, so the arc is drawn from its end point to its start point.
  bool reverse = v[9] == 1;
  pdf_emit_elliptical_arc(s, cx, cy, rx, ry, reverse ? a2 : a1, reverse ? a1 : a2, mode == 1, 1, 0);
  pdf_emit(s, "%s", op);
}

void draw_ellipse(Walk &w) {
  VectorWriterState *s = w.s;
  const double *v = w.v;
  double rx = v[2] * 0.5, ry = v[3] * 0.5;
  // The first four values are the box: 100 200 80 40 on a page 800 high gives radii 40 and 20 and
  // the centre (140, 580).
  double cx = v[0] + rx, cy = s->page_height - v[1] - ry;
  pdf_close_text_object(s, true);
  int mode = pagetext_whole(v[6]);
  if (mode == 1) pdf_emit_fill_colour(s);
  else if (mode == 0) pdf_emit_stroke_colour(s);
  else if (mode == 2) {
    pdf_emit_fill_colour(s);
    pdf_emit_stroke_colour(s);
  }
  if (v[5] > 0) pdf_emit(s, " %1.2f w\n", v[5]);
  double start = std::atan2(std::sin(0.0) / ry, std::cos(0.0) / rx);
  // The sine of a full turn is nearly zero, so this angle comes out near 0, like `start`; the full
  // turn added in the call below makes the sweep go right round.
  double stop = std::atan2(std::sin(TWO_PI) / ry, std::cos(TWO_PI) / rx);
  pdf_emit_elliptical_arc(s, cx, cy, rx, ry, start, stop + TWO_PI, v[11] == 1, 1, 0);
  // an ellipse painted by no mode still ends its path
  pdf_emit(s, "%s", mode == 1 ? " f \n" : mode == 0 ? " s \n" : mode == 2 ? " b \n" : " n \n");
}

// Gathers the segments in `ops` and writes them when the path ends, because PDF allows no colour
// or width operators between a path's construction and its painting.
size_t draw_path(Walk &w, size_t pos) {
  VectorWriterState *s = w.s;
  // The flags and the width are copied out at once, since the segments below are scanned into the
  // same array.
  values(w, pos, 3);
  bool fill = w.v[0] == 1, stroke = w.v[1] == 1;
  double width = w.v[2];
  double H = s->page_height;
  std::string ops;
  char line[256];
  bool has_point = false;
  size_t p = line_end_of(w, pos);
  auto paint = [&](bool closed) {
    if (ops.empty()) return;
    // A path ended by Z is filled if the fill flag is set, otherwise closed and stroked by "s".
    if (closed) {
      if (fill) pdf_emit_fill_colour(s);
      else pdf_emit_stroke_colour(s);
      pdf_buffer_append(s, ops.data(), ops.size());
      pdf_emit(s, fill ? " f\n" : " s\n");
      return;
    }
    if (stroke) pdf_emit(s, "%.2f w ", width);
    if (stroke) pdf_emit_stroke_colour(s);
    if (fill) pdf_emit_fill_colour(s);
    pdf_buffer_append(s, ops.data(), ops.size());
    pdf_emit(s, fill && stroke ? " B\n" : stroke ? " S\n" : fill ? " f\n" : " n\n");
  };
  pdf_close_text_object(s, false);
  while (p < w.end) {
    char c = w.t[p];
    // The next keyword ends the path. Its marker is left unread so that the walk finds it; a path
    // without segments paints nothing.
    if (c == '/' || c == '%') {
      paint(false);
      return p;
    }
    double *v = w.v;
    if (c == 'M' || c == 'L') {
      p = pagetext_scan_count_values(w.t, w.end, p + 1, v, 2);
      // A PDF path must begin with a move. With a page height of 800, a leading "L 10 20" first
      // writes "10.000 780.000 m", then the line to that same point.
      if (c == 'L' && !has_point) {
        std::snprintf(line, sizeof line, "%.3f %.3f m\n", v[0], H - v[1]);
        ops += line;
      }
      std::snprintf(line, sizeof line, c == 'M' ? "%.3f %.3f m\n" : "%.3f %.3f l\n", v[0], H - v[1]);
      ops += line;
      has_point = true;
      continue;
    }
    if (c == 'C') {
      p = pagetext_scan_count_values(w.t, w.end, p + 1, v, 6);
      // A curve that comes first starts from its own first control point.
      if (!has_point) {
        std::snprintf(line, sizeof line, "%.3f %.3f m\n", v[0], H - v[1]);
        ops += line;
      }
      std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.3f %.3f c\n", v[0], H - v[1], v[2],
                    H - v[3], v[4], H - v[5]);
      ops += line;
      has_point = true;
      continue;
    }
    if (c == 'Z') {
      paint(true);
      // Segments after the Z are not drawn: the walk goes on to the next '/' or '%'.
      return p + 1;
    }
    ++p;
  }
  paint(false);
  return p;
}

// One keyword at pos (just after its '/' or '%' characters): the position
// the walk goes on from.
size_t dispatch(Walk &w, size_t pos, bool *stop, int *error) {
  VectorWriterState *s = w.s;
  const char *t = w.t;
  switch (t[pos]) {
    case 'X':
      if (word_at(w, pos, "Xpos")) {
        size_t e = values(w, pos, 1);
        s->last_x = w.v[0];
        return e;
      }
      break;
    case 'Y':
      if (word_at(w, pos, "Ypos")) {
        size_t e = values(w, pos, 1);
        s->last_y = w.v[0];
        return e;
      }
      break;
    case 'C':
      if (word_at(w, pos, "Color")) {
        size_t e = values(w, pos, 3);
        for (int i = 0; i < 3; ++i) s->stroke[i] = colour_value(w.v[i]);
        return e;
      }
      if (word_at(w, pos, "Curve")) {
        size_t e = values(w, pos, 6);
        s->x = w.v[0], s->y = w.v[1], s->x2 = w.v[2], s->y2 = w.v[3], s->x3 = w.v[4], s->y3 = w.v[5];
        pdf_emit_curve(s);
        return e;
      }
      break;
    case 'L':
      if (word_at(w, pos, "LineColor")) {
        // The embedding writer's walk ignores this keyword, so there the stroke colour changes
        // through "Color" alone.
        if (w.hooks) return line_end_of(w, pos);
        size_t e = values(w, pos, 3);
        for (int i = 0; i < 3; ++i) s->stroke[i] = colour_value(w.v[i]);
        return e;
      }
      if (word_at(w, pos, "Line")) {
        size_t e = values(w, pos, 3);
        s->x = w.v[0], s->y = w.v[1];
        pdf_emit_stroke_colour(s);
        pdf_emit_lineto(s);
        return e;
      }
      break;
    case 'F':
      if (word_at(w, pos, "FillColor")) {
        size_t e = values(w, pos, 3);
        for (int i = 0; i < 3; ++i) s->fill[i] = colour_value(w.v[i]);
        return e;
      }
      if (word_at(w, pos, "FilledRectangle")) {
        size_t e = values(w, pos, 4);
        s->x = w.v[0], s->y = w.v[1], s->w = w.v[2], s->h = w.v[3];
        pdf_emit_fill_colour(s);
        pdf_emit_rect_fill(s);
        return e;
      }
      if (word_at(w, pos, "Font")) {
        char after = pos + 4 < w.end ? t[pos + 4] : '\n';
        // Tells a font block from a longer word that begins with "Font", whose line is passed
        // over. With hooks, digits and punctuation may follow directly too.
        bool block = w.hooks ? after < 'A' : after == ' ' || after == '\r' || after == '\n';
        if (block) {
          // The built-in selection is given the position of the marker before the word, the hook
          // that of the word itself.
          long long r = w.hooks ? w.hooks->font(w.hooks->context, pos)
                                : pdf_emit_font_select(s, pos > 0 ? pos - 1 : pos);
          if (r < 0) {
            *error = int(r);
            *stop = true;
            return pos;
          }
          return size_t(r) > pos ? size_t(r) : pos + 1;
        }
        return line_end_of(w, pos);
      }
      break;
    case 'S':
      if (word_at(w, pos, "SOT")) {
        if (!w.hooks) return text_run(w, pos);
        s->x = s->last_x;
        s->y = s->last_y;
        return w.hooks->text_run(w.hooks->context, pos, word_at(w, pos, "SOTU"));
      }
      if (word_at(w, pos, "StartPath")) {
        if (w.hooks) return pos + 9;  // no paths: every line is stroked by itself
        s->path_open = 1;
        s->path_has_point = 0;
        return pos + 9;
      }
      break;
    case 'E':
      if (word_at(w, pos, "EOT")) return pos + 3;
      if (word_at(w, pos, "EndPath")) {
        // The colours go out before the operator that paints the collected path, and are left out
        // when nothing was collected.
        s->path_open = 0;
        if (!s->path_ops.empty()) pdf_emit_path_fill_colour(s), pdf_emit_stroke_colour(s);
        pdf_emit_close_fill_stroke(s);
        return pos + 7;
      }
      if (word_at(w, pos, "EOF")) {
        *stop = true;
        return pos;
      }
      if (word_at(w, pos, "Ellipse") && !w.hooks) {
        size_t e = values(w, pos, 12);
        draw_ellipse(w);
        return e;
      }
      break;
    case 'M':
      if (word_at(w, pos, "Moveto")) {
        size_t e = values(w, pos, 2);
        s->x = w.v[0], s->y = w.v[1];
        pdf_emit_moveto(s);
        return e;
      }
      break;
    case 'R':
      if (word_at(w, pos, "Rectangle")) {
        size_t e = values(w, pos, 4);
        s->x = w.v[0], s->y = w.v[1], s->w = w.v[2], s->h = w.v[3];
        pdf_emit_stroke_colour(s);
        pdf_emit_rect_stroke(s);
        return e;
      }
      if (word_at(w, pos, "RoundRectangle")) {
        size_t e = values(w, pos, 7);
        // With hooks the values are still consumed, but nothing is drawn.
        if (!w.hooks) pdf_emit_round_rect(s, w.v);
        return e;
      }
      if (word_at(w, pos, "Rotate") && w.hooks) {
        size_t e = values(w, pos, 1);
        w.hooks->rotate(w.hooks->context, w.v[0]);
        return e;
      }
      break;
    case 'P':
      if (w.hooks) break;  // the embedding writer has no page rotation, polygons or paths
      if (word_at(w, pos, "PageRotate")) {
        size_t e = values(w, pos, 1);
        s->page_rotation = pagetext_whole(w.v[0]);
        return e;
      }
      if (word_at(w, pos, "Polygon")) {
        // the points the line holds, at most 1000
        double pv[2 * 1000 + 1];
        int n = 0;
        size_t e = pagetext_scan_values(t, w.end, pos, pv, int(sizeof pv / sizeof pv[0]), &n);
        pdf_emit_polygon_fill(s, pv, n);
        return e;
      }
      if (word_at(w, pos, "Path")) return draw_path(w, pos);
      break;
    case 'A':
      if (word_at(w, pos, "Arc") && !w.hooks) {
        size_t e = values(w, pos, 12);
        draw_arc(w);
        return e;
      }
      break;
    case 'D':
      if (word_at(w, pos, "DrawImage")) {
        size_t e = values(w, pos, 4);
        s->x = w.v[0], s->y = w.v[1], s->w = w.v[2], s->h = w.v[3];
        // Draws are numbered from 0 in page order, as pdf_collect_images numbers the image blocks.
        pdf_emit_image_draw(s, s->image_draws++);
        return e;
      }
      break;
    case 'I':
      if (word_at(w, pos, "Image")) return skip_image(w, pos);
      break;
    default: break;
  }
  // An unknown word returns its own position; pdf_walk_page then steps one character on and looks
  // for the next marker.
  return pos;
}

// Unicode of the Windows-1252 bytes 0x80 to 0x9F (0: no character).
const unsigned short kWinAnsiHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

}  // namespace

// Maps through the table above for 0x80 to 0x9F: 0x2014 is entry 23 and gives 0x97. Control
// characters except tab become spaces, and what has no byte becomes '?', so a surrogate pair gives
// two of them.
unsigned char pdf_winansi_byte(unsigned u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return (u < 0x20 && u != 0x09) ? ' ' : (unsigned char)u;
  for (int i = 0; i < 32; ++i)
    if (kWinAnsiHigh[i] && kWinAnsiHigh[i] == u) return (unsigned char)(0x80 + i);
  return '?';
}

// The way back: 0x97 gives 0x2014, and a byte with no character, such as 0x81, gives '?'.
unsigned pdf_winansi_unicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kWinAnsiHigh[byte - 0x80] ? kWinAnsiHigh[byte - 0x80] : '?';
  return byte;
}

// Must run before pdf_walk_page. The bounds come first because the image collection reads within
// them, and a page without a positive size is refused before fonts and images are collected.
int pdf_page_prepare(VectorWriterState *s) {
  size_t start = 0, end = 0;
  int rc = pagetext_page_bounds(s->text, s->text_length, &start, &end);
  if (rc < 0) return rc;
  s->page_start = start;
  s->page_length = end;
  s->page_rotation = 0;
  s->applied_rotation = -1;
  s->path_open = 0;
  rc = pdf_read_page_size(s);
  if (rc < 0) return rc;
  if (s->page_width <= 0 || s->page_height <= 0) return IMG_ERR_BAD_DATA;
  rc = pdf_collect_fonts(s);
  if (rc < 0) return rc;
  return pdf_collect_images(s);
}

// Sends each keyword to `dispatch`, which emits into the content buffer. The run buffer and the
// content buffer are created when absent and otherwise kept from an earlier walk.
int pdf_walk_page(VectorWriterState *s, const PdfWalkHooks *hooks) {
  if (s->run == nullptr) s->run = new (std::nothrow) char[RUN_BUFFER];
  if (s->run == nullptr) return IMG_ERR_NO_MEMORY;
  s->text_open = 0;
  s->image_draws = 0;
  if (s->content == nullptr && pdf_buffer_init(s) < 0) return IMG_ERR_NO_MEMORY;
  Walk w{s, s->text, s->page_length, hooks};
  size_t pos = s->page_start;
  bool stop = false;
  int error = 0;
  while (pos < w.end && !stop) {
    while (pos < w.end && w.t[pos] != '/' && w.t[pos] != '%') ++pos;
    while (pos < w.end && (w.t[pos] == '/' || w.t[pos] == '%')) ++pos;
    if (pos >= w.end) break;
    size_t next = dispatch(w, pos, &stop, &error);
    // Goes at least one character forward whatever a handler or hook returns, so the loop always
    // ends.
    pos = next > pos ? next : pos + 1;
  }
  // After a font error the page end is not emitted. "EOF" also stops the walk, but leaves `error`
  // at 0 and so ends the page normally.
  if (error < 0) return error;
  pdf_emit_page_end(s);
  return 0;
}

// Expects a prepared page, and deflates the content just when the walk succeeded.
int pdf_interpret_page(VectorWriterState *s) {
  int rc = pdf_walk_page(s, nullptr);
  return rc < 0 ? rc : pdf_deflate_content(s);
}
