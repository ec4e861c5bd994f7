// IMT: one page behind a 22-byte header. Image pages hold CCITT code (T.4
// one-dimensional or T.6); text pages go to the text-page renderer.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/bilevel/doc_raster.h"
#include "codecs/bilevel/docimaging.h"
#include "codecs/bilevel/docimaging_write.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"

#pragma weak imnet_text_read

namespace {

constexpr int kHeaderBytes = 22;
constexpr uint8_t kMagic[4] = {0x27, 0x43, 0x31, 0x00};
constexpr uint32_t kKindImage = 1, kKindText = 2;
constexpr uint8_t kCodingT4 = 1, kCodingT6 = 3;
constexpr uint8_t kLsbFirst = 1;

// Header fields.
constexpr size_t kKind = 4, kCoding = 6, kHeight = 8, kRowBytes = 12, kDpi = 16, kBitOrder = 18;

// The encoder's rows cut to the declared width (a whole number of bytes):
// the caller's row source fetches full rows into a buffer of its own size.
struct NarrowSource {
  SaveFrame frame;  // first: the encoder hands this pointer back
  SaveFrame *outer;
  RowSource inner;
  uint8_t *wide;
  int wide_length;  // packed length of a full row
  int32_t width;    // the declared width
};

int narrow_row(SaveFrame *frame, uint8_t *out, int row, int length) {
  auto *n = reinterpret_cast<NarrowSource *>(frame);
  int rc = n->inner(n->outer, n->wide, row, n->wide_length);
  if (rc <= 0) {
    if (rc == 0) std::memcpy(out, n->wide, size_t(length));
    return rc;
  }
  // A RunRow: its positions inside the declared width, closed by it.
  const int32_t *in = reinterpret_cast<const int32_t *>(n->wide);
  int32_t *record = reinterpret_cast<int32_t *>(out);
  int32_t count = 1, previous = -1;
  for (int i = 1; i < rc / 4 && in[i] < n->width && in[i] > previous; ++i) {
    record[count++] = in[i];
    previous = in[i];
  }
  for (int k = 0; k < 4; ++k) record[count++] = n->width;
  if (count * 4 == dib_bytes_per_line(n->width, 1)) record[count++] = n->width;
  record[0] = count * 4;
  return record[0];
}

}  // namespace

extern "C" KORV_READER(imt_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  int64_t offset;
  uint8_t h[kHeaderBytes];
  const int head_rc = raster_read_head(first, stream, h, kHeaderBytes, &offset);
  if (head_rc < 0) return head_rc;
  const uint32_t kind = doc_le16(h + kKind);
  if (kind == kKindText) {
    // Text pages are drawn by the text-page renderer.
    if (!imnet_text_read) return IMG_ERR_UNKNOWN;
    if (stream_seek(stream, offset, 0) < 0) return IMG_ERR_READ;
    return imnet_text_read(first, line, user, header, stream);
  }
  DocimagingPage page{};
  page.data_offset = offset + kHeaderBytes;
  page.width = int64_t(doc_le32(h + kRowBytes)) * 8;
  page.height = doc_le32(h + kHeight);
  page.x_dpi = page.y_dpi = int32_t(doc_le16(h + kDpi));
  page.fill_order = h[kBitOrder] == kLsbFirst ? 2 : 1;
  if (kind != kKindImage) return docimaging_announce_only(page, user, header);
  if (h[kCoding] == kCodingT4) page.compression = 3;
  else if (h[kCoding] == kCodingT6) page.compression = 4;
  else return IMG_ERR_UNKNOWN;
  return docimaging_decode(page, line, user, header, stream);
}

// An image page of T.6 code, least significant bit first. The header holds
// the row length in bytes, so the page is as wide as its whole bytes.
extern "C" KORV_WRITER(imt_write) {
  int rc = doc_bilevel_only(header);
  if (rc < 0) return rc;
  const int32_t width = header->width / 8 * 8;
  if (width <= 0 || header->height <= 0 || !source || !frame) return IMG_ERR_BAD_DATA;
  uint8_t h[kHeaderBytes] = {};
  std::memcpy(h, kMagic, sizeof kMagic);
  doc_put_le(h, kKind, kKindImage, 2);
  h[kCoding] = kCodingT6;
  doc_put_le(h, kHeight, uint32_t(header->height), 4);
  doc_put_le(h, kRowBytes, uint32_t(width / 8), 4);
  doc_put_le(h, kDpi, uint32_t(header->x_resolution), 2);
  h[kBitOrder] = kLsbFirst;
  h[20] = 1;
  if ((rc = doc_write_header(stream, h, kHeaderBytes)) < 0) return rc;

  if (width == header->width) {
    rc = ccitt_encode_g4(stream, header, source, frame, 1, CCITT_OUTPUT_G4);
    return rc < 0 ? rc : 0;
  }
  BitmapHeaderBlock *narrow = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof *header));
  const int wide_length = dib_bytes_per_line(header->width, 1);
  const int64_t wide_bytes = std::max<int64_t>(wide_length, save_run_buffer_bytes(header->width)) + 64;
  uint8_t *wide = static_cast<uint8_t *>(mem_alloc(size_t(wide_bytes)));
  if (narrow && wide) {
    std::memcpy(narrow, header, sizeof *header);
    narrow->width = width;
    narrow->image_size = uint32_t(int64_t(dib_bytes_per_line(width, 1)) * header->height);
    std::memset(wide, 0, size_t(wide_bytes));
    NarrowSource n{*frame, frame, source, wide, wide_length, width};
    rc = ccitt_encode_g4(stream, narrow, narrow_row, &n.frame, 1, CCITT_OUTPUT_G4);
  } else {
    rc = IMG_ERR_NO_MEMORY;
  }
  mem_free(narrow);
  mem_free(wide);
  return rc < 0 ? rc : 0;
}
