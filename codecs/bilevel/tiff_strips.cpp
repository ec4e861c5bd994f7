// Uncompressed, CCITT and JPEG strips of a TIFF page.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/ccitt_decode.h"
#include "codecs/bilevel/tiff_read.h"
#include "codecs/tone/jpeg_decode.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

#pragma weak ccitt_decode_g3_1d
#pragma weak ccitt_decode_g4
#pragma weak ccitt_decode_g3_2d

// The old-style JPEG decoder, bound when it is part of the build.
extern "C" int ojpeg_setup(TiffPageInfo *page, StreamRecord *stream, uint32_t base)
    __attribute__((weak, visibility("hidden")));
extern "C" int ojpeg_decode_strip(LineSink line, void *user, StreamRecord *stream, int rows)
    __attribute__((weak, visibility("hidden")));

namespace {

class Block {
 public:
  ~Block() { mem_free(p_); }
  bool allocate(uint64_t n) {
    size_t bytes;
    if (!mem_size_product(n, 1, 16, &bytes)) return false;
    mem_free(p_);
    p_ = static_cast<uint8_t *>(mem_alloc(bytes));
    if (p_) std::memset(p_, 0, bytes);
    size_ = p_ ? bytes - 16 : 0;
    return p_ != nullptr;
  }
  uint8_t *get() { return p_; }
  uint64_t size() const { return size_; }

