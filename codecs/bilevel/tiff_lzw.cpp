// LZW strips of a TIFF page: codes of 9 to 12 bits, most significant bit
// first, with the early change of code width.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;
constexpr int kMaxString = kTableSize;

// Every string is also kept where it was last written: a code whose string
// still lies in the row buffer is copied from there, others are rebuilt
// through their prefixes. One record a code, so that a code's look-up and
// a new code's definition each touch one place.
struct Entry {
  uint32_t where;  // absolute output position of the string
  uint16_t prefix;
  uint16_t length;
  uint8_t suffix;
  uint8_t first;
};
struct Dictionary {
  Entry e[kTableSize];
  void reset() {
    for (int i = 0; i < 256; ++i) e[i] = Entry{0, 0xFFFF, 1, uint8_t(i), uint8_t(i)};
  }
};

// The strip's bytes from the stream, a chunk at a time through the caller's
// input buffer (bit-reversed first for fill order 2).
class ChunkSource {
 public:
  ChunkSource(StreamRecord *s, uint8_t *buffer, bool reversed, uint64_t left)
      : stream_(s), buffer_(buffer), reversed_(reversed), left_(left) {}
  // Reads the next chunk: its length, 0 when the strip or stream gives no
  // more. Small reads first (most strips are a few kilobytes), never past
  // the strip's own bytes.
  size_t next() {
    const int64_t want = int64_t(std::min<uint64_t>(uint64_t(chunk_), left_));
    const int64_t got = want > 0 ? stream_read_full(stream_, buffer_, want) : 0;
    chunk_ = std::min<int64_t>(chunk_ * 4, IO_BLOCK_SIZE);
    if (got <= 0) return 0;
    left_ -= uint64_t(got);
    if (reversed_)
      for (int64_t i = 0; i < got; ++i) buffer_[i] = TIFF_BIT_REVERSE[buffer_[i]];
    return size_t(got);
  }
  const uint8_t *buffer() const { return buffer_; }

 private:
  StreamRecord *stream_;
  uint8_t *buffer_;
  bool reversed_;
  uint64_t left_;
  int64_t chunk_ = 4096;
};

// Codes of a strip, most significant bit first. The bit word and the read
// position live in the decoding loop's own variables (a class's members
// would be read again after every byte the loop writes).
struct CodeBits {
  uint64_t bits = 0;
  int count = 0;
  const uint8_t *at = nullptr, *end = nullptr;
};

// Tops the bit word up to more than 56 bits where the data has them.
inline void refill(CodeBits &c, ChunkSource &source) {
  while (c.count <= 56) {
    if (c.at == c.end) {
      const size_t got = source.next();
      if (!got) return;
      c.at = source.buffer();
      c.end = c.at + got;
    }
    if (c.end - c.at >= 8) {
      // Eight bytes at once; the bytes past those counted are the same
      // data, so ORing them again later changes nothing.
      uint64_t w;
      std::memcpy(&w, c.at, 8);
      w = __builtin_bswap64(w);
      c.bits |= w >> c.count;
      const int take = (63 - c.count) >> 3;
      c.at += take;
      c.count += 8 * take;
      return;
    }
    // Whole bytes while both the buffer and the bit word have room.
    while (c.count <= 56 && c.at < c.end) {
      c.bits |= uint64_t(*c.at++) << (56 - c.count);
      c.count += 8;
    }
  }
}

// The next code of `width` bits, or -1 when the data gives nothing more.
inline int next_code(CodeBits &c, ChunkSource &source, int width) {
  if (c.count < width) {
    refill(c, source);
    if (c.count < width) return -1;
  }
  const int code = int(c.bits >> (64 - width));
  c.bits <<= width;
  c.count -= width;
  return code;
}

class Block {
 public:
  ~Block() { mem_free(p_); }
  uint8_t *allocate(uint64_t n) {
    size_t bytes;
    if (!mem_size_product(n, 1, 0, &bytes)) return nullptr;
    p_ = static_cast<uint8_t *>(mem_alloc(bytes));
    if (p_) std::memset(p_, 0, bytes);
    return p_;
  }
  uint8_t *get() { return p_; }

 private:
  uint8_t *p_ = nullptr;
};

