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
constexpr size_t kMaxString = kTableSize;
// Bytes a string's copy may write past its end: it goes 16 at a time.
constexpr size_t kOverrun = 16;
// The table's length of ClearCode and EndOfInformation: longer than any
// string, so that the test for long strings also stops at them.
constexpr uint32_t kControlLength = 0x10000;
// Output held at once when a strip is larger: rows are handed on and the
// window moves, keeping what the table's strings may still copy.
constexpr uint64_t kWindowLimit = uint64_t(1) << 21;
// Strip bytes read at once, at most.
constexpr size_t kInputChunk = size_t(1) << 18;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "string heads are stored little-endian");

inline uint64_t load_be64(const uint8_t *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return __builtin_bswap64(w);
}
inline void store64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

// Copies n bytes from an earlier place of the output, 16 at a time: the
// source ends at or before `out`, so its bytes are read before any is
// written over, and what the last step writes past n is overwritten later.
inline void copy_earlier(uint8_t *out, const uint8_t *from, size_t n) {
  for (size_t k = 0; k < n; k += 16) {
    uint8_t w[16];
    std::memcpy(w, from + k, 16);
    std::memcpy(out + k, w, 16);
  }
}

// One record a code. Strings of up to eight bytes are written by one store
// of their head; longer ones are copied from their first place in the
// output, which the window keeps until the next ClearCode.
struct Code {
  uint64_t head;   // the string's first eight bytes, zeros past its end
  uint32_t where;  // its first place, from the output's origin
  uint32_t length;
};

// The head of the string `head` (of `length` bytes) with `byte` appended.
inline uint64_t append_head(uint64_t head, uint32_t length, uint8_t byte) {
  const uint64_t add = uint64_t(byte) << (8 * (length & 7));
  return length < 8 ? head | add : head;
}

// A strip's bytes, a chunk at a time (bit-reversed first for fill order 2),
// with eight zero bytes after them so that a code is one unaligned load.
class StripInput {
 public:
  StripInput(uint8_t *buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void start(StreamRecord *s, bool reversed, uint64_t left) {
    stream_ = s;
    reversed_ = reversed;
    left_ = left;
    size_ = 0;
    bit = 0;
    std::memset(buffer_, 0, 8);
  }
  const uint8_t *data() const { return buffer_; }
  // Bits held from the read position on.
  size_t bits_held() const { return 8 * size_ - bit; }
  // Keeps the bytes from the read position on and reads more after them:
  // false when the strip or the stream gives no more.
  bool more() {
    if (left_ == 0) return false;
    const size_t keep = bit >> 3;
    std::memmove(buffer_, buffer_ + keep, size_ - keep);
    size_ -= keep;
    bit &= 7;
    const int64_t want = int64_t(std::min<uint64_t>(capacity_ - size_, left_));
    const int64_t got = stream_read_full(stream_, buffer_ + size_, want);
    if (got <= 0) {
      left_ = 0;
      return false;
    }
    if (reversed_)
      for (int64_t i = 0; i < got; ++i) buffer_[size_ + size_t(i)] = TIFF_BIT_REVERSE[buffer_[size_ + size_t(i)]];
    size_ += size_t(got);
    left_ = got < want ? 0 : left_ - uint64_t(got);
    std::memset(buffer_ + size_, 0, 8);
    return true;
  }
  // The next code of `width` bits, or -1 when the data gives no more.
  int next(int width) {
    while (bits_held() < size_t(width))
      if (!more()) return -1;
    const int code = int((load_be64(buffer_ + (bit >> 3)) << (bit & 7)) >> (64 - width));
    bit += size_t(width);
    return code;
  }
  size_t bit = 0;  // read position in the buffer

 private:
  StreamRecord *stream_ = nullptr;
  uint8_t *buffer_;
  size_t capacity_;
  bool reversed_ = false;
  uint64_t left_ = 0;
  size_t size_ = 0;
};

// The decoder of a page's strips: its table, input and output window.
class LzwStrips {
 public:
  LzwStrips(size_t row_bytes, TiffRowSink *sink) : r_(row_bytes), sink_(sink) {}
  ~LzwStrips() {
    mem_free(table_);
    mem_free(input_);
    mem_free(window_);
  }
  // The table, an input buffer for a file of `file_bytes` and a window for
  // strips of `strip_bytes` decoded bytes (a larger one grows it as its
  // output needs): false when out of memory.
  bool allocate(uint64_t file_bytes, uint64_t strip_bytes);
  // One strip of `rows` rows from the stream's position, at most `left`
  // bytes: 1 when its rows were delivered (also after EndOfInformation),
  // IMG_ERR_READ when the codes end before them, IMG_ERR_BAD_DATA for
  // damaged codes, or the sink's answer.
  int strip(StreamRecord *stream, int first_row, int rows, bool reversed, uint64_t left);

