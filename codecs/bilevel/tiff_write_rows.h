// Row services the TIFF page writers share.
#pragma once
#include <cstdint>

#include "codecs/bilevel/tiff_write_layout.h"
#include "core/save_frame.h"

struct StreamRecord;

// Codes rows [first, first + rows) of the image as one strip at the
// stream's position. `row` holds `fetch` bytes (the bitmap row size).
typedef int (*TiffStripCoder)(void *coder, StreamRecord *stream, const BitmapHeaderBlock *header,
                              RowSource source, SaveFrame *frame, int first, int rows,
                              uint8_t *row, int fetch);

// Rows per strip for strips of about `strip_bytes`: 10 when that gives
// fewer than 5.
int tiff_rows_per_strip(int64_t strip_bytes, int64_t row_bytes);

// Blue, green, red pixels (24 bits, and 32 bits with a non-zero
// compression field) turned into red, green, blue in place.
void tiff_rgb_order(uint8_t *row, int width, int bits, uint32_t compression);

// Writes the page's data after its IFD: one strip, or with the strips
// switch on (or `always_strips`) strips of about `strip_bytes` (0: always
// one strip), each coded by `code`, and patches the strip fields.
int tiff_write_strips(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source,
                      SaveFrame *frame, const TiffIfdPatch &patch, int strip_bytes,
                      TiffStripCoder code, void *coder, bool always_strips = false);

// PackBits of one row of `bytes` bytes, written to the stream. 0 or
// IMG_ERR_WRITE.
int tiff_packbits_row(StreamRecord *stream, const uint8_t *row, int bytes);
