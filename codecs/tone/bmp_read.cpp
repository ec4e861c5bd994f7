// Row decoders of Windows bitmaps: uncompressed and bit-field rows, RLE8,
// RLE4 and the core's own run rows.
#include <algorithm>
#include <cstring>

#include "codecs/tone/bmp.h"
#include "codecs/tone/tone_io.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

using Buffer = ZeroedBlock;
using ByteWindow = ToneByteSource;

// Shift and width of a contiguous channel mask.
struct Channel {
  int shift = 0, bits = 0;
  uint32_t mask = 0;
};

Channel channel_of(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (!mask) return c;
  while (!((mask >> c.shift) & 1)) ++c.shift;
  uint32_t m = mask >> c.shift;
  while (m & 1) {
    ++c.bits;
    m >>= 1;
  }
  return c;
}

inline uint8_t channel_value(const Channel &c, uint32_t v) {
  if (!c.bits) return 0;
  uint32_t x = (v & c.mask) >> c.shift;
  x &= c.bits >= 32 ? 0xFFFFFFFFu : ((1u << c.bits) - 1);
  return static_cast<uint8_t>(c.bits >= 8 ? x >> (c.bits - 8) : x << (8 - c.bits));
}

// Converts one row of 16- or 32-bit pixels to 24-bit (16) or 32-bit (32).
struct PixelConverter {
  Channel blue, green, red, alpha;
  int source_bits;
  PixelConverter(const BmpMasks &m, int bits)
      : blue(channel_of(m.blue)), green(channel_of(m.green)), red(channel_of(m.red)),
        alpha(channel_of(m.alpha)), source_bits(bits) {}
  void row(const uint8_t *src, uint8_t *dst, int width) const {
    int out_step = source_bits == 16 ? 3 : 4;
    for (int x = 0; x < width; ++x, dst += out_step) {
      uint32_t v;
      if (source_bits == 16) {
        v = src[2 * x] | (src[2 * x + 1] << 8);
      } else {
        const uint8_t *p = src + 4 * x;
        v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
      }
      dst[0] = channel_value(blue, v);
      dst[1] = channel_value(green, v);
      dst[2] = channel_value(red, v);
      if (out_step == 4) dst[3] = channel_value(alpha, v);
    }
  }
};

// Row conversion applied between reading and delivery.
struct RowPlan {
  int64_t source_length;  // bytes of a stored row
  int source_bits;        // bits of a stored pixel
  int delivered_length;   // bytes handed to the sink
  int kind;
  const PixelConverter *convert;  // null: rows go out as read (kind 1 inverts)
};

int deliver_block_rows(const BitmapHeaderBlock *h, StreamRecord *s, LineSink sink, void *user,
                       const RowPlan &plan, bool top_down) {
  int height = h->height;
  int64_t per_block = std::max<int64_t>(1, IO_BLOCK_SIZE / plan.source_length);
  per_block = std::min<int64_t>(per_block, height);
  Buffer block, out;
  if (!block.allocate(uint64_t(per_block) * uint64_t(plan.source_length) + 4))
    return IMG_ERR_NO_MEMORY;
  bool converts = plan.convert || plan.kind == BMP_KIND_INVERT;
  if (converts && !out.allocate(uint64_t(std::max<int64_t>(plan.delivered_length,
                                                           plan.source_length)) + 4))
    return IMG_ERR_NO_MEMORY;
  int row = 0;
  while (row < height) {
    int64_t n = std::min<int64_t>(per_block, height - row);
    int64_t want = n * plan.source_length;
    int64_t got = stream_read_full(s, block.data(), want);
    if (got < want) {
      if (row + n < height || !bmp_rows_fit(got, h->width, plan.source_bits, int(n)))
        return IMG_ERR_READ;
      std::memset(block.data() + got, 0, size_t(want - got));  // the last row's padding
    }
    for (int64_t i = 0; i < n; ++i, ++row) {
      const uint8_t *src = block.data() + i * plan.source_length;
      const uint8_t *give = src;
      if (plan.convert) {
        plan.convert->row(src, out.data(), h->width);
        give = out.data();
      } else if (plan.kind == BMP_KIND_INVERT) {
        for (int64_t k = 0; k < plan.source_length; ++k) out.data()[k] = uint8_t(~src[k]);
        give = out.data();
      }
      int index = top_down ? row : height - 1 - row;
      int rc = sink(give, user, index, plan.delivered_length);
      if (rc < 0) return rc;
    }
  }
  return 1;
}

