// CCITT Group 3 and Group 4 decoders. They serve the TIFF reader, the raw
// fax entries and the other document-imaging readers; each takes its page
// description from a TiffPageInfo whose compression value chooses where the
// code comes from (the stream, in IO_BLOCK_SIZE blocks, or the caller's
// buffer holding strip_byte_counts bytes).
#pragma once
#include <cstdint>

#include "codecs/bilevel/tiff_page_info.h"
#include "core/decode_frame.h"

struct StreamRecord;

// Modified Huffman / T.4 one-dimensional coding; delivers packed 1-bit rows.
int ccitt_decode_g3_1d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                       StreamRecord *stream, LineSink line, void *user);
// T.6 (MMR); delivers run rows (length word, black-run start and end
// columns, closed by the width).
int ccitt_decode_g4(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                    StreamRecord *stream, LineSink line, void *user);
// T.4 two-dimensional coding; delivers packed 1-bit rows.
int ccitt_decode_g3_2d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                       StreamRecord *stream, LineSink line, void *user);
