// The content stream of a PDF page: its buffer and the emitters that turn
// page-text drawing into operators.
#pragma once

#include <cstddef>
#include <string>

#include "documents/pagetext/writer_state.h"

int pdf_buffer_init(VectorWriterState *s);  // 0 or IMG_ERR_NO_MEMORY
int pdf_buffer_append(VectorWriterState *s, const void *bytes, size_t n);
void pdf_buffer_free(VectorWriterState *s);
// Compresses the content buffer (zlib, one finished stream) to the state's
// output: the compressed length, IMG_ERR_NO_MEMORY, IMG_ERR_IO_FAULT for a
// compression failure or IMG_ERR_WRITE. The buffer stays as it is.
int pdf_deflate_content(VectorWriterState *s);
// The same for any bytes, into `out`: 0 or a negative code.
int pdf_deflate_bytes(const void *bytes, size_t n, std::string *out);
// One formatted operator line into the content buffer.
void pdf_emit(VectorWriterState *s, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Ends an open text object ("ET" and the line end, or "ET\n" with
// newline_form) and pops a text rotation.
void pdf_close_text_object(VectorWriterState *s, bool newline_form);
// The short form inside a line: " ET " and " Q ".
void pdf_close_text_object_short(VectorWriterState *s);

void pdf_emit_moveto(VectorWriterState *s);
void pdf_emit_lineto(VectorWriterState *s);
void pdf_emit_curve(VectorWriterState *s);
void pdf_emit_rect_fill(VectorWriterState *s);
void pdf_emit_rect_stroke(VectorWriterState *s);
void pdf_emit_close_fill_stroke(VectorWriterState *s);
// values: count, then count (x, y) pairs; n is the number of values read.
void pdf_emit_polygon_fill(VectorWriterState *s, const double *values, int n);
// x y w h radius width fill
void pdf_emit_round_rect(VectorWriterState *s, const double *values);
void pdf_emit_elliptical_arc(VectorWriterState *s, double cx, double cy, double a, double b,
                             double l1, double l2, bool pie, double cos_theta, double sin_theta);
// At the "/Font" line at pos: the position to go on from, or a negative code
// when the block has no "/FontHeight" or "/FontName".
long long pdf_emit_font_select(VectorWriterState *s, size_t pos);
int pdf_emit_image_draw(VectorWriterState *s, int index);
void pdf_emit_text_run(VectorWriterState *s);
void pdf_emit_stroke_colour(VectorWriterState *s);
void pdf_emit_fill_colour(VectorWriterState *s);
void pdf_emit_path_fill_colour(VectorWriterState *s);
void pdf_emit_text_colour(VectorWriterState *s);
// Closes every graphics state and text object still open at the page end.
void pdf_emit_page_end(VectorWriterState *s);

double pdf_arc_error_ratio(double x, double c0, double c1, double c2, double c3);
double pdf_arc_error_estimate(double e1, double e2, double a, double b);
// The number of cubic segments that draw the arc e1..e2 within half a point.
int pdf_arc_segment_count(double e1, double e2, double a, double b);
