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

// Decoded bit planes in their JBIG form: 1 = black, rows of `stride` bytes;
// plane k (0 the most significant) begins at data + k * height * stride.
struct JbigPlane {
  uint8_t *data;  // from mem_alloc, owned by the caller
  int32_t width, height, stride, planes;
};

// Sets the decoder's size limit from the BIE header's width and height;
// false for planes beyond JBIG_MAX_PLANE_BYTES in all, which the decoder
// must not be given.
bool jbig_bound_decoder(jbg_dec_state *s, const uint8_t *bie);

// Whether a BIE whose header is `bie`, followed by `data_bytes` bytes (-1:
// unknown), asks for no more decoding work than such data can carry: 64 Ki
// pixels a byte beyond 160 Mi pixels with typical prediction, 32 Mi without.
bool jbig_work_fits(const uint8_t *bie, int64_t data_bytes);

// Decodes a BIE of `planes` bit planes from the stream's position (a BIE of
// another count is refused). `buffer` holds `buffer_bytes` read bytes; at
// most `limit` bytes are read (-1: to the end). `prefix`, when given, is a
// 20-byte BIE header fed before the stream's data (whose first read
// returning nothing then gives IMG_ERR_READ). 0 with the planes in *out
// (of a stream that stopped early only the rows it holds in full),
// IMG_ERR_BAD_DATA when nothing decoded, IMG_ERR_NO_MEMORY. One or two
// planes.
int jbig_decode_stream(StreamRecord *stream, uint8_t *buffer, int buffer_bytes, int64_t limit,
                       const uint8_t *prefix, int prefix_bytes, int planes, JbigPlane *out);

// Gathers the image's rows from `get_row` into one plane and writes it to
// the stream as a BIE. 0, the row source's negative result, IMG_ERR_WRITE
// when the stream refused bytes, IMG_ERR_NO_MEMORY.
int jbig_encode_rows(const BitmapHeaderBlock *header, StreamRecord *stream, RowSource get_row,
                     SaveFrame *client);

// The strip decoder of JBIG-coded TIFF pages (compressions 9, 32780 and
// 34661): 0, IMG_ERR_NO_MEMORY, IMG_ERR_READ for an empty strip,
// IMG_ERR_BAD_DATA when nothing decoded, or a negative sink result.
extern "C" int tiff_decode_jbig(TiffPageInfo *page, StreamRecord *stream, TiffRowSink *sink);
