// Deflate strips of a TIFF page (both of its compression codes), on the
// library's own inflate.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "codecs/tone/inflate.h"
#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

// A strip read from a file comes in one piece of its own size, at least
// kPiece and at most kLargestPiece bytes.
constexpr size_t kPiece = 32768;
constexpr size_t kLargestPiece = 1 << 20;
// Largest stretch of inflated rows asked for at once.
constexpr uint64_t kFillLimit = 256 * 1024;
// The same for 1-bit rows that go straight into run rows: a stretch that is
// still in the first-level cache when its rows are read back.
constexpr uint64_t kBitFillLimit = 16 * 1024;
// Run rows of a strip of 1-bit rows: about as many bytes per coded byte as
// deflate gives for scanned and rendered pages (7 to 9), and a white
// record per row.
constexpr uint64_t kRunBytesPerCoded = 10;
constexpr uint64_t kRunBytesPerRow = 24;

// The read buffer of a page's strips, grown for a larger strip.
struct ReadBuffer {
  uint8_t *data = nullptr;
  size_t capacity = 0;
  ~ReadBuffer() { mem_free(data); }
};

// Input of one strip: at most `left` bytes from the stream, where they lie
// in a memory stream, else read into the buffer.
struct StripSource {
  StreamRecord *stream;
  uint64_t left;
  ReadBuffer *buffer;
  bool no_memory;  // the buffer could not grow
};

int strip_source(void *context, const uint8_t **data, size_t *length) {
  auto *src = static_cast<StripSource *>(context);
  if (src->left == 0) return 0;
  const int64_t whole = int64_t(std::min<uint64_t>(src->left, uint64_t(1) << 30));
  int64_t got = 0;
  const uint8_t *at = stream_view(src->stream, whole, &got);
  if (!at) {
    ReadBuffer &b = *src->buffer;
    const size_t piece = size_t(std::min<int64_t>(whole, kLargestPiece));
    if (b.capacity < piece) {
      const size_t grown = std::max(piece, kPiece);
      auto *bigger = static_cast<uint8_t *>(mem_alloc(grown));
      if (!bigger) {
        src->no_memory = true;
        return IMG_ERR_NO_MEMORY;
      }
      mem_free(b.data);
      b.data = bigger;
      b.capacity = grown;
    }
    got = stream_read_full(src->stream, b.data, int64_t(piece));
    if (got <= 0) return 0;
    at = b.data;
    if (got < int64_t(piece)) src->left = uint64_t(got);  // the stream ended
  } else if (got < whole) {
    src->left = uint64_t(got);
  }
  src->left -= uint64_t(got);
  *data = at;
  *length = size_t(got);
  return 1;
}

// Input held in memory: one piece.
struct MemorySource {
  const uint8_t *data;
  size_t length;
  bool given;
};

int memory_source(void *context, const uint8_t **data, size_t *length) {
  auto *src = static_cast<MemorySource *>(context);
  if (src->given || src->length == 0) return 0;
  src->given = true;
  *data = src->data;
  *length = src->length;
  return 1;
}

// What inflate_fill gave, or after damage or an early end the bytes it had
// inflated before.
int64_t fill_or_rest(InflateState *z, size_t want) {
  const int64_t got = inflate_fill(z, want);
  if (got >= 0) return got;
  return int64_t(z->write_pos - z->read_pos);
}

// Whether the page's rows go from the inflated bytes straight into the run
// rows of a slot: one 1-bit sample, as the row sink would hand it on
// (min-is-white inverted, nothing else done to it).
bool straight_bit_rows(const TiffPageInfo *p, const TiffRowLayout &l, const TiffRowSink *sink) {
  return p->bits_per_sample == 1 && p->samples_per_pixel == 1 && p->predictor != 2 &&
         l.planes == 1 && p->photometric <= 3 && l.row_bytes == (int64_t(p->width) + 7) / 8 &&
         decode_takes_bit_rows(sink->line, sink->user, p->width);
}

}  // namespace

