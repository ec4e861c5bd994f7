// TIFF page writers: uncompressed, PackBits, JBIG and pre-compressed data.
// Each lays out its page through tiff_begin_page, streams the rows from the
// save road's row source and patches the strip fields afterwards.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/bilevel/jbig.h"
#include "codecs/bilevel/tiff_read.h"
#include "codecs/bilevel/tiff_write_layout.h"
#include "codecs/bilevel/tiff_write_rows.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

constexpr int kPlainStripBytes = 65536;
// Uncompressed rows gathered for one write.
constexpr int64_t kPieceBytes = 1 << 18;
constexpr int kPackedStripBytes = 800000;

// Codes one row into `out` as PackBits: repeat runs of three or more equal
// bytes that start more than three bytes before the row's end, literal runs
// of at most 128 bytes that end before a pair of equal bytes.
void packbits_code(const uint8_t *row, int n, std::vector<uint8_t> *out) {
  out->clear();
  int i = 0;
  while (i < n) {
    int run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3 && i < n - 3) {
      out->push_back(uint8_t(1 - run));
      out->push_back(row[i]);
      i += run;
      continue;
    }
    const int start = i++;
    while (i < n && i - start < 128 && !(i + 1 < n && row[i] == row[i + 1])) ++i;
    out->push_back(uint8_t(i - start - 1));
    out->insert(out->end(), row + start, row + i);
  }
}

}  // namespace

int tiff_packbits_row(StreamRecord *stream, const uint8_t *row, int bytes) {
  std::vector<uint8_t> coded;
  coded.reserve(size_t(bytes) + size_t(bytes) / 128 + 2);
  packbits_code(row, bytes, &coded);
  return tiff_write_bytes(stream, coded.data(), coded.size()) ? 0 : IMG_ERR_WRITE;
}

int tiff_rows_per_strip(int64_t strip_bytes, int64_t row_bytes) {
  int64_t rows = row_bytes > 0 ? strip_bytes / row_bytes : strip_bytes;
  if (rows < 5) rows = 10;
  return static_cast<int>(std::min<int64_t>(rows, 0x7FFFFFFF));
}

void tiff_rgb_order(uint8_t *row, int width, int bits, uint32_t compression) {
  if (bits == 24) {
    tiff_rgb8_to_bgr(row, row, uint32_t(std::max(width, 0)), false);
  } else if (bits == 32 && compression != 0) {
    for (int x = 0; x < width; ++x) std::swap(row[4 * x], row[4 * x + 2]);
  }
}

int tiff_write_strips(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source,
                      SaveFrame *frame, const TiffIfdPatch &patch, int strip_bytes,
                      TiffStripCoder code, void *coder, bool always_strips) {
  const int32_t width = header->width;
  const int32_t height = header->height < 0 ? -header->height : header->height;
  const int64_t packed = (int64_t(width) * header->bits + 7) / 8;
  const int fetch = dib_bytes_per_line(width, header->bits);
  std::vector<uint8_t> row(size_t(fetch) + 8);
  const bool strips = strip_bytes > 0 && (always_strips || tiff_save_strips_on());
  const int per_strip = strips ? tiff_rows_per_strip(strip_bytes, packed) : height;
  const uint32_t count = uint32_t((int64_t(height) + per_strip - 1) / per_strip);
  int64_t arrays_at = 0;
  if (count > 1) {
    int rc = tiff_begin_strips(stream, patch, count, uint32_t(per_strip), &arrays_at);
    if (rc < 0) return rc;
  }
  for (uint32_t s = 0; s < count; ++s) {
    const int64_t start = stream_seek(stream, 0, 1);
    const int first = int(s) * per_strip;
    const int last = std::min<int>(height, first + per_strip);
    int rc = code(coder, stream, header, source, frame, first, last - first, row.data(), fetch);
    if (rc < 0) return rc;
    const int64_t end = stream_seek(stream, 0, 1);
    rc = count > 1 ? tiff_record_strip(stream, arrays_at, count, s, start, end - start)
                   : tiff_patch_u32(stream, patch.strip_byte_counts_value, uint32_t(end - start));
    if (rc < 0) return rc;
  }
  return 0;
}

