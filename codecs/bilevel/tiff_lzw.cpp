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
// through their prefixes.
struct Dictionary {
  uint32_t where[kTableSize];  // absolute output position of the string
  uint16_t prefix[kTableSize];
  uint16_t length[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t first[kTableSize];
  void reset() {
    for (int i = 0; i < 256; ++i) {
      prefix[i] = 0xFFFF;
      length[i] = 1;
      suffix[i] = uint8_t(i);
      first[i] = uint8_t(i);
      where[i] = 0;
    }
  }
};

// Codes from the stream through the caller's input buffer.
class CodeReader {
 public:
  CodeReader(StreamRecord *s, uint8_t *buffer, bool reversed, uint64_t left)
      : stream_(s), buffer_(buffer), reversed_(reversed), left_(left) {}
  // The next code of `width` bits, or -1 when the stream gives nothing more.
  int next(int width) {
    if (count_ < width) {
      fill();
      if (count_ < width) return -1;
    }
    const int code = int(bits_ >> (64 - width));
    bits_ <<= width;
    count_ -= width;
    return code;
  }

 private:
  void fill() {
    while (count_ <= 56) {
      if (pos_ == end_) {
        // Small reads first: most strips are a few kilobytes. Never past
        // the strip's own bytes.
        const int64_t want = int64_t(std::min<uint64_t>(uint64_t(chunk_), left_));
        const int64_t got = want > 0 ? stream_read_full(stream_, buffer_, want) : 0;
        chunk_ = std::min<int64_t>(chunk_ * 4, IO_BLOCK_SIZE);
        if (got <= 0) return;
        left_ -= uint64_t(got);
        if (reversed_)
          for (int64_t i = 0; i < got; ++i) buffer_[i] = TIFF_BIT_REVERSE[buffer_[i]];
        pos_ = 0;
        end_ = size_t(got);
      }
      if (pos_ + 8 <= end_) {
        // Eight bytes at once; the bytes past those counted are the same
        // data, so ORing them again later changes nothing.
        uint64_t w;
        std::memcpy(&w, buffer_ + pos_, 8);
        w = __builtin_bswap64(w);
        bits_ |= w >> count_;
        const int take = (63 - count_) >> 3;
        pos_ += size_t(take);
        count_ += 8 * take;
        return;
      }
      // Whole bytes while both the buffer and the bit word have room.
      while (count_ <= 56 && pos_ < end_) {
        bits_ |= uint64_t(buffer_[pos_++]) << (56 - count_);
        count_ += 8;
      }
    }
  }
  StreamRecord *stream_;
  uint8_t *buffer_;
  bool reversed_;
  uint64_t left_;
  size_t pos_ = 0, end_ = 0;
  int64_t chunk_ = 4096;
  uint64_t bits_ = 0;
  int count_ = 0;
};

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
  CodeReader reader(stream, input, fill_order == 2, left);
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
    if (dict->where[code] >= copy_floor) {
      const uint8_t *from = row_buffer + (dict->where[code] - base);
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
    for (; c >= 256; c = dict->prefix[c]) *q-- = dict->suffix[c];
    *q = uint8_t(c);
  };

  int width = 9;
  int next_free = kFirstFree;
  int previous = -1;
  uint64_t previous_at = 0;
  int code = reader.next(width);
  if (code != kClear) {
    mem_free(dict);
    return code < 0 ? IMG_ERR_READ : IMG_ERR_BAD_DATA;
  }
  while (delivered < rows) {
    code = reader.next(width);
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
    if (code < next_free) {
      len = dict->length[code];
      put_string(code, out, len);
    } else {
      // The code being defined: the previous string and its own first byte.
      len = dict->length[previous] + 1;
      put_string(previous, out, len - 1);
      out[len - 1] = dict->first[previous];
    }
    if (previous >= 0) {
      dict->prefix[next_free] = uint16_t(previous);
      dict->suffix[next_free] = code < next_free ? dict->first[code] : dict->first[previous];
      dict->first[next_free] = dict->first[previous];
      dict->length[next_free] = uint16_t(dict->length[previous] + 1);
      dict->where[next_free] = uint32_t(previous_at);
      ++next_free;
    }
    previous = code;
    previous_at = at;
    pos += size_t(len);
    if (next_free + 1 >= (1 << width) && width < 12) ++width;
    while (pos - start >= r && delivered < rows) {
      int rc = tiff_deliver_row(sink, row_buffer + start, first_row + delivered++);
      if (rc < 0) {
        result = rc;
        break;
      }
      start += r;
    }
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