extern "C" {

uint8_t *tiff_inflate(const uint8_t *compressed, int *length, size_t limit) {
  const size_t in_length = *length > 0 ? size_t(*length) : 0;
  *length = 0;
  MemorySource src{compressed, in_length, false};
  const size_t step = 65536;
  InflateState *z = inflate_open(memory_source, &src, INFLATE_ZLIB, step, limit);
  if (!z) return nullptr;
  size_t capacity = std::min<size_t>(std::max<size_t>(in_length * 20, 2000), std::max<size_t>(limit, 1));
  auto *out = static_cast<uint8_t *>(mem_alloc(capacity ? capacity : 1));
  size_t used = 0;
  while (out) {
    const int64_t got = fill_or_rest(z, step);
    if (got <= 0) break;
    if (used + size_t(got) > capacity) {
      size_t grown = std::max(capacity + capacity / 2, used + size_t(got));
      auto *bigger = static_cast<uint8_t *>(mem_realloc_copy(out, grown));
      if (!bigger) {
        mem_free(out);
        out = nullptr;
        break;
      }
      out = bigger;
      capacity = grown;
    }
    std::memcpy(out + used, inflate_unread(z), size_t(got));
    used += size_t(got);
    inflate_consume(z, size_t(got));
  }
  inflate_close(z);
  if (out) *length = int(std::min<size_t>(used, 0x7FFFFFFF));
  return out;
}

int tiff_decode_deflate_strips(TiffPageInfo *p, StreamRecord *stream, TiffRowSink *sink) {
  TiffRowLayout l;
  int rc = tiff_row_layout(p, &l);
  if (rc < 0) return rc;
  ReadBuffer buffer;
  const size_t r = size_t(l.row_bytes);
  const bool bit_rows = straight_bit_rows(p, l, sink);
  const uint64_t fill_limit = bit_rows ? kBitFillLimit : kFillLimit;
  // Many rows per fill, so that the decoder runs in long stretches.
  auto fill_size = [&](int rows) {
    const uint64_t strip_bytes = uint64_t(rows) * r;
    return size_t(std::max<uint64_t>(r, std::min<uint64_t>(strip_bytes, fill_limit) / r * r));
  };
  // Rows `index` on: through the row sink one by one, or all at once into
  // the slot's run rows.
  auto stopped = [&](int rc) {
    if (rc < 0) {
      p->sink_stopped = 1;
      p->sink_result = rc;
    }
    return rc;
  };
  auto deliver = [&](const uint8_t *rows, int index, int count) {
    if (!bit_rows) {
      for (int j = 0; j < count; ++j) {
        // Colour rows the slot stores as they come are built in the slot
        // by the row sink.
        const int rc = tiff_deliver_row(sink, rows + size_t(j) * r, index + j);
        if (rc < 0) return rc;
      }
      return 0;
    }
    return stopped(decode_store_bit_rows(sink->user, rows, index, count, r, p->photometric == 0));
  };
  // One decoder for the page: its buffers and code tables serve every strip.
  InflateState *z = nullptr;
  int result = 0;
  for (int plane = 0; plane < l.planes && result == 0; ++plane) {
    for (int s = 0, done = 0; done < l.plane_rows; ++s) {
      const int in_strip = std::min(l.strip_rows, l.plane_rows - done);
      const uint32_t strip = tiff_strip_index(l, plane, uint32_t(s));
      uint64_t left;
      const int64_t at = tiff_strip_begin(stream, strip, p, &left);
      if (at < 0) {
        result = int(at);
        break;
      }
      if (bit_rows) {
        rc = decode_reserve_bit_rows(sink->user, int64_t(std::min<uint64_t>(
                                                     left, uint64_t(1) << 40) * kRunBytesPerCoded +
                                                 uint64_t(in_strip) * kRunBytesPerRow));
        if (rc < 0) {
          result = rc;
          break;
        }
      }
      StripSource src{stream, left, &buffer, false};
      const uint64_t strip_bytes = uint64_t(in_strip) * r;
      const size_t want = fill_size(in_strip);
      if (!z) {
        z = inflate_open(strip_source, &src, INFLATE_ZLIB, fill_size(l.strip_rows), strip_bytes);
        if (!z) {
          result = IMG_ERR_NO_MEMORY;
          break;
        }
      } else {
        inflate_restart(z, strip_source, &src, INFLATE_ZLIB, strip_bytes);
      }
      // Whole rows only; damaged data, or data that ends before the rows,
      // ends the page after the rows it gave.
      int k = 0, damage = 0;
      while (k < in_strip) {
        const uint64_t ask = std::min<uint64_t>(want, uint64_t(in_strip - k) * r);
        int64_t got = inflate_fill(z, size_t(ask));
        if (got < 0) {
          damage = int(got);
          got = int64_t(z->write_pos - z->read_pos);
        }
        if (got < int64_t(r)) break;
        const uint8_t *at = inflate_unread(z);
        const int rows_here = int(std::min<int64_t>(got / int64_t(r), in_strip - k));
        rc = deliver(at, plane * l.plane_rows + done + k, rows_here);
        if (rc < 0) {
          result = rc;
          break;
        }
        inflate_consume(z, size_t(rows_here) * r);
        k += rows_here;
      }
      // Input that ran out may be a cut file; anything else is damage.
      if (result == 0 && src.no_memory) result = IMG_ERR_NO_MEMORY;
      if (result == 0 && k < in_strip)
        result = damage == IMG_ERR_READ ? tiff_strip_ended(p, at, left) : IMG_ERR_BAD_DATA;
      if (result < 0) break;
      done += in_strip;
    }
  }
  inflate_close(z);
  return result;
}

}  // extern "C"
