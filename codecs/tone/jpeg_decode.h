// The JPEG decoder's entry points besides its reader: the settings a caller
// leaves for the next jpeg_read and the ICC profile query.
#pragma once

#include <cstdint>

struct StreamRecord;

#pragma GCC visibility push(hidden)
extern "C" {

// Rows per TIFF strip for the next decode: the DC predictors restart at
// every strip boundary. Consumed by the next jpeg_read.
void jpeg_set_strip_rows(int rows);
// Offset of a tables-only JPEG stream (TIFF JPEGTables) for the next decode;
// bit 31 set means the components are RGB. Consumed by the next jpeg_read.
void jpeg_set_tables_offset(uint32_t offset);
// Non-zero: the three components of the next decode are taken as they are,
// without the YCbCr transform (their order stays Y/R, Cb/G, Cr/B). Consumed
// by the next jpeg_read.
void jpeg_set_components_rgb(int flag);
// Non-zero: every later decode delivers dequantised DCT coefficients
// (32-bit values, 8x8 tiles) instead of samples. Stays until changed.
void jpeg_set_coefficient_output(int flag);

// The ICC profile of the JPEG stream at the stream's start, joined from its
// "ICC_PROFILE" chunks: a block from mem_alloc that the caller frees with
// mem_free, *length its byte count; null and *length 0 when there is none.
void *jpeg_get_icc_profile(StreamRecord *stream, int page, int *length);

}  // extern "C"
#pragma GCC visibility pop
