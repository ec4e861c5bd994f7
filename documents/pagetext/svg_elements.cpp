// Elements of the SVG document writer: font groups, text, lines, rectangles
// and filled paths.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/stream.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pagetext/svg_writer.h"

namespace {

// Turns the current drawing state into SVG markup, sent out through svg_put and svg_put_line. Text
// lives in a font group: svg_select_font opens one from the page's font lines, and svg_write_text
// reopens one from the remembered font if none is open. Lines and rectangles are complete elements
// built from the state's coordinates and colours. A filled path is spread over several calls,
// svg_start_path, then points and curves, then svg_end_path, and a nonzero path_id marks that it
// is open. Curves outside such a path become elements of their own.
constexpr size_t FONT_VALUE = 256;

void append_format(std::string *text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string *text, const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length it wanted, not what it stored, so longer output is cut to the 511
  // characters in the buffer. One "%.3f" number always fits, as the largest double takes 309
  // digits before the point.
  text->append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

std::string rgb(const int *c) {
  std::string out;
  append_format(&out, "rgb(%d,%d,%d)", c[0], c[1], c[2]);
  return out;
}

// A face name inside a double-quoted style attribute: cut before its first
// byte of 0x80 or above; markup characters become references, controls
// (which XML cannot hold even as references) blanks, and the CSS
// declaration separator is dropped so that the name stays one property.
std::string xml_face_name(const char *value) {
  std::string out;
  for (const char *p = value; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) break;
    if (c < 0x20) out += ' ';
    else if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (c == ';' || c == '{' || c == '}') continue;
    else out += char(c);
  }
  return out;
}

// Finishes the "<g" tag that write_group has begun, so the result ends with the closing quote and
// bracket. The size is scaled by 0.75: a font_height of 16 is written as 12.00pt.
std::string font_style(const SvgWriter *w, bool underline) {
  std::string out = "style=\"font-family:" + w->face + "; ";
  append_format(&out, "font-size:%.2fpt; fill: rgb(0,0,0);", w->font_height * 0.75);
  if (w->bold) out += " font-weight: bold;";
  if (w->italic) out += " font-style: italic;";
  if (underline && w->underline) out += "text-decoration: underline;";
  out += "\">";
  return out;
}

// Any open group is closed first, so font groups follow one another instead of nesting.
void write_group(SvgWriter *w, bool underline) {
  svg_close_group(w);
  w->group_open = 1;
  svg_put_line(w, "<g");
  svg_put_line(w, font_style(w, underline));
}

// The low byte comes first: bytes 0x41 0x00 give 0x0041. The casts stop bytes of 0x80 and above
// from being sign-extended, and the caller must make sure that i + 1 is inside the run.
unsigned utf16_unit(const char *run, int i) {
  return unsigned(static_cast<unsigned char>(run[i])) |
         unsigned(static_cast<unsigned char>(run[i + 1])) << 8;
}

// The digit count is a minimum, padded with zeros; a code that needs more gets them, so 0x1F600
// with 4 digits is still written whole.
void append_reference(std::string *out, unsigned code, int digits) {
  append_format(out, "&#x%0*X;", digits, code);
}

}  // namespace

void svg_append_number(std::string *text, double v) { append_format(text, "%.3f", v); }

void svg_append_quoted_number(std::string *text, double v) { append_format(text, "\"%.3f\"", v); }