namespace {

// Row r as stored at `at`, red before blue: 24-bit rows straight from the
// slot where the source lets them be read in place.
int plain_row(const BitmapHeaderBlock *header, RowSource source, SaveFrame *frame, int r,
              uint8_t *at, int fetch) {
  const uint8_t *view = nullptr;
  if (header->bits == 24 && source == save_row_fetch) {
    int rc = save_row_view(frame, r, fetch, &view);
    if (rc < 0) return rc;
  }
  if (view) {
    tiff_rgb8_to_bgr(view, at, uint32_t(header->width), false);
    return 0;
  }
  int rc = source(frame, at, r, fetch);
  if (rc < 0) return rc;
  tiff_rgb_order(at, header->width, header->bits, header->compression);
  return 0;
}

// Rows as stored, R bytes each, red before blue, gathered into pieces of
// about kPieceBytes that go out in one write each.
int plain_rows(void *, StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source,
               SaveFrame *frame, int first, int rows, uint8_t *, int fetch) {
  const size_t packed = size_t((int64_t(header->width) * header->bits + 7) / 8);
  const int per_piece = int(std::clamp<int64_t>(kPieceBytes / int64_t(std::max<size_t>(packed, 1)),
                                                1, std::max(rows, 1)));
  // A fetched row fills `fetch` bytes: its padding lies where the next row goes.
  std::vector<uint8_t> piece(size_t(per_piece) * packed + size_t(fetch) + 8);
  for (int r = first; r < first + rows;) {
    const int n = std::min(per_piece, first + rows - r);
    for (int k = 0; k < n; ++k) {
      int rc = plain_row(header, source, frame, r + k, piece.data() + size_t(k) * packed, fetch);
      if (rc < 0) return rc;
    }
    if (!tiff_write_bytes(stream, piece.data(), size_t(n) * packed)) return IMG_ERR_WRITE;
    r += n;
  }
  return 0;
}

int packbits_rows(void *, StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source,
                  SaveFrame *frame, int first, int rows, uint8_t *row, int fetch) {
  const int packed = int((int64_t(header->width) * header->bits + 7) / 8);
  std::vector<uint8_t> coded;
  coded.reserve(size_t(packed) + size_t(packed) / 128 + 2);
  for (int r = first; r < first + rows; ++r) {
    int rc = source(frame, row, r, fetch);
    if (rc < 0) return rc;
    tiff_rgb_order(row, header->width, header->bits, header->compression);
    packbits_code(row, packed, &coded);
    if (!tiff_write_bytes(stream, coded.data(), coded.size())) return IMG_ERR_WRITE;
  }
  return 0;
}

int packed_row_bytes_ok(const BitmapHeaderBlock *header) {
  if (!header || header->width <= 0 || header->height == 0) return IMG_ERR_BAD_DATA;
  switch (header->bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: return 0;
    default: return IMG_ERR_DEPTH;
  }
}

int write_page(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source,
               SaveFrame *frame, int compression, int strip_bytes, TiffStripCoder code) {
  int rc = packed_row_bytes_ok(header);
  if (rc < 0) return rc;
  TiffIfdPatch patch;
  rc = tiff_begin_page(stream, header, compression, &patch);
  if (rc < 0) return rc;
  return tiff_write_strips(stream, header, source, frame, patch, strip_bytes, code, nullptr);
}

}  // namespace

extern "C" KORV_WRITER(tiff_write) {
  return write_page(stream, header, source, frame, 1, kPlainStripBytes, plain_rows);
}

extern "C" KORV_WRITER(tiff_write_packbits) {
  return write_page(stream, header, source, frame, 32773, kPackedStripBytes, packbits_rows);
}

extern "C" KORV_WRITER(tiff_write_jbig) {
  if (!header) return IMG_ERR_BAD_DATA;
  if (header->bits != 1) return IMG_ERR_DEPTH;
  TiffIfdPatch patch;
  int rc = tiff_begin_page(stream, header, 34661, &patch);
  if (rc < 0) return rc;
  const int64_t start = stream_seek(stream, 0, 1);
  rc = jbig_encode_rows(header, stream, source, frame);
  if (rc < 0) return rc;
  const int64_t end = stream_seek(stream, 0, 1);
  return tiff_patch_u32(stream, patch.strip_byte_counts_value, uint32_t(end - start));
}

extern "C" int tiff_write_precompressed(StreamRecord *stream, const BitmapHeaderBlock *header,
                                        int compression, const void *data, int length) {
  if (!stream || !header || (!data && length > 0) || length < 0) return IMG_ERR_BAD_DATA;
  TiffIfdPatch patch;
  int rc = tiff_begin_page(stream, header, compression, &patch, false);
  if (rc < 0) return rc;
  if (!tiff_write_bytes(stream, static_cast<const uint8_t *>(data), size_t(length))) return IMG_ERR_WRITE;
  return tiff_patch_u32(stream, patch.strip_byte_counts_value, uint32_t(length));
}