 private:
  // Decodes, from `out`, codes that are single bytes or defined strings
  // while the code width stays and the output is before `limit`; stops
  // before any other code. The new output position.
  uint8_t *run(uint8_t *out, const uint8_t *limit);
  // One code of any kind at `out`, which it moves on: 0, or a negative
  // result.
  int step(uint8_t *&out);
  // Hands on every whole row before `out`: 1, or the sink's negative answer.
  int deliver(const uint8_t *out);
  // Room for the longest string after `out`: keeps the undelivered bytes
  // and what the table's strings copy from (the output since the last
  // ClearCode), moved to the window's start or into a larger window. False
  // when out of memory.
  bool make_room(uint8_t *&out);
  bool new_window(size_t capacity);
  void bump_width() {
    if (next_free_ + 1 >= (1 << width_) && width_ < 12) ++width_;
  }

  const size_t r_;
  TiffRowSink *sink_;
  Code *table_ = nullptr;
  uint8_t *input_ = nullptr;
  StripInput in_{nullptr, 0};
  uint8_t *window_ = nullptr;
  size_t capacity_ = 0;  // output bytes a window holds before its room
  // The strip's state.
  uint8_t *row_ = nullptr;     // the first undelivered row
  uint8_t *origin_ = nullptr;  // the output at the last ClearCode
  int next_row_ = 0, rows_left_ = 0;
  int width_ = 9, next_free_ = kFirstFree;
  bool previous_ = false;  // a code precedes since the last ClearCode
  uint64_t prev_head_ = 0;
  uint32_t prev_length_ = 0, prev_where_ = 0;
};

bool LzwStrips::new_window(size_t capacity) {
  size_t bytes;
  if (!mem_size_product(capacity, 1, kMaxString + kOverrun + 8, &bytes)) return false;
  auto *w = static_cast<uint8_t *>(mem_alloc(bytes));
  if (!w) return false;
  std::memset(w, 0, bytes);
  window_ = w;
  capacity_ = capacity;
  return true;
}

bool LzwStrips::allocate(uint64_t file_bytes, uint64_t strip_bytes) {
  // Room for a code's bytes beside the ones kept, however small the file.
  const size_t input = size_t(std::min<uint64_t>(kInputChunk, file_bytes + 8));
  table_ = static_cast<Code *>(mem_alloc(sizeof(Code) * kTableSize));
  input_ = static_cast<uint8_t *>(mem_alloc(input + 8));
  if (!table_ || !input_) return false;
  in_ = StripInput(input_, input);
  for (int i = 0; i < 256; ++i) table_[i] = Code{uint64_t(i), 0, 1};
  table_[kClear] = table_[kEnd] = Code{0, 0, kControlLength};
  return new_window(size_t(std::max<uint64_t>(1, std::min(strip_bytes, kWindowLimit))));
}

uint8_t *LzwStrips::run(uint8_t *out, const uint8_t *limit) {
  const int width = width_;
  const uint32_t top = width < 12 ? (1u << width) - 1 : uint32_t(kTableSize);
  // Codes before the width changes and codes wholly in the input held.
  size_t count = std::min<size_t>(top - uint32_t(next_free_), in_.bits_held() / size_t(width));
  Code *const table = table_;
  const uint8_t *const data = in_.data();
  uint8_t *const origin = origin_;
  const int shift = 64 - width;
  size_t bit = in_.bit;
  uint32_t next_free = uint32_t(next_free_);
  uint64_t prev_head = prev_head_;
  uint32_t prev_length = prev_length_, prev_where = prev_where_;
  for (; count && out < limit; --count) {
    const uint32_t code = uint32_t((load_be64(data + (bit >> 3)) << (bit & 7)) >> shift);
    if (code >= next_free) break;
    const uint64_t head = table[code].head;
    const uint32_t length = table[code].length;
    store64(out, head);
    if (length > 8) {
      if (length > kMaxString) break;  // ClearCode or EndOfInformation
      copy_earlier(out + 8, origin + table[code].where + 8, length - 8);
    }
    bit += size_t(width);
    table[next_free++] = Code{append_head(prev_head, prev_length, uint8_t(head)), prev_where,
                              prev_length + 1};
    prev_head = head;
    prev_length = length;
    prev_where = uint32_t(out - origin);
    out += length;
  }
  in_.bit = bit;
  next_free_ = int(next_free);
  prev_head_ = prev_head;
  prev_length_ = prev_length;
  prev_where_ = prev_where;
  return out;
}

int LzwStrips::step(uint8_t *&out) {
  const int code = in_.next(width_);
  if (code < 0) return IMG_ERR_READ;
  if (code == kEnd) return IMG_ERR_BAD_DATA;  // the code ends before the strip's rows
  if (code == kClear) {
    width_ = 9;
    next_free_ = kFirstFree;
    previous_ = false;
    origin_ = out;
    return 0;
  }
  if (next_free_ >= kTableSize) return 0;  // full: only a ClearCode helps
  if (code > next_free_ || (!previous_ && code >= kFirstFree)) return IMG_ERR_BAD_DATA;
  uint64_t head;
  uint32_t length;
  if (code < next_free_) {
    const Code &c = table_[code];
    head = c.head;
    length = c.length;
    store64(out, head);
    if (length > 8) copy_earlier(out + 8, origin_ + c.where + 8, length - 8);
  } else {
    // The code being defined: the previous string and its own first byte.
    const uint8_t first = uint8_t(prev_head_);
    head = append_head(prev_head_, prev_length_, first);
    length = prev_length_ + 1;
    if (length <= 8) {
      store64(out, head);
    } else {
      copy_earlier(out, origin_ + prev_where_, prev_length_);
      out[prev_length_] = first;
    }
  }
  if (previous_)
    table_[next_free_++] = Code{append_head(prev_head_, prev_length_, uint8_t(head)), prev_where_,
                                prev_length_ + 1};
  previous_ = true;
  prev_head_ = head;
  prev_length_ = length;
  prev_where_ = uint32_t(out - origin_);
  out += length;
  bump_width();
  return 0;
}

int LzwStrips::deliver(const uint8_t *out) {
  while (rows_left_ > 0 && size_t(out - row_) >= r_) {
    const int rc = tiff_deliver_row(sink_, row_, next_row_++);
    if (rc < 0) return rc;
    row_ += r_;
    --rows_left_;
  }
  return 1;
}

bool LzwStrips::make_room(uint8_t *&out) {
  uint8_t *const keep = std::min(row_, origin_);
  const size_t live = size_t(out - keep);
  uint8_t *const old = window_;
  if (live > capacity_ / 2) {
    if (!new_window(std::max(capacity_, live) * 2)) {
      window_ = old;
      return false;
    }
    std::memcpy(window_, keep, live);
    mem_free(old);
  } else {
    std::memmove(window_, keep, live);
  }
  row_ = window_ + (row_ - keep);
  origin_ = window_ + (origin_ - keep);
  out = window_ + live;
  return true;
}

int LzwStrips::strip(StreamRecord *stream, int first_row, int rows, bool reversed, uint64_t left) {
  if (rows <= 0) return 1;
  in_.start(stream, reversed, left);
  uint8_t *out = row_ = origin_ = window_;
  next_row_ = first_row;
  rows_left_ = rows;
  width_ = 9;
  next_free_ = kFirstFree;
  previous_ = false;
  const int code = in_.next(width_);
  if (code != kClear) return code < 0 ? IMG_ERR_READ : IMG_ERR_BAD_DATA;
  int rc = 0;
  for (;;) {
    // The output's end: the strip's last row, or the window's room.
    const uint64_t need = uint64_t(rows_left_) * r_;
    const uint8_t *const limit =
        need <= uint64_t(window_ + capacity_ - row_) ? row_ + need : window_ + capacity_;
    if (out >= limit) {
      rc = deliver(out);
      if (rc < 0 || rows_left_ == 0) return rc;
      if (!make_room(out)) return IMG_ERR_NO_MEMORY;
      continue;
    }
    if (previous_ && next_free_ < kTableSize) {
      out = run(out, limit);
      bump_width();
      if (out >= limit) continue;
    }
    rc = step(out);
    if (rc < 0) break;
  }
  // The rows decoded before the damage or the end of the data go on first.
  const int delivered = deliver(out);
  return delivered < 0 ? delivered : rc;
}

}  // namespace

extern "C" {

int tiff_decode_lzw_strips(TiffPageInfo *p, StreamRecord *stream, TiffRowSink *sink) {
  TiffRowLayout l;
  int rc = tiff_row_layout(p, &l);
  if (rc < 0) return rc;
  LzwStrips decoder(size_t(l.row_bytes), sink);
  if (!decoder.allocate(p->file_size, uint64_t(l.row_bytes) * uint64_t(std::max(l.strip_rows, 1))))
    return IMG_ERR_NO_MEMORY;
  for (int plane = 0; plane < l.planes; ++plane) {
    for (int s = 0, done = 0; done < l.plane_rows; ++s) {
      const int in_strip = std::min(l.strip_rows, l.plane_rows - done);
      uint64_t left;
      int64_t at = tiff_strip_begin(stream, tiff_strip_index(l, plane, uint32_t(s)), p, &left);
      if (at < 0) return int(at);
      rc = decoder.strip(stream, plane * l.plane_rows + done, in_strip, p->fill_order == 2, left);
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
