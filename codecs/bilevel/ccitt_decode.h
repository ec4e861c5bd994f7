// CCITT Group 3 and Group 4 decoders. They serve the TIFF reader, the raw
// fax entries and the other document-imaging readers; each takes its page
// description from a TiffPageInfo whose compression value chooses where the
// code comes from (the stream, in IO_BLOCK_SIZE blocks, or the caller's
// buffer holding strip_byte_counts bytes).
//
// Common to all three: `rows` rows from `first_row` are decoded (never past
// the page height), each row delivered once with its top-down index. The
// buffer is read only within strip_byte_counts bytes and never changed; in
// stream mode it is the read window (IO_BLOCK_SIZE bytes at least). A row
// that holds bits which are no code ends white from there. Photometric 0
// inverts the rows; fill order 2 reverses the bits of every byte. The
// decode tables are built once for the process and shared. Results: 0,
// IMG_ERR_NO_MEMORY, IMG_ERR_BAD_DATA (a page the decoders cannot take, or
// a two-dimensional Group 3 stream without the EOL it must have), or a
// negative sink answer.
#pragma once
#include <cstdint>

#include "codecs/bilevel/tiff_page_info.h"
#include "core/decode_frame.h"

struct StreamRecord;

// Widest CCITT page decoded (wider ones are bad data). Every row goes through the slot as packed bits,
// and a Group 4 row costs a single bit of code whatever its width, so without
// a bound a few bytes of code could ask for gigabytes and minutes of work.
constexpr uint32_t CCITT_MAX_WIDTH = 1u << 16;

// Modified Huffman / T.4 one-dimensional coding; delivers packed 1-bit rows.
// Compression 2: rows start on byte boundaries; any other value (3 for TIFF
// and raw fax): EOLs between rows are read, three in a row end the page.
// 1, 128, 129 and 130 take the code from the buffer, all others from the
// stream. Rows the data does not hold are delivered white. Resolutions of 0 become 200;
// x resolution >= 2 * y resolution delivers every row twice (2r, 2r + 1).
int ccitt_decode_g3_1d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                       StreamRecord *stream, LineSink line, void *user);
// T.6 (MMR); delivers run rows (length word, black-run start and end
// columns, closed by the width; a record is never as long as a packed row).
// Compression 4 reads the stream, 2 too with rows on byte boundaries, any
// other value (45 from the TIFF strip loop) the buffer. After EOFB, the end
// of the data or a damaged row, the call's remaining rows are delivered as
// empty (white) run rows; rows after the call are left to later calls.
int ccitt_decode_g4(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                    StreamRecord *stream, LineSink line, void *user);
// T.4 two-dimensional coding; delivers packed 1-bit rows. Compression 45
// reads the stream, 129 the buffer, both with an EOL and a tag bit before
// every row; any other value reads the buffer, tags on rows 0 and 1 only,
// row 0 one-dimensional and all later rows two-dimensional. An RTC or the
// end of the data ends the page: rows after it are not delivered.
int ccitt_decode_g3_2d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                       StreamRecord *stream, LineSink line, void *user);
