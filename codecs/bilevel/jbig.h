// JBIG glue shared by the stand-alone reader and the TIFF strip decoder and
// writer.
#pragma once
#include <cstdint>

#include "core/save_frame.h"

struct StreamRecord;
struct jbg_dec_state;
struct TiffPageInfo;
struct TiffRowSink;

// The largest decoded plane accepted, in bytes.
constexpr uint64_t JBIG_MAX_PLANE_BYTES = 1ull << 28;

// A decoded plane in its JBIG form: 1 = black, rows of `stride` bytes.
struct JbigPlane {
  uint8_t *data;  // from mem_alloc, owned by the caller
  int32_t width, height, stride;
};

// Sets the decoder's size limit from the BIE's width and height; false for a
// plane beyond JBIG_MAX_PLANE_BYTES, which the decoder must not be given.
bool jbig_bound_decoder(jbg_dec_state *s, uint32_t width, uint32_t height);

// Decodes a BIE from the stream's position. `buffer` holds `buffer_bytes`
// read bytes; at most `limit` bytes are read (-1: to the end). `prefix`, when
// given, is a 20-byte BIE header fed before the stream's data (whose first
// read returning nothing then gives IMG_ERR_READ). 0 with the plane in *out,
// IMG_ERR_BAD_DATA when nothing decoded, IMG_ERR_NO_MEMORY.
int jbig_decode_stream(StreamRecord *stream, uint8_t *buffer, int buffer_bytes, int64_t limit,
                       const uint8_t *prefix, int prefix_bytes, JbigPlane *out);

// Gathers the image's rows from `get_row` into one plane and writes it to
// the stream as a BIE. 0, the row source's negative result, IMG_ERR_WRITE
// when the stream refused bytes, IMG_ERR_NO_MEMORY.
int jbig_encode_rows(const BitmapHeaderBlock *header, StreamRecord *stream, RowSource get_row,
                     SaveFrame *client);

// The strip decoder of JBIG-coded TIFF pages (compressions 9, 32780 and
// 34661): 0, IMG_ERR_NO_MEMORY, IMG_ERR_READ for an empty strip,
// IMG_ERR_BAD_DATA when nothing decoded, or a negative sink result.
extern "C" int tiff_decode_jbig(TiffPageInfo *page, StreamRecord *stream, TiffRowSink *sink);