constexpr uint64_t kWindowLimit = uint64_t(1) << 21;
// Positions are kept in 32 bits: past this the strings are rebuilt.
constexpr uint64_t kWhereLimit = 0xF0000000u;

// Row buffer capacity for a strip of `rows` rows of `row_bytes`: the whole
// strip when it is not too large, at least one row and the longest string.
inline uint64_t row_capacity(int64_t row_bytes, int rows) {
  const uint64_t r = uint64_t(row_bytes);
  const uint64_t strip = std::min(r * uint64_t(std::max(rows, 1)), kWindowLimit);
  return std::max({10 * r, r + kMaxString, strip + kMaxString}) + 16;
}

}  // namespace

extern "C" {

int tiff_lzw_decode_strip(StreamRecord *stream, uint8_t *input, int first_row, int row_bytes,
                          uint8_t *row_buffer, int rows, TiffRowSink *sink, int fill_order,
                          uint64_t left) {
  if (rows <= 0) return 1;
  auto *dict = static_cast<Dictionary *>(mem_alloc(sizeof(Dictionary)));
  if (!dict) return IMG_ERR_NO_MEMORY;
  dict->reset();
  ChunkSource source(stream, input, fill_order == 2, left);
  CodeBits codes;
  const uint64_t capacity = row_capacity(row_bytes, rows);
  const size_t r = size_t(row_bytes);
  size_t start = 0, pos = 0;
  uint64_t base = 0;  // absolute position of row_buffer[0]
  int delivered = 0;
  int result = 1;

  // Strings written at or after this absolute position can be copied.
  uint64_t copy_floor = 0;
  // Writes the string of `code` (len bytes) at out.
  auto put_string = [&](int code, uint8_t *out, int len) {
    if (code < 256) {
      *out = uint8_t(code);
      return;
    }
    if (dict->e[code].where >= copy_floor) {
      const uint8_t *from = row_buffer + (dict->e[code].where - base);
      // Eight or sixteen bytes at a time: the source ends before out, the buffer has
      // slack after the longest string.
      if (len <= 8) {
        uint64_t w;
        std::memcpy(&w, from, 8);
        std::memcpy(out, &w, 8);
        return;
      }
      for (int k = 0; k < len; k += 16) {
        uint8_t w[16];
        std::memcpy(w, from + k, 16);
        std::memcpy(out + k, w, 16);
      }
      return;
    }
    uint8_t *q = out + len - 1;
    int c = code;
    for (; c >= 256; c = dict->e[c].prefix) *q-- = dict->e[c].suffix;
    *q = uint8_t(c);
  };

  int width = 9;
  int next_free = kFirstFree;
  int previous = -1;
  uint64_t previous_at = 0;
  int previous_length = 0;  // the previous code's string length and first byte
  uint8_t previous_first = 0;

  // Decodes, from `at` in the row buffer, the run of codes that are single
  // bytes or already defined, while a code precedes them and the dictionary
  // has room, up to the end of the row at `row_end` or the room left before
  // `limit`. Any other code stays unread for the general loop below. The
  // new position.
  auto ordinary = [&](size_t at, size_t row_end, size_t limit) {
    uint8_t *out = row_buffer + at;
    uint8_t *const end = row_buffer + row_end, *const last = row_buffer + limit;
    while (out < end && out <= last) {
      if (codes.count < width) {
        refill(codes, source);
        if (codes.count < width) break;
      }
      const int c = int(codes.bits >> (64 - width));
      int len;
      uint8_t first;
      if (c < 256) {
        len = 1;
        first = uint8_t(c);
        *out = first;
      } else if (c >= kFirstFree && c < next_free) {
        const Entry &e = dict->e[c];
        len = e.length;
        first = e.first;
        put_string(c, out, len);
      } else {
        break;
      }
      codes.bits <<= width;
      codes.count -= width;
      dict->e[next_free] = Entry{uint32_t(previous_at), uint16_t(previous),
                                 uint16_t(previous_length + 1), first, previous_first};
      previous = c;
      previous_at = base + uint64_t(out - row_buffer);
      previous_length = len;
      previous_first = first;
      out += len;
      if (++next_free + 1 >= (1 << width)) {
        if (width < 12) ++width;
        if (next_free >= kTableSize) break;
      }
    }
    return size_t(out - row_buffer);
  };
  int code = next_code(codes, source, width);
  if (code != kClear) {
    mem_free(dict);
    return code < 0 ? IMG_ERR_READ : IMG_ERR_BAD_DATA;
  }
  // Hands on every whole row decoded: 1, or the sink's negative answer.
  auto deliver_rows = [&]() {
    while (pos - start >= r && delivered < rows) {
      int rc = tiff_deliver_row(sink, row_buffer + start, first_row + delivered++);
      if (rc < 0) return rc;
      start += r;
    }
    return 1;
  };
  while (delivered < rows) {
    if (previous >= 0 && next_free < kTableSize) {
      pos = ordinary(pos, start + r, capacity - (kMaxString + 16));
      result = deliver_rows();
      if (result < 0 || delivered >= rows) break;
    }
    code = next_code(codes, source, width);
    if (code < 0) {
      result = IMG_ERR_READ;
      break;
    }
    if (code == kEnd) {
      result = IMG_ERR_BAD_DATA;  // the code ends before the strip's rows
      break;
    }
    if (code == kClear) {
      width = 9;
      next_free = kFirstFree;
      previous = -1;
      continue;
    }
    if (next_free >= kTableSize) continue;  // full: only a ClearCode helps
    if (code > next_free || (previous < 0 && code >= kFirstFree)) {
      result = IMG_ERR_BAD_DATA;
      break;
    }
    // Room for the longest string after the undelivered bytes.
    if (pos + kMaxString + 16 > capacity) {
      std::memmove(row_buffer, row_buffer + start, pos - start);
      pos -= start;
      base += start;
      start = 0;
      copy_floor = base < kWhereLimit ? base : UINT64_MAX;
    }
    uint8_t *out = row_buffer + pos;
    const uint64_t at = base + pos;
    int len;
    uint8_t first;
    if (code < 256) {
      // Most codes of noisy data are single bytes: no look-up.
      len = 1;
      first = uint8_t(code);
      *out = first;
    } else if (code < next_free) {
      const Entry &c = dict->e[code];
      len = c.length;
      first = c.first;
      put_string(code, out, len);
    } else {
      // The code being defined: the previous string and its own first byte.
      len = previous_length + 1;
      first = previous_first;
      put_string(previous, out, previous_length);
      out[len - 1] = first;
    }
    if (previous >= 0) {
      dict->e[next_free] = Entry{uint32_t(previous_at), uint16_t(previous),
                                 uint16_t(previous_length + 1), first, previous_first};
      ++next_free;
    }
    previous = code;
    previous_at = at;
    previous_length = len;
    previous_first = first;
    pos += size_t(len);
    if (next_free + 1 >= (1 << width) && width < 12) ++width;
    result = deliver_rows();
    if (result < 0) break;
  }
  mem_free(dict);
  return result;
}

int tiff_decode_lzw_strips(TiffPageInfo *p, StreamRecord *stream, TiffRowSink *sink) {
  TiffRowLayout l;
  int rc = tiff_row_layout(p, &l);
  if (rc < 0) return rc;
  Block input, rows;
  if (!input.allocate(IO_BLOCK_SIZE + 1000) || !rows.allocate(row_capacity(l.row_bytes, l.strip_rows) + 16))
    return IMG_ERR_NO_MEMORY;
  for (int plane = 0; plane < l.planes; ++plane) {
    for (int s = 0, done = 0; done < l.plane_rows; ++s) {
      const int in_strip = std::min(l.strip_rows, l.plane_rows - done);
      uint64_t left;
      int64_t at = tiff_strip_begin(stream, tiff_strip_index(l, plane, uint32_t(s)), p, &left);
      if (at < 0) return int(at);
      rc = tiff_lzw_decode_strip(stream, input.get(), plane * l.plane_rows + done,
                                 int(l.row_bytes), rows.get(), in_strip, sink, p->fill_order, left);
      // A stop from the caller's sink ends the page at once; so does a
      // damaged strip, or one whose codes end before its rows.
      if (p->sink_stopped) return p->sink_result;
      if (rc == IMG_ERR_READ) return tiff_strip_ended(p, at, left);
      if (rc < 0) return rc;
      done += in_strip;
    }
  }
  return 0;
}

}  // extern "C"