 private:
  uint8_t *p_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace

bool tiff_ccitt_available() {
  return ccitt_decode_g3_1d && ccitt_decode_g4 && ccitt_decode_g3_2d;
}

extern "C" {

int tiff_decode_raw_strips(TiffPageInfo *p, StreamRecord *stream, TiffRowSink *sink) {
  TiffRowLayout l;
  int rc = tiff_row_layout(p, &l);
  if (rc < 0) return rc;
  const int64_t a = l.row_bytes;
  const int64_t capacity = std::max<int64_t>(IO_BLOCK_SIZE, a);
  Block chunk, picked;
  if (!chunk.allocate(uint64_t(capacity) + 200)) return IMG_ERR_NO_MEMORY;
  const int k = p->sample_selector;
  const int32_t picked_length = dib_bytes_per_line(int32_t(p->width), 8);
  if (k > 0 && !picked.allocate(uint64_t(picked_length) + 4)) return IMG_ERR_NO_MEMORY;
  const int64_t rows_per_read = std::max<int64_t>(1, capacity / a);

  for (int plane = 0; plane < l.planes; ++plane) {
    int done = 0;
    for (uint32_t s = 0; done < l.plane_rows; ++s) {
      int64_t at = tiff_strip_seek(stream, tiff_strip_index(l, plane, s), p);
      if (at < 0) return int(at);
      const int in_strip = std::min(l.strip_rows, l.plane_rows - done);
      for (int got_rows = 0; got_rows < in_strip;) {
        const int64_t n = std::min<int64_t>(rows_per_read, in_strip - got_rows);
        const int64_t want = n * a;
        // The rows lie in the file (tiff_check_strips): a short read is a
        // file that changed or a stream that failed.
        const int64_t got = stream_read_full(stream, chunk.get(), want);
        if (got < want) return IMG_ERR_READ;
        const int64_t rows_here = n;
        for (int64_t i = 0; i < rows_here; ++i) {
          uint8_t *row = chunk.get() + i * a;
          if (p->fill_order == 2)
            for (int64_t b = 0; b < a; ++b) row[b] = TIFF_BIT_REVERSE[row[b]];
          const int index = plane * l.plane_rows + done + got_rows + int(i);
          if (k > 0) {
            const int spp = p->samples_per_pixel;
            for (uint32_t x = 0; x < p->width; ++x) picked.get()[x] = row[size_t(x) * spp + k];
            rc = sink->line(picked.get(), sink->user, index, picked_length);
          } else {
            rc = tiff_deliver_row(sink, row, index);
          }
          if (rc < 0) return rc;
        }
        got_rows += int(rows_here);
      }
      done += in_strip;
    }
  }
  return 0;
}

int tiff_decode_ccitt_strips(TiffPageInfo *p, StreamRecord *stream, TiffRowSink *sink) {
  if (!tiff_ccitt_available()) return IMG_ERR_FALLBACK;
  if (p->height == 0 || p->width == 0) return IMG_ERR_BAD_DATA;
  Block buffer;
  if (!buffer.allocate(IO_BLOCK_SIZE + 300)) return IMG_ERR_NO_MEMORY;
  uint32_t rps = p->rows_per_strip;
  if (rps == 0 || rps > p->height) rps = p->height;
  const uint32_t strips = (p->height + rps - 1) / rps;
  const bool g4_strips = p->compression == 4 && strips > 1 && tiff_strip_count(p) > 1;
  const int32_t coding = p->compression;
  int rc = 0;
  for (uint32_t s = 0, first = 0; s < strips && first < p->height; ++s) {
    const int rows = int(std::min(rps, p->height - first));
    uint64_t n;
    int64_t at = tiff_strip_begin(stream, s, p, &n);
    if (at < 0) return int(at);
    if (g4_strips) {
      if (n + 300 > buffer.size() && !buffer.allocate(n + 300)) return IMG_ERR_NO_MEMORY;
      std::memset(buffer.get(), 0, size_t(n) + 300);
      if (stream_read_full(stream, buffer.get(), int64_t(n)) != int64_t(n)) return IMG_ERR_READ;
      p->strip_byte_counts = uint32_t(n);
      p->compression = TIFF_COMPRESSION_T4_2D;  // the code is in the buffer
      // The TIFF row sink hands CCITT rows on as they are: the caller's
      // sink takes them, straight into its slot where it can.
      rc = ccitt_decode_g4(buffer.get(), rows, int(first), p, stream, sink->line, sink->user);
      p->compression = coding;
    } else if (coding == TIFF_COMPRESSION_T4_2D) {
      rc = ccitt_decode_g3_2d(buffer.get(), rows, int(first), p, stream, tiff_row_sink, sink);
    } else if (coding == 4 && strips == 1) {
      rc = tiff_decode_g4_strip(buffer.get(), p, stream, sink, at);
    } else if (coding == 4) {
      rc = ccitt_decode_g4(buffer.get(), rows, int(first), p, stream, tiff_row_sink, sink);
    } else {
      rc = ccitt_decode_g3_1d(buffer.get(), rows, int(first), p, stream, tiff_row_sink, sink);
    }
    if (rc < 0) return rc;
    first += uint32_t(rows);
  }
  return 0;
}

int tiff_decode_jpeg_strips(TiffPageInfo *p, StreamRecord *stream, TiffRowSink *sink) {
  if (p->compression == 6) {
    if (!ojpeg_setup || !ojpeg_decode_strip) return IMG_ERR_FALLBACK;
    int rc = ojpeg_setup(p, stream, p->base_offset);
    if (rc < 0) return rc;
  }
  p->jpeg_row_offset = 0;
  uint32_t rps = p->rows_per_strip;
  if (rps == 0 || rps > p->height) rps = p->height;
  for (uint32_t s = 0, first = 0; first < p->height; ++s) {
    const uint32_t rows = std::min(rps, p->height - first);
    uint64_t left;
    int64_t at = tiff_strip_begin(stream, s, p, &left);
    if (at < 0) return int(at);
    // A frame larger than its strip would be decoded whole for rows nobody takes.
    int rc = tiff_jpeg_frame_fits(stream, p, at, left, p->width, rps);
    if (rc < 0) return rc;
    if (stream_seek(stream, int64_t(p->base_offset) + at, 0) < 0) return IMG_ERR_READ;
    if (p->compression == 7) {
      if (p->jpeg_tables_offset) {
        uint32_t tables = p->base_offset + (p->jpeg_tables_offset & 0x7FFFFFFFu);
        if (p->photometric == 2) tables |= 0x80000000u;
        jpeg_set_tables_offset(tables);
      }
      rc = jpeg_read(uint32_t(int64_t(p->base_offset) + at), tiff_row_sink, sink,
                     tiff_accept_header, stream);
      p->jpeg_row_offset += int32_t(rows);
    } else {
      rc = ojpeg_decode_strip(tiff_row_sink, sink, stream, int(rows));
    }
    if (rc < 0) return rc;
    first += rows;
  }
  return 0;
}

}  // extern "C"
