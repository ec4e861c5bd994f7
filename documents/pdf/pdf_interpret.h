// Mode 0 of the PDF document writer: the page's preparation and the walk
// over its keyword lines into the content stream.
#pragma once

#include <cstddef>

struct VectorWriterState;

// Page bounds, size, fonts and images: 0, or the first negative result.
int pdf_page_prepare(VectorWriterState *s);
// Appends the page's operators to the content buffer, compresses it and
// writes it to the state's stream: the compressed length, IMG_ERR_NO_MEMORY
// or IMG_ERR_IO_FAULT (a compression failure).
int pdf_interpret_page(VectorWriterState *s);

// What the embedding writer's walk does in its own way: font blocks, text
// runs and text rotation. With hooks the walk also leaves out what that
// writer does not draw: paths (every line is stroked by itself), polygons,
// arcs, ellipses, rounded rectangles, page rotation and "LineColor".
struct PdfWalkHooks {
  void *context = nullptr;
  // At a "/Font" block (pos just after its '/'): the position to go on
  // from, or a negative code that ends the walk.
  long long (*font)(void *context, size_t pos) = nullptr;
  // At a "%%SOT" or "%%SOTU" line, the current point set: the position to
  // go on from.
  size_t (*text_run)(void *context, size_t pos, bool utf16) = nullptr;
  void (*rotate)(void *context, double degrees) = nullptr;
};
// Walks the page's keyword lines into the content buffer and closes what
// is open at the page end: 0 or a negative code.
int pdf_walk_page(VectorWriterState *s, const PdfWalkHooks *hooks);

// Maps a UTF-16 unit to its WinAnsi byte ('?' when it has none).
unsigned char pdf_winansi_byte(unsigned unit);
// The Unicode of a WinAnsi byte ('?' for the five bytes that have none).
unsigned pdf_winansi_unicode(unsigned char byte);