// An 8-bit run is copied with references only where needed, each byte of 0x80 or above standing
// for the code point of the same number. A UTF-16 run is written entirely as references, so markup
// characters in it need no case of their own.
std::string svg_run_characters(const char *run, int length, bool utf16) {
  std::string out;
  if (!utf16) {
    for (int i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(run[i]);
      size_t n = out.size();
      if (c <= 0x20) out += ' ';
      else if (c >= 0x80 || c == '&' || c == '<') append_reference(&out, c, 2);
      // "]]>" may not stand in character data
      else if (c == '>' && n >= 2 && out[n - 1] == ']' && out[n - 2] == ']') append_reference(&out, c, 2);
      else out += char(c);
    }
    return out;
  }
  // The bound needs a whole unit, so an odd last byte is ignored.
  for (int i = 0; i + 1 < length; i += 2) {
    unsigned u = utf16_unit(run, i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < length) {
      unsigned low = utf16_unit(run, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair into one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600. The extra step of 2 skips the low half, which would otherwise be written
        // again as U+FFFD.
        append_reference(&out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), 4);
        i += 2;
        continue;
      }
    }
    // XML forbids most controls, lone surrogates, U+FFFE and U+FFFF even as references, so they
    // become a blank or the replacement character.
    if (u < 0x20) u = 0x20;
    else if ((u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) u = 0xFFFD;
    append_reference(&out, u, 4);
  }
  return out;
}

// Reads everything before changing the writer: when the height or the name is missing it returns
// false and the previous font and group stay as they were. Missing flags count as 0.
bool svg_select_font(SvgWriter *w, size_t pos) {
  VectorWriterState *s = w->s;
  char value[FONT_VALUE];
  int found = -1;
  auto look = [&](const char *key) {
    pagetext_find_state_value(s, key, pos, value, sizeof value, &found);
    return found == 0;
  };
  auto flag = [&](const char *key) { return look(key) ? pagetext_parse_int(value) : 0; };
  if (!look("/FontHeight")) return false;
  // Parsed at once because the flag lookups below reuse the same value buffer. The sign of the
  // height is dropped.
  double height = std::fabs(pagetext_parse_real(value));
  int bold = flag("/FontBold"), italic = flag("/FontItalic"), underline = flag("/FontUnderline");
  if (!look("/FontName")) return false;
  w->face = xml_face_name(value);
  w->font_height = height > 1e6 ? 1e6 : height;
  w->bold = bold;
  w->italic = italic;
  w->underline = underline;
  write_group(w, true);
  return true;
}

// Reopens a group with the remembered face, size, weight and slant, without the underline.
void svg_open_font_group(SvgWriter *w) { write_group(w, false); }

void svg_write_text(SvgWriter *w, bool utf16) {
  VectorWriterState *s = w->s;
  if (!w->group_open) svg_open_font_group(w);
  std::string head = "<text";
  const int black[3] = {0, 0, 0};
  // The font group already fills in black, so only another colour needs a style on the element.
  if (std::memcmp(s->stroke, black, sizeof black) != 0)
    head = "<text style=\"fill:" + rgb(s->stroke) + ";\"";
  double x = s->x, y = s->y;
  // Turns the position along with the page. With a page_width of 600, the point (100, 50) becomes
  // (550, 100) at 90 degrees; with a page_height of 800 it becomes (50, 700) at 270.
  if (s->page_rotation == 90) {
    x = s->page_width - s->y;
    y = s->x;
  } else if (s->page_rotation == 270) {
    x = s->y;
    y = s->page_height - s->x;
  }
  head += " x=";
  svg_append_quoted_number(&head, x);
  head += " y=";
  svg_append_quoted_number(&head, y);
  // A page turned by 90 or 270 overrides the run's own rotation; the two are not added.
  int rotation = s->page_rotation == 90 || s->page_rotation == 270 ? s->page_rotation : w->run_rotation;
  if (rotation != 0) {
    // The text's own position is the centre of rotation, so the text turns while its starting
    // point stays put.
    append_format(&head, " transform=\"rotate(%d,", rotation);
    svg_append_number(&head, x);
    head += ',';
    svg_append_number(&head, y);
    head += ") \"";
  }
  head += ">";
  svg_put(w, head);
  svg_put(w, svg_run_characters(s->run, s->run_length, utf16));
  svg_put_line(w, "</text>");
}

// Draws from the last point to the current one and leaves both unchanged; moving the last point on
// is up to the caller.
void svg_write_line_element(SvgWriter *w) {
  const VectorWriterState *s = w->s;
  std::string e = "<line x1=";
  svg_append_quoted_number(&e, s->last_x);
  e += " y1=";
  svg_append_quoted_number(&e, s->last_y);
  e += " x2=";
  svg_append_quoted_number(&e, s->x);
  e += " y2=";
  svg_append_quoted_number(&e, s->y);
  e += " style=\"stroke: " + rgb(s->stroke) + ";\"/>";
  svg_put_line(w, e);
}

