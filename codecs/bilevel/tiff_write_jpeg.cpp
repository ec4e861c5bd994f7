// TIFF pages holding one JPEG stream: new-style (compression 7, YCbCr with
// the stream's subsampling) and old-style (compression 6, the stream found
// through JPEGInterchangeFormat).
#include <cstring>

#include "codecs/bilevel/tiff_write_layout.h"
#include "codecs/tone/jpeg_encode.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"

extern "C" KORV_WRITER_VARIANT(tiff_write_jpeg) {
  if (!stream || !header || !source || (variant != 0 && variant != 1)) return IMG_ERR_BAD_DATA;
  const int compression = variant == 1 ? 7 : 6;
  int components = 0, h = 1, v = 1;
  int rc = jpeg_write_layout(header, &components, &h, &v);
  if (rc < 0) return rc;
  // CMYK streams carry the inverted samples of their APP14 convention,
  // which TIFF readers take as they are: such pages are not written.
  if (components == 4) return IMG_ERR_DEPTH;

  // The directory describes the samples the stream holds: one grey
  // component or three colour components, whatever the image's own depth
  // and palette.
  BitmapHeaderBlock described;
  std::memset(&described, 0, sizeof described);
  std::memcpy(&described, header, IMG_HEADER_BYTES);
  if (components == 1) {
    described.bits = 8;
    for (int i = 0; i < 256; ++i) {
      PaletteEntry &e = described.palette[i];
      e.blue = e.green = e.red = uint8_t(i);
      e.zero = 0;
    }
  } else {
    described.bits = 24;
  }
  described.compression = 0;

  // Colour streams are YCbCr in both styles: readers take an old-style page
  // marked RGB as YCbCr anyway, and want the subsampling the stream has.
  TiffExtraTag extra[2];
  int extras = 0;
  if (components == 3) extra[extras++] = {530, 3, 2, uint32_t(h) | uint32_t(v) << 16};  // YCbCrSubSampling
  if (compression == 6) extra[extras++] = {514, 4, 1, 0};  // JPEGInterchangeFormatLength
  TiffIfdPatch patch{};
  TiffExtraTags tags{extra, extras};
  if (components == 3) tags.photometric = 6;
  rc = tiff_begin_page(stream, &described, compression, &patch, true, tags);
  if (rc < 0) return rc;
  const int64_t start = stream_seek(stream, 0, 1);
  rc = jpeg_write(stream, header, source, frame);
  if (rc < 0) return rc;
  const int64_t end = stream_seek(stream, 0, 1);
  if (end < start || end - start > 0xFFFFFFFFll) return IMG_ERR_WRITE;
  rc = tiff_patch_u32(stream, patch.strip_byte_counts_value, uint32_t(end - start));
  if (rc == 0 && compression == 6) rc = tiff_patch_u32(stream, patch.jpeg_length_value, uint32_t(end - start));
  return rc;
}
