// Mode 0 of the PDF document writer: the page's preparation and the walk
// over its keyword lines into the content stream.
#pragma once

struct VectorWriterState;

// Page bounds, size, fonts and images: 0, or the first negative result.
int pdf_page_prepare(VectorWriterState *s);
// Appends the page's operators to the content buffer, compresses it and
// writes it to the state's stream: the compressed length, IMG_ERR_NO_MEMORY
// or IMG_ERR_IO_FAULT (a compression failure).
int pdf_interpret_page(VectorWriterState *s);
// Maps a UTF-16 unit to its WinAnsi byte ('?' when it has none).
unsigned char pdf_winansi_byte(unsigned unit);
