// The SVG document writer: one page of page-description text as one SVG 1.1
// document, one user unit to the point.
#pragma once

#include <cstddef>
#include <string>

#include "documents/pagetext/writer_state.h"

struct StreamRecord;

// Writes the first page of the text as an SVG document into the stream: 0,
// or IMG_ERR_NO_MEMORY when the writer's state cannot be had. A text without
// a page ("%%SOF" in its first 500 bytes, a page size) gives an empty drawing.
int svg_write_document(StreamRecord *stream, const char *text);

// What the writer keeps beside the shared page state.
struct SvgWriter {
  VectorWriterState *s = nullptr;
  std::string face;        // face name of the current font, XML-safe
  double font_height = 0;  // points
  int bold = 0, italic = 0, underline = 0;
  int run_rotation = 0;    // degrees, for the next text run only
  int group_open = 0;      // a "<g" with font attributes is open
  long long path_id = 0;   // 0 when no path is open
};

// Page bounds and size into the state: 0 or IMG_ERR_BAD_DATA (no page).
int svg_page_prepare(SvgWriter *w);
void svg_write_header(SvgWriter *w);
// Walks the page and writes its elements: 0 or IMG_ERR_NO_MEMORY.
int svg_interpret_page(SvgWriter *w);
void svg_close_group(SvgWriter *w);

// The font block whose "Font" keyword stands at pos: false when it has no
// "/FontHeight" or "/FontName" (the page's drawing ends there).
bool svg_select_font(SvgWriter *w, size_t pos);
void svg_open_font_group(SvgWriter *w);
// The run text held in the state at the state's first point.
void svg_write_text(SvgWriter *w, bool utf16);
// "/Line" outside a path, from the current point to the first point.
void svg_write_line_element(SvgWriter *w);
// The x, y, width and height attributes of the state's box, each after a blank.
std::string svg_box_attributes(const VectorWriterState *s);
void svg_write_rect(SvgWriter *w);
void svg_write_filled_rect(SvgWriter *w);
void svg_start_path(SvgWriter *w);
void svg_end_path(SvgWriter *w);
// "M" or "L" path data of the open path.
void svg_write_path_point(SvgWriter *w, char op, double x, double y);
// "/Curve": the two control points and the end point in v[0..5], from the
// current point; path data of the open path, else a stroked path element.
void svg_write_curve(SvgWriter *w, const double *v);
// The image block whose "Image" keyword stands at pos: the position the walk
// goes on from, or -1 when its data block cannot be had.
long long svg_emit_image(SvgWriter *w, size_t pos);
void svg_write_base64(SvgWriter *w, const unsigned char *bytes, size_t length);

// Numbers: "%.3f", plain or in double quotes.
void svg_append_number(std::string *text, double v);
void svg_append_quoted_number(std::string *text, double v);
// Output of the writer, and a line with the state's line end.
void svg_put(SvgWriter *w, const std::string &text);
void svg_put_line(SvgWriter *w, const std::string &text);
// The run text as XML character data: 8-bit bytes, or UTF-16LE units with
// surrogate pairs joined; what XML cannot hold becomes a blank or U+FFFD.
std::string svg_run_characters(const char *run, int length, bool utf16);
