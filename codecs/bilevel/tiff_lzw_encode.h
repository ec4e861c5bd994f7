// LZW coding as TIFF compression 5 uses it; also serves the EPS writer.
#pragma once
#include <cstdint>

#include "core/save_frame.h"

struct StreamRecord;

// Codes rows first_row .. first_row + rows - 1 from the row source (each
// row from byte `row_offset` of the fetched row, as many bytes as `width`
// pixels of the header's depth take) and writes the code to the stream: a
// clear code first, the end code last. 0, IMG_ERR_NO_MEMORY, IMG_ERR_WRITE,
// or the row source's negative result.
int lzw_encode(const BitmapHeaderBlock *header, StreamRecord *stream, int row_offset, int32_t width,
               int rows, RowSource source, SaveFrame *frame, int first_row);