std::string svg_box_attributes(const VectorWriterState *s) {
  std::string e = " x=";
  svg_append_quoted_number(&e, s->x);
  e += " y=";
  svg_append_quoted_number(&e, s->y);
  e += " width=";
  svg_append_quoted_number(&e, s->w);
  e += " height=";
  svg_append_quoted_number(&e, s->h);
  return e;
}

void svg_write_rect(SvgWriter *w) {
  svg_put_line(w, "<rect" + svg_box_attributes(w->s) + " style=\"fill:none;stroke: " + rgb(w->s->stroke) + ";\"/>");
}

void svg_write_filled_rect(SvgWriter *w) {
  svg_put_line(w, "<rect" + svg_box_attributes(w->s) + " style=\"fill:" + rgb(w->s->fill) + ";\"/>");
}

// The font group is closed first so that the definition does not land inside it; the next text
// opens a new one. The stream position serves as the id because it grows with the output, and it
// must not be 0, which means that no path is open.
void svg_start_path(SvgWriter *w) {
  svg_close_group(w);
  int64_t at = w->s->out ? stream_seek(w->s->out, 0, 1) : 0;
  // an id of its own even where the stream cannot tell its position
  w->path_id = at > 0 ? at : 1;
  w->s->path_has_point = 0;
  svg_put_line(w, "<defs>");
  std::string e;
  append_format(&e, "<path id=\"ID%lld\" d = \"", w->path_id);
  svg_put_line(w, e);
}

void svg_write_path_point(SvgWriter *w, char op, double x, double y) {
  // path data begins with a move: a line first starts at the current point
  if (op == 'L' && !w->s->path_has_point) svg_write_path_point(w, 'M', w->s->last_x, w->s->last_y);
  w->s->path_has_point = 1;
  std::string e(1, op);
  e += ' ';
  svg_append_number(&e, x);
  e += ' ';
  svg_append_number(&e, y);
  svg_put_line(w, e);
}

// v holds six numbers: two control points, then the end point. Outside an open path the curve
// becomes a complete element with its own move and stroke; inside one it only adds to the path
// data, after a move if nothing has been written yet.
void svg_write_curve(SvgWriter *w, const double *v) {
  VectorWriterState *s = w->s;
  std::string e;
  if (w->path_id == 0) {
    e = "<path d=\"M ";
    svg_append_number(&e, s->last_x);
    e += ' ';
    svg_append_number(&e, s->last_y);
    e += ' ';
  } else if (!s->path_has_point) {
    svg_write_path_point(w, 'M', s->last_x, s->last_y);
  }
  e += 'C';
  for (int i = 0; i < 6; ++i) {
    e += ' ';
    svg_append_number(&e, v[i]);
  }
  if (w->path_id == 0) e += "\" style=\"fill: none; stroke: " + rgb(s->stroke) + ";\"/>";
  else s->path_has_point = 1;
  svg_put_line(w, e);
}

// Does nothing when no path is open. Content of "<defs>" is not drawn by itself, so the "<use>"
// element is what shows the path, and it takes its fill from the group around it. With the
// even-odd rule an area enclosed twice is left as a hole.
void svg_end_path(SvgWriter *w) {
  if (w->path_id == 0) return;
  svg_put_line(w, "\"/>");
  svg_put_line(w, "</defs>");
  svg_put_line(w, "<g>");
  svg_put_line(w, "<g style=\"fill-rule:evenodd; fill: " + rgb(w->s->stroke) + ";\">");
  std::string e;
  append_format(&e, "<use xlink:href=\"#ID%lld\"/>", w->path_id);
  svg_put_line(w, e);
  svg_put_line(w, "</g>");
  svg_put_line(w, "</g>");
  // Back to 0 so that a later curve is written as an element of its own.
  w->path_id = 0;
}
