// Content-stream operators of a PDF page. Page-text coordinates run from
// the top left downwards; PDF's from the bottom left upwards, so a y becomes
// H - y - 1 against the page height H.
#include "documents/pdf/pdf_content.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "core/memory.h"
#include "documents/fonts/pdf_fonts.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pdf/pdf_tail.h"
#include "korvex.h"

namespace {

// Turns the drawing state of a page into PDF operators, gathered in a growable buffer that is
// deflated to the output once the page is complete. Emitters format through pdf_emit into the
// state's scratch and append to the buffer; while a path is open, its construction operators
// collect in path_ops instead and are copied over when it is painted or the page ends. Text runs
// leave their text object open for the next run, so the line, curve, rectangle, polygon, font and
// image emitters end it first. The last point, the selected font and the applied rotation carry
// over from call to call.
constexpr size_t BUFFER_START = 0x40000;
constexpr size_t BUFFER_STEP = 8192;
// Room that must remain free after an append; less than this makes the buffer grow.
constexpr size_t BUFFER_SLACK = 128;

// With a page height of 842, y = 0 gives 841 and y = 841 gives 0.
double flip(const VectorWriterState *s, double y) { return s->page_height - y - 1; }

void line_end(VectorWriterState *s) {
  pdf_buffer_append(s, s->line_end, std::strlen(s->line_end));
}

// Path construction goes to the path of the state while one is open, so
// that its colours can be set before it at "/EndPath".
void path_op(VectorWriterState *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into the same scratch as pdf_emit, so no argument may point into s->scratch.
void path_op(VectorWriterState *s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(s->scratch, sizeof s->scratch, format, args);
  va_end(args);
  s->path_ops += s->scratch;
  s->path_ops += s->line_end;
}

// Components run from 0 to 255 and are scaled to 0..1, so 128 is written as 0.50. Black and white
// fills take the shorter grey operator; strokes are written as RG even then.
void colour_op(VectorWriterState *s, const int *c, bool stroking) {
  if (!stroking && c[0] == 0 && c[1] == 0 && c[2] == 0) pdf_emit(s, "0 g\n");
  else if (!stroking && c[0] == 255 && c[1] == 255 && c[2] == 255) pdf_emit(s, "1 g\n");
  else
    pdf_emit(s, "%2.2f %2.2f %2.2f %s\n", c[0] / 255.0, c[1] / 255.0, c[2] / 255.0,
             stroking ? "RG" : "rg");
}

// The path's start at the last point when it has no current point yet.
void ensure_path_point(VectorWriterState *s) {
  // PDF allows l and c only after a current point, so a path that begins with a line or curve gets
  // an m first.
  if (!s->path_has_point) {
    path_op(s, "%.2f %.2f m", s->last_x, flip(s, s->last_y));
    s->path_has_point = 1;
  }
}

}  // namespace

int pdf_buffer_init(VectorWriterState *s) {
  mem_free(s->content);
  s->content = static_cast<uint8_t *>(mem_alloc(BUFFER_START));
  s->content_used = 0;
  s->content_capacity = s->content ? BUFFER_START : 0;
  return s->content ? 0 : IMG_ERR_NO_MEMORY;
}

int pdf_buffer_append(VectorWriterState *s, const void *bytes, size_t n) {
  // The buffer is made on first use, so an append after pdf_buffer_free starts a fresh one.
  if (s->content == nullptr && pdf_buffer_init(s) < 0) return IMG_ERR_NO_MEMORY;
  // With 262000 of 262144 bytes used, appending 100 needs 228 free but finds 144, so the capacity
  // becomes 270336.
  if (s->content_capacity - s->content_used < n + BUFFER_SLACK) {
    size_t want = s->content_capacity + BUFFER_STEP;
    while (want - s->content_used < n + BUFFER_SLACK) want += want / 2 + BUFFER_STEP;
    uint8_t *grown = static_cast<uint8_t *>(mem_alloc(want));
    // The old buffer is released only after the new one is filled, so a failed allocation leaves
    // the content written so far intact.
    if (grown == nullptr) return IMG_ERR_NO_MEMORY;
    std::memcpy(grown, s->content, s->content_used);
    mem_free(s->content);
    s->content = grown;
    s->content_capacity = want;
  }
  // The bytes must not lie inside the content buffer itself, since growing has freed it by now.
  std::memcpy(s->content + s->content_used, bytes, n);
  s->content_used += n;
  return 0;
}

void pdf_buffer_free(VectorWriterState *s) {
  mem_free(s->content);
  s->content = nullptr;
  s->content_used = s->content_capacity = 0;
}

int pdf_deflate_bytes(const void *bytes, size_t n, std::string *out) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return IMG_ERR_IO_FAULT;
  // deflateBound gives the worst-case size, which lets a single deflate call with Z_FINISH
  // complete the stream.
  const uLong bound = deflateBound(&z, uLong(n));
  try {
    out->resize(size_t(bound) + 64);
  } catch (...) {
    // The zlib state is not freed by a destructor, so this early return has to end it too.
    deflateEnd(&z);
    return IMG_ERR_NO_MEMORY;
  }
  z.next_in = static_cast<Bytef *>(const_cast<void *>(bytes));
  z.avail_in = uInt(n);
  z.next_out = reinterpret_cast<Bytef *>(&(*out)[0]);
  z.avail_out = uInt(out->size());
  const int zr = deflate(&z, Z_FINISH);
  // avail_out is now the unused room; taking it off leaves just the compressed bytes.
  out->resize(out->size() - z.avail_out);
  deflateEnd(&z);
  return zr == Z_STREAM_END ? 0 : IMG_ERR_IO_FAULT;
}

