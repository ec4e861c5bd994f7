// What the small document-imaging raster readers and writers share: an
// owned block, the 1-bit header they announce, a byte window over the
// stream, and a CCITT-coded page read from a stream offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/codec_bytes.h"
#include "core/decode_frame.h"
#include "core/slot.h"
#include "korvex.h"

struct StreamRecord;

// A header block announced by a reader: size, planes 1, packed rows, the
// image size of the padded rows; 1-bit images get black (0) and white (1).
// Null when memory runs out; the caller frees it with mem_free.
BitmapHeaderBlock *raster_header_new(int32_t width, int32_t height, int bits, int32_t x_dpi,
                                     int32_t y_dpi);
void raster_header_free(BitmapHeaderBlock *header);

// Bytes of the stream from a position through a window of IO_BLOCK_SIZE
// bytes (more when one span asks for more).
class RasterInput {
 public:
  explicit RasterInput(StreamRecord *s) : stream_(s) {}
  // Allocates the window; false when memory runs out.
  bool ok(size_t window = IO_WINDOW);
  // The next byte, or -1 at the end of the data.
  int next() {
    if (pos_ == end_ && !refill(1)) return -1;
    return window_.data()[pos_++];
  }
  // The next n bytes in place (valid until the next call), or null when the
  // data ends before them; n never above the window.
  const uint8_t *span(size_t n);

  static constexpr size_t IO_WINDOW = 50000;

 private:
  bool refill(size_t need);
  StreamRecord *stream_;
  ZeroedBlock window_;
  size_t pos_ = 0, end_ = 0;
  bool done_ = false;
};

// Whether the data from `at` on can hold `rows` rows of at least
// `min_row_bytes` bytes each (true when the stream's extent is unknown).
bool raster_data_holds(StreamRecord *s, int64_t at, uint64_t rows, uint64_t min_row_bytes);

// Whether the CCITT code from `at` on can hold `rows` rows: every coded
// row takes one bit at least.
bool raster_ccitt_holds(StreamRecord *s, int64_t at, uint64_t rows);

// A CCITT page of `width` x `height` coded from stream offset `at`:
// the header (1 bit, the given resolutions) goes to `header`, the rows to
// `line`. Coding 4 is T.6, 3 is T.4 one-dimensional with EOLs. A page whose
// data ends before its last row is refused with IMG_ERR_BAD_DATA rather
// than made up with white rows. 0, or a negative code.
int raster_read_ccitt_page(StreamRecord *s, int64_t at, int32_t width, int32_t height,
                           int32_t x_dpi, int32_t y_dpi, int coding, int fill_order, LineSink line,
                           void *user, HeaderSink header);

// The offset a reader starts from: its first argument, or for a page
// request of page 0 the stream's position. IMG_ERR_PAGE for another page.
int64_t raster_start_offset(uint32_t first, StreamRecord *s);

// The first `n` bytes of a one-image file into `head` and the offset they
// start at (raster_start_offset) into *offset: 0, its error, or
// IMG_ERR_READ when the stream holds fewer bytes.
int raster_read_head(uint32_t first, StreamRecord *s, void *head, int n, int64_t *offset);

// Announces a 1-bit image of `width` x `height` (resolution `dpi` both
// ways) and delivers its rows top-down: make_row(row, r) fills the packed
// row (dib_bytes_per_line bytes, 1 bits white) and answers 0 or a negative
// code, which ends the read. 0, or the first negative code.
template <typename MakeRow>
int raster_deliver_bilevel(int32_t width, int32_t height, int32_t dpi, LineSink line, void *user,
                           HeaderSink header, MakeRow &&make_row) {
  BitmapHeaderBlock *h = raster_header_new(width, height, 1, dpi, dpi);
  if (!h) return IMG_ERR_NO_MEMORY;
  const int32_t length = dib_bytes_per_line(width, 1);
  ZeroedBlock row;
  int rc = header(h, user);
  if (rc >= 0 && (length <= 0 || !row.allocate(uint64_t(length) + 8))) rc = IMG_ERR_NO_MEMORY;
  for (int32_t r = 0; rc >= 0 && r < height; ++r) {
    rc = make_row(row.data(), r);
    if (rc >= 0) rc = line(row.data(), user, r, length);
  }
  raster_header_free(h);
  return rc < 0 ? rc : 0;
}