bool usable_header(const BitmapHeaderBlock *h) {
  return h && h->width > 0 && h->height > 0 && dib_bytes_per_line(h->width, h->bits) > 0;
}

}  // namespace

bool bmp_rows_fit(int64_t bytes, int width, int bits, int height) {
  const int64_t stride = dib_bytes_per_line(width, bits);
  const int64_t last = (int64_t(width) * bits + 7) / 8;
  if (height <= 0) return true;
  if (stride <= 0 || bytes < last) return false;
  return (bytes - last) / stride >= height - 1;
}

int bmp_decode_masked(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                      void *user, int source_bits, const BmpMasks &masks, int top_down) {
  if (!usable_header(header) || !sink) return IMG_ERR_BAD_DATA;
  if (source_bits != 16 && source_bits != 32) return IMG_ERR_BAD_DATA;
  PixelConverter convert(masks, source_bits);
  RowPlan plan;
  plan.source_length = dib_bytes_per_line(header->width, source_bits);
  plan.source_bits = source_bits;
  plan.delivered_length = dib_bytes_per_line(header->width, source_bits == 16 ? 24 : 32);
  plan.kind = BMP_KIND_PLAIN;
  plan.convert = &convert;
  if (plan.source_length <= 0 || plan.delivered_length <= 0) return IMG_ERR_BAD_DATA;
  return deliver_block_rows(header, stream, sink, user, plan, top_down != 0);
}

int bmp_decode_rows(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                    void *user, int kind, int top_down) {
  if (!usable_header(header) || !sink) return IMG_ERR_BAD_DATA;
  if (kind == BMP_KIND_16)
    return bmp_decode_masked(header, stream, sink, user, 16, BMP_MASKS_555, top_down);
  RowPlan plan;
  plan.source_length = dib_bytes_per_line(header->width, header->bits);
  plan.source_bits = header->bits;
  plan.delivered_length = static_cast<int>(plan.source_length);
  plan.kind = kind;
  plan.convert = nullptr;
  return deliver_block_rows(header, stream, sink, user, plan, top_down != 0);
}

int bmp_decode_bitfields(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                         void *user, int kind) {
  if (kind == BMP_KIND_16)
    return bmp_decode_masked(header, stream, sink, user, 16, BMP_MASKS_565, 0);
  return bmp_decode_rows(header, stream, sink, user, BMP_KIND_PLAIN, 0);
}

namespace {

// Shared state of the two run-length decoders.
struct RleState {
  const BitmapHeaderBlock *header;
  LineSink sink;
  void *user;
  uint8_t *row;
  int row_length;
  int index;  // row being built, counted from the top
  int deliver() {
    if (index < 0 || !sink) return 0;
    return sink(row, user, index, row_length);
  }
};

}  // namespace

int bmp_decode_rle8(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                    void *user) {
  if (!usable_header(header)) return IMG_ERR_BAD_DATA;
  int row_length = dib_bytes_per_line(header->width, 8);
  // Without a sink the codes are only walked: no row is built.
  int64_t limit = sink ? int64_t(row_length) + 1000 : 0;  // pixels past this are dropped
  Buffer row;
  ByteWindow in(stream);
  if (!row.allocate(uint64_t(limit) + 2000) || !in.ok()) return IMG_ERR_NO_MEMORY;
  RleState st{header, sink, user, row.data(), row_length, header->height - 1};
  int64_t column = 0;
  auto put = [&](int v) {
    if (column < limit) st.row[column] = static_cast<uint8_t>(v);
    ++column;
  };
  while (st.index >= 0) {
    int n = in.next(), v = in.next();
    if (n < 0 || v < 0) return IMG_ERR_READ;  // the stream breaks off
    if (n > 0) {
      for (int i = 0; i < n; ++i) put(v);
      continue;
    }
    if (v == 0) {  // end of line
      int rc = st.deliver();
      if (rc < 0) return rc;
      column = 0;
      --st.index;
    } else if (v == 1) {  // end of bitmap
      st.deliver();
      return 1;
    } else if (v == 2) {  // delta
      int dx = in.next(), dy = in.next();
      if (dx < 0 || dy < 0) return IMG_ERR_READ;
      for (int i = 0; i < dy && st.index >= 0; ++i) {
        int rc = st.deliver();
        if (rc < 0) return rc;
        --st.index;
      }
      column = std::min<int64_t>(column + dx, limit);
    } else {  // absolute run of v bytes, padded to an even count
      for (int i = 0; i < v; ++i) {
        int b = in.next();
        if (b < 0) return IMG_ERR_READ;
        put(b);
      }
      if (v & 1) in.next();
    }
  }
  return 1;
}