int pdf_deflate_content(VectorWriterState *s) {
  std::string out;
  const int rc = pdf_deflate_bytes(s->content, s->content_used, &out);
  if (rc < 0) return rc;
  // A short write counts as a failure, since a truncated stream cannot be inflated fully.
  if (vector_put(s, out.data(), out.size()) != int(out.size())) return IMG_ERR_WRITE;
  return int(out.size());
}

void pdf_emit(VectorWriterState *s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(s->scratch, sizeof s->scratch, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had, so an overlong text is cut to what
  // scratch holds without its terminating zero.
  if (size_t(n) >= sizeof s->scratch) n = int(sizeof s->scratch - 1);
  pdf_buffer_append(s, s->scratch, size_t(n));
}

// Ends the text object with `et` and pops a text rotation with `q`.
static void close_text(VectorWriterState *s, const char *et, const char *q) {
  if (!s->text_open) return;
  pdf_emit(s, "%s", et);
  s->text_open = 0;
  // The rotation is popped after ET because q and Q may not stand inside a text object. An applied
  // rotation that is no quarter turn, such as 45, pushed nothing, so Q depends on rotation_pushed.
  if (s->applied_rotation != 0) {
    s->applied_rotation = 0;
    if (s->rotation_pushed) pdf_emit(s, "%s", q);
    s->rotation_pushed = 0;
  }
}

void pdf_close_text_object(VectorWriterState *s, bool newline_form) {
  close_text(s, newline_form ? "ET\n" : std::strcmp(s->line_end, "\r\n") == 0 ? "ET\r\n" : "ET\n",
             "Q ");
}

void pdf_close_text_object_short(VectorWriterState *s) { close_text(s, " ET ", " Q "); }

// Outside a path nothing is written for the move itself; the point is only remembered as the start
// of the next line or curve.
void pdf_emit_moveto(VectorWriterState *s) {
  pdf_close_text_object(s, false);
  if (s->path_open) {
    path_op(s, "%.2f %.2f m", s->x, flip(s, s->y));
    s->path_has_point = 1;
  }
  s->last_x = s->x;
  s->last_y = s->y;
}

void pdf_emit_lineto(VectorWriterState *s) {
  pdf_close_text_object(s, false);
  if (s->path_open) {
    ensure_path_point(s);
    path_op(s, "%.2f %.2f l", s->x, flip(s, s->y));
  } else {
    // Without an open path each line is a complete path of its own, stroked at once.
    pdf_emit(s, "%.2f %.2f m %.2f %.2f l S", s->last_x, flip(s, s->last_y), s->x, flip(s, s->y));
    line_end(s);
  }
  s->last_x = s->x;
  s->last_y = s->y;
}

void pdf_emit_curve(VectorWriterState *s) {
  pdf_close_text_object(s, false);
  // Held in a local buffer because path_op and pdf_emit format into scratch and would overwrite a
  // segment kept there.
  char segment[200];
  std::snprintf(segment, sizeof segment, "%.2f %.2f %.2f %.2f %.2f %.2f c", s->x, flip(s, s->y),
                s->x2, flip(s, s->y2), s->x3, flip(s, s->y3));
  if (s->path_open) {
    ensure_path_point(s);
    path_op(s, "%s", segment);
  } else {
    pdf_emit(s, "%.2f %.2f m %s S", s->last_x, flip(s, s->last_y), segment);
    line_end(s);
  }
  // The first two points are control points; the curve ends at the third, where the next segment
  // starts.
  s->last_x = s->x3;
  s->last_y = s->y3;
}

static void rect(VectorWriterState *s, const char *op) {
  pdf_close_text_object(s, false);
  // The operator re wants the lower left corner while y is the top edge: with height 842, y = 100
  // and h = 50 the corner lies at 741 - 50 = 691.
  pdf_emit(s, "%.2f %.2f %.2f %.2f re", s->x, flip(s, s->y) - s->h, s->w, s->h);
  line_end(s);
  pdf_emit(s, "%s", op);
  line_end(s);
  s->last_x = s->x;
  s->last_y = s->y;
}

void pdf_emit_rect_fill(VectorWriterState *s) { rect(s, "F"); }
void pdf_emit_rect_stroke(VectorWriterState *s) { rect(s, "S"); }

void pdf_emit_close_fill_stroke(VectorWriterState *s) {
  if (!s->path_ops.empty()) {
    pdf_buffer_append(s, s->path_ops.data(), s->path_ops.size());
    // b closes the path, fills it and strokes it. The colours in force are those already in the
    // content buffer, as the path is copied in only now.
    pdf_emit(s, "b");
    line_end(s);
  }
  s->path_ops.clear();
  s->path_has_point = 0;
}

void pdf_emit_polygon_fill(VectorWriterState *s, const double *v, int n) {
  pdf_close_text_object_short(s);
  int count = n > 0 ? pagetext_whole(v[0]) : 0;
  // n includes the count itself, so seven values hold at most (7 - 1) / 2 = 3 points, even if the
  // count says 5.
  if (count > (n - 1) / 2) count = (n - 1) / 2;
  if (count < 1) return;
  pdf_emit_fill_colour(s);
  for (int i = 0; i < count; ++i)
    pdf_emit(s, i == 0 ? "%.3f %.3f m " : "%.3f %.3f l ", v[1 + 2 * i],
             s->page_height - v[2 + 2 * i]);
  pdf_emit(s, "h f \n");
}

void pdf_emit_round_rect(VectorWriterState *s, const double *v) {
  pdf_close_text_object(s, true);
  double x = v[0], w = v[2], h = v[3], r = v[4];
  double y = flip(s, v[1]) - h;  // lower edge
  bool fill = v[6] == 1;
  if (fill) pdf_emit_fill_colour(s);
  else pdf_emit_stroke_colour(s);
  if (v[5] > 0) pdf_emit(s, "%2.2f w\n", v[5]);
  // Distance of the control points from the ends of a quarter circle drawn as one cubic: about
  // 5.52 for a radius of 10. The outline starts on the left edge above the lower corner and runs
  // clockwise.
  double k = r * 0.552284749831;
  pdf_emit(s, "%.3f %.3f m\n", x, y + r);
  pdf_emit(s, "%.3f %.3f l\n", x, y + h - r);
  pdf_emit(s, "%.3f %.3f %.3f %.3f %.3f %.3f c\n", x, y + h - r + k, x + r - k, y + h, x + r, y + h);
  pdf_emit(s, "%.3f %.3f l\n", x + w - r, y + h);
  pdf_emit(s, "%.3f %.3f %.3f %.3f %.3f %.3f c\n", x + w - r + k, y + h, x + w, y + h - r + k, x + w,
           y + h - r);
  pdf_emit(s, "%.3f %.3f l\n", x + w, y + r);
  pdf_emit(s, "%.3f %.3f %.3f %.3f %.3f %.3f c\n", x + w, y + r - k, x + w - r + k, y, x + w - r, y);
  pdf_emit(s, "%.3f %.3f l\n", x + r, y);
  // f closes the outline implicitly and s closes it before stroking, so no h is needed.
  pdf_emit(s, fill ? "%.3f %.3f %.3f %.3f %.3f %.3f c f\n" : "%.3f %.3f %.3f %.3f %.3f %.3f c s\n",
           x + r - k, y, x, y + r - k, x, y + r);
  s->last_x = v[0];
  s->last_y = v[1];
}

long long pdf_emit_font_select(VectorWriterState *s, size_t pos) {
  pdf_close_text_object(s, true);
  char value[64];
  int found;
  // Tracks the last attribute found, so that a block whose font matches no record can be skipped
  // as a whole.
  size_t furthest = pos;
  // Each successful search overwrites value, so it must be parsed before the next call.
  auto look = [&](const char *key) {
    size_t at = pagetext_find_state_value(s, key, pos, value, sizeof value, &found);
    if (found == 0 && at > furthest) furthest = at;
    return found == 0;
  };
  if (!look("/FontHeight")) return IMG_ERR_NO_MEMORY;
  double real_height = pagetext_parse_real(value);
  int height = pagetext_whole(std::fabs(real_height));
  if (height > 10000) height = 10000;
  int bold = look("/FontBold") ? pdf_parse_uint(value) : 0;
  int italic = look("/FontItalic") ? pdf_parse_uint(value) : 0;
  // The underline value is not used; the search only moves furthest past it.
  look("/FontUnderline");
  if (!look("/FontName")) return IMG_ERR_NO_MEMORY;
  char name[64];
  pdf_font_name_value(value, name, sizeof name);
  pdf_base14_name(name);
  for (const PdfFontRecord &f : s->fonts) {
    if (f.name == name && f.bold == bold && f.italic == italic) {
      // A fractional size (8-point text of a 200-dpi AFP page is 7.92) is
      // written as it is: cut to whole points the text set too narrow.
      const double size = std::min(std::fabs(real_height), 10000.0);
      // A height of -12 is written as 12 and 7.92 as 7.92. The self-comparison is false only for
      // NaN, which falls back to the whole number.
      if (size == double(height) || !(size == size)) pdf_emit(s, "/%s %d Tf", f.resource.c_str(), height);
      else pdf_emit(s, "/%s %.2f Tf", f.resource.c_str(), size);
      line_end(s);
      s->font_selected = 1;
      return (long long)(pos + 1);
    }
  }
  return (long long)furthest;
}

int pdf_emit_image_draw(VectorWriterState *s, int index) {
  if (index < 0 || size_t(index) >= s->images.size()) return IMG_ERR_NO_MEMORY;
  const PdfImageRecord &im = s->images[size_t(index)];
  pdf_close_text_object(s, false);
  pdf_emit(s, "q");
  line_end(s);
  // An image mask is painted in the current fill colour, so black is set here; the surrounding q
  // and Q keep it from later drawing.
  if (im.mask) pdf_emit(s, "0 0 0 rg ");
  // The box covers the page units y .. y + h from the top: its lower edge
  // is H - y - h (not one unit lower, as points on the grid of lines are).
  double x = s->x, w = s->w, h = s->h;
  double r = s->page_height - s->y - h;
  int angle = im.angle % 360;
  // The matrix maps the unit square of the image onto the box. At 90 degrees with x = 10, r = 200,
  // w = 100 and h = 50, the image's origin is (10, 250), its x axis runs down 50 and its y axis
  // right 100, which covers the same box as at 0.
  if (angle == 0) pdf_emit(s, "%.2f 0 0 %.2f %.2f %.2f cm", w, h, x, r);
  else if (angle == 90) pdf_emit(s, "0 %.2f %.2f 0 %.2f %.2f cm", -h, w, x, r + h);
  else if (angle == 180) pdf_emit(s, "%.2f 0 0 %.2f %.2f %.2f cm", w, -h, x, r + h);
  else if (angle == 270) pdf_emit(s, "0 %.2f %.2f 0 %.2f %.2f cm", h, -w, x + w, r);
  else {
    // Degrees to radians, negated because PDF angles run anticlockwise and these clockwise.
    double t = -angle * 0.017453292519943295;
    pdf_emit(s, "%.2f %.2f %.2f %.2f %.2f %.2f cm", w * std::cos(t), w * std::sin(t),
             -h * std::sin(t), h * std::cos(t), x, r - h * std::sin(t));
  }
  line_end(s);
  pdf_emit(s, "/%s Do", im.resource.c_str());
  line_end(s);
  pdf_emit(s, "Q");
  line_end(s);
  return 0;
}

void pdf_emit_text_run(VectorWriterState *s) {
  // A changed rotation needs the text object ended, the old matrix popped and the new one pushed,
  // in that order; pushing without popping would combine the two rotations.
  if (s->page_rotation != s->applied_rotation) {
    if (s->text_open) {
      s->text_open = 0;
      pdf_emit(s, "ET");
      line_end(s);
    }
    if (s->rotation_pushed) {
      pdf_emit(s, "Q");
      line_end(s);
      s->rotation_pushed = 0;
    }
    int rot = s->page_rotation;
    if (rot == 90 || rot == 180 || rot == 270) {
      pdf_emit(s, "q");
      line_end(s);
      s->rotation_pushed = 1;
      if (rot == 90) pdf_emit(s, "0 -1 1 0 0 %d cm\n", s->page_height);
      else if (rot == 180) pdf_emit(s, "-1 0 0 -1 %d %d cm\n", s->page_width, s->page_height);
      else pdf_emit(s, "0 1 -1 0 %d 0 cm\n", s->page_width);
    }
    // Recorded even when it is no quarter turn and pushed nothing, so the next run with the same
    // value skips this block.
    s->applied_rotation = rot;
  }
  if (!s->text_open) {
    pdf_emit(s, "BT");
    line_end(s);
    s->text_open = 1;
  }
  if (!s->font_selected && !s->fonts.empty()) {
    // a run before any font block is set in the page's first font
    pdf_emit(s, "/%s 12 Tf", s->fonts[0].resource.c_str());
    line_end(s);
    s->font_selected = 1;
  }
  int rot = s->applied_rotation;
  // In a quarter-turned system the vertical axis spans the page width. On a 595 by 842 page at 90
  // degrees, a run at x = 10, y = 20 gets Tm 10 574, which the pushed matrix carries to (574,
  // 832).
  double H = (rot == 90 || rot == 270) ? s->page_width : s->page_height;
  // Tm replaces the text matrix instead of adding to it, so each run is placed independently of
  // the one before.
  pdf_emit(s, "1 0 0 1 %.2f %.2f Tm", s->x, H - s->y - 1);
  line_end(s);
  pdf_buffer_append(s, "(", 1);
  // Appended by length and unaltered, so zero bytes and percent signs survive; parentheses and
  // backslashes must already be in PDF string form.
  pdf_buffer_append(s, s->run, size_t(s->run_length));
  pdf_emit(s, ") Tj");
  line_end(s);
}

void pdf_emit_stroke_colour(VectorWriterState *s) { colour_op(s, s->stroke, true); }
void pdf_emit_fill_colour(VectorWriterState *s) { colour_op(s, s->fill, false); }
// Path fills and text take their colour from the state's stroke colour, though written with the
// fill operators; only pdf_emit_fill_colour reads s->fill.
void pdf_emit_path_fill_colour(VectorWriterState *s) { colour_op(s, s->stroke, false); }
void pdf_emit_text_colour(VectorWriterState *s) { colour_op(s, s->stroke, false); }

void pdf_emit_page_end(VectorWriterState *s) {
  if (!s->path_ops.empty()) {
    pdf_buffer_append(s, s->path_ops.data(), s->path_ops.size());
    // n ends a path that was never painted without drawing it.
    pdf_emit(s, "n\n");
    s->path_ops.clear();
  }
  if (s->text_open) {
    pdf_emit(s, "ET\n");
    s->text_open = 0;
  }
  // Follows ET, and balances the q of the last text rotation so that the page's stream ends at its
  // outer graphics state.
  if (s->rotation_pushed) pdf_emit(s, " Q ");
  s->rotation_pushed = 0;
  s->applied_rotation = 0;
}
