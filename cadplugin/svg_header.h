// The fix-up that gives an exported SVG document its size in points and a
// white background.
#pragma once

#include <cstddef>

// Writes the n bytes of `in` into `out` (out_size bytes) with width and
// height attributes in points on the root element and a white rectangle as
// its first child. 0, or -1 when the root has no usable viewBox or the
// result does not fit; nothing is written then.
int svg_fix_header(const char *in, size_t n, char *out, size_t out_size);

// Length of the document in a block: up to and including the first
// "</svg>" found from index 1, else up to the first NUL (or the block's
// end).
size_t svg_document_length(const char *block, size_t size);
