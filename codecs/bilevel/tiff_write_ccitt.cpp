// TIFF page writers of the CCITT codings: Modified Huffman (code 7), Group 3
// with EOLs (8), Group 4 with reversed bits (10) or most significant bit
// first (51), and Group 4 in strips of their own T.6 streams (67).
#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/bilevel/tiff_write_layout.h"
#include "codecs/bilevel/tiff_write_rows.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

constexpr int kG4StripBytes = 800000;

// Opens the page and codes all rows as one strip through `code`.
template <typename Code>
int one_strip_page(StreamRecord *stream, const BitmapHeaderBlock *header, int compression, Code code) {
  if (!stream || !header || header->width <= 0 || header->height == 0) return IMG_ERR_BAD_DATA;
  TiffIfdPatch patch;
  int rc = tiff_begin_page(stream, header, compression, &patch);
  if (rc < 0) return rc;
  const int64_t start = stream_seek(stream, 0, 1);
  rc = code();
  if (rc < 0) return rc;
  const int64_t end = stream_seek(stream, 0, 1);
  if (end < start || end - start > 0xFFFFFFFFll) return IMG_ERR_WRITE;
  return tiff_patch_u32(stream, patch.strip_byte_counts_value, uint32_t(end - start));
}

// One strip: a T.6 stream of its rows, from a white reference line, ended
// by EOFB.
// `coder` is the image's own header, whose rows the encoder fetches.
int g4_strip(void *coder, StreamRecord *stream, const BitmapHeaderBlock *, RowSource source,
             SaveFrame *frame, int first, int rows, uint8_t *, int) {
  BitmapHeaderBlock strip = *static_cast<const BitmapHeaderBlock *>(coder);
  strip.height = rows;
  return ccitt_encode_g4_rows(stream, &strip, source, frame, 0, CCITT_OUTPUT_G4, first);
}

}  // namespace

extern "C" KORV_WRITER_VARIANT(tiff_write_g3) {
  if (variant != 2 && variant != 3) return IMG_ERR_BAD_DATA;
  // The encoder reverses the bits of kind 3 only: Modified Huffman pages
  // keep FillOrder 1.
  return one_strip_page(stream, header, variant, [&] {
    return ccitt_encode_g3(stream, header, source, frame, 1, variant);
  });
}

extern "C" KORV_WRITER(tiff_write_g4) {
  return one_strip_page(stream, header, 4, [&] {
    return ccitt_encode_g4(stream, header, source, frame, 1, CCITT_OUTPUT_G4);
  });
}

extern "C" KORV_WRITER(tiff_write_g4_msb_strips) {
  if (!stream || !header || header->width <= 0 || header->height <= 0) return IMG_ERR_BAD_DATA;
  TiffIfdPatch patch;
  int rc = tiff_begin_page(stream, header, TIFF_COMPRESSION_G4_MSB, &patch);
  if (rc < 0) return rc;
  // Strips are sized by the coded bilevel row.
  BitmapHeaderBlock bilevel = *header;
  bilevel.bits = 1;
  return tiff_write_strips(stream, &bilevel, source, frame, patch, kG4StripBytes, g4_strip,
                           const_cast<BitmapHeaderBlock *>(header), true);
}

extern "C" KORV_WRITER(tiff_write_g4_msb) {
  if (tiff_save_strips_on()) return tiff_write_g4_msb_strips(stream, header, source, frame);
  return one_strip_page(stream, header, TIFF_COMPRESSION_G4_MSB, [&] {
    return ccitt_encode_g4(stream, header, source, frame, 0, CCITT_OUTPUT_G4);
  });
}
