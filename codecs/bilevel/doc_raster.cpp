// Shared pieces of the small document-imaging raster formats.
#include "codecs/bilevel/doc_raster.h"

#include <cstring>

#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"

static_assert(RasterInput::IO_WINDOW == size_t(IO_BLOCK_SIZE), "the window is the I/O block");

BitmapHeaderBlock *raster_header_new(int32_t width, int32_t height, int bits, int32_t x_dpi,
                                     int32_t y_dpi) {
  auto *h = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!h) return nullptr;
  dib_header_init(h, width, height, bits);
  h->x_resolution = x_dpi;
  h->y_resolution = y_dpi;
  if (bits == 1) palette_build(h, "tiff");
  return h;
}

void raster_header_free(BitmapHeaderBlock *header) { mem_free(header); }

bool RasterInput::ok(size_t window) { return window_.allocate(window); }

bool RasterInput::refill(size_t need) {
  if (done_) return false;
  // The unread tail moves to the front, the rest of the window is filled.
  const size_t left = end_ - pos_;
  if (left) std::memmove(window_.data(), window_.data() + pos_, left);
  pos_ = 0;
  end_ = left;
  while (end_ < need && !done_) {
    const int64_t got = stream_read_full(stream_, window_.data() + end_, int64_t(window_.size() - end_));
    if (got <= 0) done_ = true;
    else end_ += size_t(got);
    if (end_ < window_.size()) done_ = true;  // a short read is the end of the data
  }
  return end_ >= need;
}

const uint8_t *RasterInput::span(size_t n) {
  if (n > window_.size()) return nullptr;
  if (end_ - pos_ < n && !refill(n)) return nullptr;
  const uint8_t *p = window_.data() + pos_;
  pos_ += n;
  return p;
}

bool raster_data_holds(StreamRecord *s, int64_t at, uint64_t rows, uint64_t min_row_bytes) {
  const int64_t have = stream_bytes_from(s, at);
  if (have < 0) return true;
  if (min_row_bytes == 0) return true;
  return rows <= uint64_t(have) / min_row_bytes;
}

bool raster_ccitt_holds(StreamRecord *s, int64_t at, uint64_t rows) {
  const int64_t have = stream_bytes_from(s, at);
  return have < 0 || rows <= uint64_t(have) * 8;
}

namespace {

// The caller's sink, told apart from the white rows the decoders give once
// the code has ended: those are not passed on.
struct CountedSink {
  LineSink line;
  void *user;
  const int *decoded;  // rows the decoder took from the code so far
  int delivered;
};

int counted_line(const uint8_t *row, void *user, int r, int length) {
  auto *c = static_cast<CountedSink *>(user);
  if (*c->decoded <= c->delivered) return IMG_ERR_BAD_DATA;  // a made-up row
  ++c->delivered;
  return c->line(row, c->user, r, length);
}

}  // namespace

int raster_read_ccitt_page(StreamRecord *s, int64_t at, int32_t width, int32_t height,
                           int32_t x_dpi, int32_t y_dpi, int coding, int fill_order, LineSink line,
                           void *user, HeaderSink header) {
  if (width <= 0 || height <= 0 || uint32_t(width) > CCITT_MAX_WIDTH) return IMG_ERR_BAD_DATA;
  if (!raster_ccitt_holds(s, at, uint64_t(height))) return IMG_ERR_READ;
  if (stream_seek(s, at, 0) < 0) return IMG_ERR_READ;
  BitmapHeaderBlock *h = raster_header_new(width, height, 1, x_dpi, y_dpi);
  if (!h) return IMG_ERR_NO_MEMORY;
  int rc = header(h, user);
  ZeroedBlock buffer, page_block;
  if (rc >= 0 && (!buffer.allocate(uint64_t(IO_BLOCK_SIZE) + 200) ||
                  !page_block.allocate(sizeof(TiffPageInfo))))
    rc = IMG_ERR_NO_MEMORY;
  if (rc >= 0) {
    auto *page = reinterpret_cast<TiffPageInfo *>(page_block.data());
    page->width = uint32_t(width);
    page->height = uint32_t(height);
    page->compression = coding;
    page->photometric = 1;
    page->fill_order = fill_order;
    page->x_resolution = page->y_resolution = 200;  // one row a coded row
    int decoded = 0;
    CountedSink counted{line, user, &decoded, 0};
    rc = coding == 4 ? ccitt_run_g4(buffer.data(), height, 0, page, s, counted_line, &counted, &decoded)
                     : ccitt_run_g3_1d(buffer.data(), height, 0, page, s, counted_line, &counted,
                                       &decoded);
    if (rc >= 0 && counted.delivered < height) rc = IMG_ERR_BAD_DATA;
  }
  mem_free(h);
  return rc < 0 ? rc : 0;
}

int64_t raster_start_offset(uint32_t first, StreamRecord *s) {
  if (!(first & READER_PAGE_FLAG)) return int64_t(first);
  if ((first & ~READER_PAGE_FLAG) != 0) return IMG_ERR_PAGE;
  const int64_t at = stream_seek(s, 0, 1);
  return at < 0 ? IMG_ERR_READ : at;
}

int raster_read_head(uint32_t first, StreamRecord *s, void *head, int n, int64_t *offset) {
  *offset = raster_start_offset(first, s);
  if (*offset < 0) return int(*offset);
  return stream_read_full_at(s, *offset, head, n) == n ? 0 : IMG_ERR_READ;
}