int bmp_decode_rle4(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                    void *user) {
  if (!usable_header(header)) return IMG_ERR_BAD_DATA;
  int row_length = dib_bytes_per_line(header->width, 4);
  // Output bytes; pixels past them are dropped. Without a sink the codes are
  // only walked: no row is built.
  int64_t capacity = sink ? int64_t(row_length) * 4 : 0;
  Buffer row;
  ByteWindow in(stream);
  if (!row.allocate(uint64_t(capacity) + 1) || !in.ok()) return IMG_ERR_NO_MEMORY;
  RleState st{header, sink, user, row.data(), row_length, header->height - 1};
  int64_t pixel = 0;
  auto put = [&](int v) {
    int64_t byte = pixel / 2;
    if (byte < capacity) {
      if (pixel & 1)
        st.row[byte] = static_cast<uint8_t>(st.row[byte] | (v & 15));
      else
        st.row[byte] = static_cast<uint8_t>((v & 15) << 4);
    }
    ++pixel;
  };
  while (st.index >= 0) {
    int n = in.next(), v = in.next();
    if (n < 0 || v < 0) return IMG_ERR_READ;  // the stream breaks off
    if (n > 0) {
      for (int i = 0; i < n; ++i) put((i & 1) ? v & 15 : v >> 4);
      continue;
    }
    if (v == 0) {
      int rc = st.deliver();
      if (rc < 0) return rc;
      pixel = 0;
      --st.index;
    } else if (v == 1) {
      st.deliver();
      return 1;
    } else if (v == 2) {
      int dx = in.next(), dy = in.next();
      if (dx < 0 || dy < 0) return IMG_ERR_READ;
      if (dy != 0) {
        int rc = st.deliver();
        if (rc < 0) return rc;
        st.index -= dy;  // the rows passed over are not delivered
      }
      pixel = std::min<int64_t>(pixel + dx, capacity * 2);
    } else {  // absolute run of v pixels; its bytes are padded to an even count
      int bytes = (v + 1) / 2, b = 0;
      for (int i = 0; i < v; ++i) {
        if (!(i & 1)) {
          b = in.next();
          if (b < 0) return IMG_ERR_READ;
        }
        put((i & 1) ? b & 15 : b >> 4);
      }
      if (bytes & 1) in.next();
    }
  }
  return 1;
}

int bmp_decode_run_rows(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                        void *user) {
  if (!usable_header(header) || !sink) return IMG_ERR_BAD_DATA;
  uint64_t capacity = uint64_t(header->width) * 8 + 200;
  Buffer buffer;
  if (!buffer.allocate(capacity)) return IMG_ERR_NO_MEMORY;
  for (int row = 0; row < header->height; ++row) {
    uint8_t word[4];
    if (stream_read_full(stream, word, 4) < 4) return IMG_ERR_READ;
    uint32_t length = uint32_t(word[0]) | (uint32_t(word[1]) << 8) | (uint32_t(word[2]) << 16) |
                      (uint32_t(word[3]) << 24);
    // A record holds its length word and at least the closing width.
    if (length < 8 || length > capacity || (length & 3)) return IMG_ERR_BAD_DATA;
    std::memcpy(buffer.data(), word, 4);
    if (stream_read_full(stream, buffer.data() + 4, length - 4) < int64_t(length - 4))
      return IMG_ERR_READ;
    int rc = sink(buffer.data(), user, row, static_cast<int>(length));
    if (rc < 0) return rc;
  }
  return 1;
}
