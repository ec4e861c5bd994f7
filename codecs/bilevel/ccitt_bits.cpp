// The bit reader of the CCITT decoders, code and EOL reading, and the one-
// and two-dimensional row decoders they share.
#include <algorithm>

#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "core/stream.h"

// ---- Bit reader --------------------------------------------------------------

void CcittBits::init_buffer(const uint8_t *bytes, size_t n, const uint8_t *bit_order) {
  *this = CcittBits{};
  data = bytes;
  length = bytes ? n : 0;
  order = bit_order && bit_order[1] != 1 ? bit_order : nullptr;
  fill();
}

void CcittBits::init_stream(uint8_t *window, size_t window_size, StreamRecord *s,
                            const uint8_t *bit_order) {
  *this = CcittBits{};
  buffer = window;
  data = window;
  capacity = window ? window_size : 0;
  stream = s;
  stream_done = !s || !window;
  order = bit_order && bit_order[1] != 1 ? bit_order : nullptr;
  fill();
}

uint64_t CcittBits::translate(const uint8_t *order, uint64_t w) {
  uint64_t r = 0;
  for (int i = 0; i < 64; i += 8) r |= uint64_t(order[(w >> i) & 0xFF]) << i;
  return r;
}

void CcittBits::fill_slow() {
  if (!stream_done && next + 8 > length) {
    // Keep the unread tail and read the rest of the window behind it.
    size_t keep = length - next;
    std::memmove(buffer, buffer + next, keep);
    base += int64_t(next);
    next = 0;
    length = keep;
    int64_t want = int64_t(capacity - keep);
    int64_t got = want > 0 ? stream_read_full(stream, buffer + keep, want) : 0;
    if (got < 0) got = 0;
    length += size_t(got);
    if (got < want) stream_done = true;
    if (fill_from(data, length, order, acc, count, next)) return;
  }
  while (count >= 0 && count <= 56 && next < length) {
    uint8_t b = data[next++];
    if (order) b = order[b];
    acc |= uint64_t(b) << (56 - count);
    count += 8;
  }
}

void CcittBits::align_byte() {
  if (count > 0) skip(count & 7);
}

uint32_t ccitt_next_window(CcittBits *bits) {
  bits->fill();
  uint32_t window = bits->peek(16);
  bits->skip(1);
  return window;
}

// ---- Codes and EOL -------------------------------------------------------------

namespace {

// The row decoders keep the reader's hot state in locals of their own so
// that it stays in registers while elements are stored; it goes back to
// the reader around a refill.
class LocalBits {
 public:
  explicit LocalBits(CcittBits *home) : home_(home) { load(); }
  ~LocalBits() { store(); }
  LocalBits(const LocalBits &) = delete;
  LocalBits &operator=(const LocalBits &) = delete;

  inline void fill() {
    if (count >= 32) return;
    if (!CcittBits::fill_from(data_, length_, order_, acc, count, next_)) refill();
  }
  inline uint32_t peek(int n) const { return uint32_t(acc >> (64 - n)); }
  inline void skip(int n) {
    acc <<= n;
    count -= n;
  }
  inline bool at_end() const { return count <= 0 && next_ >= length_ && home_->stream_done; }
  CcittBits *home() {
    store();
    return home_;
  }
  // fill() for the slow path: out of line, through the reader.
  __attribute__((noinline)) void refill() {
    store();
    home_->fill_slow();
    load();
  }
  void reload() { load(); }

  uint64_t acc;
  int count;

 private:
  void load() {
    acc = home_->acc;
    count = home_->count;
    next_ = home_->next;
    data_ = home_->data;
    length_ = home_->length;
    order_ = home_->order;
  }
  void store() {
    home_->acc = acc;
    home_->count = count;
    home_->next = next_;
  }
  CcittBits *home_;
  const uint8_t *data_;
  size_t length_, next_;
  const uint8_t *order_;
};

template <typename Bits>
bool eol_ahead_in(Bits &bits) {
  for (;;) {
    bits.fill();
    if (bits.count < 12) return false;
    if (bits.peek(12) == 1) return true;
    if (bits.peek(11) != 0) return false;
    // Twelve or more zero bits: fill. Drop all but eleven of them.
    int zeros = bits.acc ? __builtin_clzll(bits.acc) : 64;
    bits.skip(std::min(zeros, bits.count) - 11);
  }
}

// The rare EOL look-ahead of the row decoders goes through the reader, so
// that the local copy's state never leaves its registers.
inline bool eol_ahead(CcittBits &bits) { return eol_ahead_in(bits); }
inline bool eol_ahead(LocalBits &bits) {
  bool found = eol_ahead_in(*bits.home());
  bits.reload();
  return found;
}

template <typename Bits>
__attribute__((always_inline)) inline int read_run(int colour, const CcittDecodeTables *tables,
                                                   Bits &bits) {
  bits.fill();
  if (bits.count <= 0) return CCITT_RUN_END;
  uint32_t entry = colour ? tables->black_direct[bits.peek(13)] : tables->white_direct[bits.peek(12)];
  int length = int(entry >> 12);
  if (__builtin_expect(length != 0, 1)) {
    if (length > bits.count) return CCITT_RUN_END;  // a code cut off by the end
    int run = int(entry & 0xFFF);
    if (run != CCITT_RUN_EOL) bits.skip(length);
    return run;
  }
  if (bits.peek(11) == 0) {
    if (eol_ahead(bits)) return CCITT_RUN_EOL;
    return bits.at_end() || bits.count < 12 ? CCITT_RUN_END : CCITT_RUN_INVALID;
  }
  return CCITT_RUN_INVALID;
}

}  // namespace

bool ccitt_eol_ahead(CcittBits *bits) { return eol_ahead_in(*bits); }

bool ccitt_take_eol(CcittBits *bits) {
  if (!ccitt_eol_ahead(bits)) return false;
  bits->skip(12);
  return true;
}

bool ccitt_find_eol(CcittBits *bits) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (bits->at_end()) return false;
    if (ccitt_take_eol(bits)) return true;
    ccitt_next_window(bits);
  }
  return false;
}

int ccitt_read_run(int colour, const CcittDecodeTables *tables, CcittBits *bits) {
  return read_run(colour, tables, *bits);
}

// ---- Rows --------------------------------------------------------------------

namespace {

// Adds a changing element; one at the place of the last cancels it, so the
// list stays strictly ascending and never holds an empty run.
inline void push(int32_t *elements, int32_t &count, int32_t x) {
  if (count > 0 && elements[count - 1] == x)
    --count;
  else
    elements[count++] = x;
}

inline CcittRowStatus status_of(int code) {
  if (code == CCITT_RUN_EOL) return CCITT_ROW_EOL;
  return code == CCITT_RUN_END ? CCITT_ROW_END : CCITT_ROW_INVALID;
}

// A whole run of one colour: make-up codes and the terminating code. true
// with the run (at most `limit`), or false with the status.
__attribute__((always_inline)) inline bool read_total(int colour, const CcittDecodeTables *tables,
                                                     LocalBits &bits, int64_t limit, int64_t *run,
                                                     CcittRowStatus *status, bool *coded) {
  int code = read_run(colour, tables, bits);
  if (__builtin_expect(code >= 0 && code < 64, 1)) {  // the common case: one code
    *coded = true;
    *run = std::min<int64_t>(code, limit);
    return true;
  }
  int64_t total = 0;
  for (;;) {
    if (code < 0 || code == CCITT_RUN_EOL) {
      *status = status_of(code);
      return false;
    }
    *coded = true;
    total = std::min<int64_t>(total + code, limit);
    if (code < 64) break;
    code = read_run(colour, tables, bits);
  }
  *run = total;
  return true;
}

// Ends a cut row: a black run in progress stops at `at`, the rest is white.
inline void cut(int32_t *elements, int32_t &count, int32_t at, int32_t width) {
  if ((count & 1) && at < width) push(elements, count, at);
}

}  // namespace

void ccitt_close_list(int32_t *elements, int32_t count, int32_t width) {
  for (int k = 0; k < CCITT_LIST_CLOSE; ++k) elements[count + k] = width;
}

CcittRowStatus ccitt_decode_1d_row(CcittBits *reader, const CcittDecodeTables *tables,
                                   CcittRow *row, int32_t width) {
  LocalBits bits(reader);
  int32_t *e = row->elements;
  int32_t n = 0, a0 = 0;
  bool coded = false;
  CcittRowStatus status = CCITT_ROW_DONE;
  // A white run, then a black run, until one reaches the width.
  for (;;) {
    bits.fill();
    uint32_t pair = tables->white_black_pairs[bits.peek(12)];
    if (pair && int(pair >> 16) <= bits.count) {
      // Two short runs in one probe, when both end inside the row.
      int32_t a1 = a0 + int32_t(pair & 63), a2 = a1 + int32_t((pair >> 8) & 63);
      if (a2 < width) {
        bits.skip(int(pair >> 16));
        coded = true;
        push(e, n, a1);
        push(e, n, a2);
        a0 = a2;
        continue;
      }
    }
    int64_t run;
    if (!read_total(CCITT_WHITE, tables, bits, width, &run, &status, &coded)) break;
    if (run >= width - a0) break;
    a0 += int32_t(run);
    push(e, n, a0);
    if (!read_total(CCITT_BLACK, tables, bits, width, &run, &status, &coded)) break;
    if (run >= width - a0) break;
    a0 += int32_t(run);
    push(e, n, a0);
  }
  if (status != CCITT_ROW_DONE) cut(e, n, a0, width);
  ccitt_close_list(e, n, width);
  row->count = n;
  row->coded = coded;
  return status;
}

namespace {

// a1 - b1 of each mode below the horizontal mode; 0 for a pass.
constexpr int32_t kVerticalShift[8] = {0, 1, 2, 3, -1, -2, -3, 0};

// The reference element after ref[ri] of the same colour: ref[ri] when it
// lies past a0, else the next of that parity past it. The first step is
// taken without a branch, as most walks take none or one.
__attribute__((always_inline)) inline int32_t next_b1(const int32_t *ref, int32_t &ri, int32_t a0) {
  const int32_t here = ref[ri], after = ref[ri + 2];
  const bool step = here <= a0;
  ri += step ? 2 : 0;
  int32_t b1 = step ? after : here;
  if (__builtin_expect(b1 <= a0, 0)) {
    do ri += 2;
    while (ref[ri] <= a0);
    b1 = ref[ri];
  }
  return b1;
}

// Where a two-dimensional row stands between two modes.
struct Row2d {
  int32_t n;   // elements so far
  int32_t a0;  // -1 before the first code
  int32_t ri;  // ref[ri]: candidate b1, its parity the colour (even white)
  bool coded;
  bool irregular;
  CcittRowStatus status;
};

// One mode of a two-dimensional row, whatever it holds: the end of the
// data, an EOL, codes that bend the rules, runs past the pair table and the
// mode that ends the row. false when the row ends there.
__attribute__((noinline)) bool decode_2d_mode(CcittBits *reader, const CcittDecodeTables *tables,
                                              const int32_t *ref, int32_t *e, int32_t width,
                                              Row2d *s) {
  LocalBits bits(reader);
  int32_t &n = s->n, &a0 = s->a0, &ri = s->ri;
  const int32_t b1 = next_b1(ref, ri, a0);
  bits.fill();
  if (bits.count <= 0) {
    s->status = CCITT_ROW_END;
    return false;
  }
  const uint32_t w8 = bits.peek(8);
  if (w8 < 4) {
    if (w8 == 0 && eol_ahead(bits)) {
      s->status = CCITT_ROW_EOL;
      return false;
    }
    s->irregular = true;
  }
  uint8_t mode = ccitt_mode_table.entries[w8];
  const int length = mode >> 4;
  if (length > bits.count) {
    s->status = CCITT_ROW_END;
    return false;
  }
  bits.skip(length);
  s->coded = true;
  mode &= 15;
  if (mode == CCITT_MODE_PASS) {
    a0 = ref[ri + 1];
    if (a0 >= width) {
      s->irregular = true;  // b2 lies before a1, which is at most the width
      return false;
    }
    ri += 2;
    return true;
  }
  const int32_t start = a0 < 0 ? 0 : a0;
  if (mode == CCITT_MODE_HORIZONTAL) {
    const int colour = ri & 1;
    bits.fill();
    uint32_t pair = (colour ? tables->black_white_pairs : tables->white_black_pairs)[bits.peek(12)];
    if (pair && int(pair >> 16) <= bits.count) {
      int32_t a1 = start + int32_t(pair & 63), a2 = a1 + int32_t((pair >> 8) & 63);
      if (a2 < width) {
        bits.skip(int(pair >> 16));
        push(e, n, a1);
        push(e, n, a2);
        a0 = a2;
        return true;
      }
    }
    // Both runs are always coded, even when the first reaches the width.
    int64_t run1, run2;
    if (!read_total(colour, tables, bits, width, &run1, &s->status, &s->coded)) {
      a0 = start;
      return false;
    }
    int32_t a1 = int32_t(std::min<int64_t>(start + run1, width));
    if (!read_total(colour ^ 1, tables, bits, width, &run2, &s->status, &s->coded)) {
      if (a1 < width) push(e, n, a1);
      a0 = a1;
      return false;
    }
    if (start + run1 > width || int64_t(a1) + run2 > width) s->irregular = true;
    int32_t a2 = int32_t(std::min<int64_t>(int64_t(a1) + run2, width));
    if (a1 >= width) {
      a0 = width;
      return false;
    }
    push(e, n, a1);
    if (a2 >= width) {
      a0 = width;
      return false;
    }
    push(e, n, a2);
    a0 = a2;
    return true;
  }
  // Vertical modes: a1 = b1 + shift, kept inside [a0, width].
  int32_t a1 = b1 + kVerticalShift[mode];
  if (a1 <= a0) {
    s->irregular = true;
    if (a1 < start) a1 = start;
  }
  if (a1 >= width) {
    if (a1 > width) s->irregular = true;
    a0 = width;
    return false;
  }
  push(e, n, a1);
  a0 = a1;
  ri = ri > 0 ? ri - 1 : 1;
  return true;
}

}  // namespace

CcittRowStatus ccitt_decode_2d_row(CcittBits *reader, const CcittDecodeTables *tables,
                                   const int32_t *ref, CcittRow *row, int32_t width) {
  // The common modes go through a loop of their own that makes no call, so
  // that its state stays in registers: vertical modes and passes inside the
  // row, and horizontal modes whose two runs one probe of the pair table
  // finds, while the data holds 8 more bytes in the first bit order. All
  // else, and the mode that ends the row, goes through decode_2d_mode from
  // the same state. The reference list's elements lie below the width and
  // its closing widths stop every walk, as a0 stays below the width.
  int32_t *const e = row->elements;
  Row2d s{0, -1, 0, false, false, CCITT_ROW_DONE};
  const bool plain_order = reader->order == nullptr;
  for (;;) {
    uint64_t acc = reader->acc;
    int count = reader->count;
    size_t next = reader->next;
    const uint8_t *const data = reader->data;
    const size_t length = reader->length;
    int32_t n = s.n, a0 = s.a0, ri = s.ri;
    bool coded = s.coded;
    for (;;) {
      int32_t walk = ri;
      const int32_t b1 = next_b1(ref, walk, a0);
      if (count < 16) {
        if (!plain_order || next + 8 > length) break;
        uint64_t w;
        std::memcpy(&w, data + next, 8);
        acc |= __builtin_bswap64(w) >> count;
        const int take = (63 - count) >> 3;
        next += size_t(take);
        count += take * 8;
      }
      const uint32_t w8 = uint32_t(acc >> 56);
      if (__builtin_expect(w8 < 4, 0)) break;
      const uint8_t entry = ccitt_mode_table.entries[w8];
      const int code = entry >> 4;
      const int mode = entry & 15;
      if (mode == CCITT_MODE_HORIZONTAL) {
        // At least 13 bits are left after the mode: the pair's 12 are there.
        const uint32_t *pairs = (walk & 1) ? tables->black_white_pairs : tables->white_black_pairs;
        const uint32_t pair = pairs[uint32_t((acc << code) >> 52)];
        const int32_t start = a0 < 0 ? 0 : a0;
        const int32_t a1 = start + int32_t(pair & 63), a2 = a1 + int32_t((pair >> 8) & 63);
        if (!pair || a2 >= width) break;
        const int used = code + int(pair >> 16);
        acc <<= used;
        count -= used;
        coded = true;
        ri = walk;
        push(e, n, a1);
        push(e, n, a2);
        a0 = a2;
        continue;
      }
      // A pass moves a0 to b2 and keeps the colour; a vertical mode puts a1
      // at b1 + shift and changes it.
      const bool pass = mode == CCITT_MODE_PASS;
      const int32_t a1 = b1 + kVerticalShift[mode];
      if (__builtin_expect(a1 <= a0 && !pass, 0)) break;
      const int32_t b2 = ref[walk + 1];
      const int32_t to = pass ? b2 : a1;
      if (__builtin_expect(to >= width, 0)) break;
      acc <<= code;
      count -= code;
      coded = true;
      e[n] = a1;  // an element only for a vertical mode
      n += pass ? 0 : 1;
      ri = pass ? walk + 2 : walk > 0 ? walk - 1 : 1;
      a0 = to;
    }
    reader->acc = acc;
    reader->count = count;
    reader->next = next;
    s.n = n;
    s.a0 = a0;
    s.ri = ri;
    s.coded = coded;
    if (!decode_2d_mode(reader, tables, ref, e, width, &s)) break;
  }
  if (s.status != CCITT_ROW_DONE) cut(e, s.n, s.a0 < 0 ? 0 : s.a0, width);
  ccitt_close_list(e, s.n, width);
  row->count = s.n;
  row->coded = s.coded;
  if (s.irregular) row->irregular = true;
  return s.status;
}

void ccitt_paint_row(const int32_t *elements, int32_t count, int32_t width, uint8_t *out,
                     int32_t bytes, bool invert, uint64_t *words) {
  // Every changing element toggles the colour: mark them, then a prefix
  // XOR inside each 64-bit word (and the state carried from the word
  // before) turns the marks into the black pixels. The cost is one store a
  // run and a dozen operations a word, however short the runs are.
  const int64_t count_words = (int64_t(width) + 63) >> 6;
  std::memset(words, 0, size_t(count_words) * 8);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t x = uint32_t(elements[i]);
    words[x >> 6] ^= uint64_t(0x8000000000000000u) >> (x & 63);
  }
  const uint64_t flip = invert ? 0 : ~uint64_t(0);  // packed rows: 1 bits white
  uint64_t carry = 0;
  for (int64_t w = 0; w < count_words; ++w) {
    uint64_t black = words[w];
    black ^= black >> 1;
    black ^= black >> 2;
    black ^= black >> 4;
    black ^= black >> 8;
    black ^= black >> 16;
    black ^= black >> 32;
    black ^= carry;
    carry = (black & 1) ? ~uint64_t(0) : 0;
    if (w == count_words - 1 && (width & 63)) black &= ~(~uint64_t(0) >> (width & 63));  // padding white
    uint64_t bits = __builtin_bswap64(black ^ flip);
    int64_t at = w * 8;
    std::memcpy(out + at, &bits, size_t(std::min<int64_t>(8, bytes - at)));
  }
  if (count_words * 8 < bytes)
    std::memset(out + count_words * 8, invert ? 0 : 0xFF, size_t(bytes - count_words * 8));
}

bool ccitt_reads_buffer(CcittDecoder decoder, int compression) {
  switch (decoder) {
    case CCITT_DECODER_G3_1D:
      return compression == 1 || compression == 128 || compression == 129 || compression == 130;
    case CCITT_DECODER_G4: return compression != 4 && compression != 2;
    default: return compression != TIFF_COMPRESSION_T4_2D;
  }
}

// ---- Calls -------------------------------------------------------------------

CcittCall::~CcittCall() {
  mem_free(lists_);
  mem_free(row_);
  mem_free(words_);
  mem_free(white_);
}

int CcittCall::begin(uint8_t *buffer, const TiffPageInfo *page, StreamRecord *stream,
                     LineSink line, CcittDecoder decoder) {
  if (!page || !line) return IMG_ERR_BAD_DATA;
  if (page->width == 0 || page->width > CCITT_MAX_WIDTH) return IMG_ERR_BAD_DATA;
  width = int32_t(page->width);
  packed_length = dib_bytes_per_line(width, 1);
  if (packed_length <= 0) return IMG_ERR_BAD_DATA;
  tables = ccitt_shared_decode_tables();
  const uint8_t *order = ccitt_decode_bit_order(page->fill_order);
  if (ccitt_reads_buffer(decoder, page->compression)) {
    bits.init_buffer(buffer, buffer ? page->strip_byte_counts : 0, order);
  } else {
    if (!buffer || !stream) return IMG_ERR_BAD_DATA;
    bits.init_stream(buffer, IO_BLOCK_SIZE, stream, order);
  }
  int64_t words = ccitt_list_words(width);
  size_t list_bytes, row_bytes;
  if (!mem_size_product(uint64_t(words) * 2, 4, 0, &list_bytes) ||
      !mem_size_product(uint64_t(packed_length), 1, 8, &row_bytes))
    return IMG_ERR_NO_MEMORY;
  lists_ = static_cast<int32_t *>(mem_alloc(list_bytes));
  row_ = static_cast<uint8_t *>(mem_alloc(row_bytes));
  words_ = static_cast<uint64_t *>(mem_alloc((size_t(width) + 63) / 64 * 8 + 8));
  if (!lists_ || !row_ || !words_) return IMG_ERR_NO_MEMORY;
  reference = lists_ + 2;
  coding = lists_ + words + 2;
  ccitt_close_list(reference, 0, width);
  ccitt_close_list(coding, 0, width);
  return 0;
}

int CcittCall::deliver_packed(const CcittRow &row, bool invert, LineSink line, void *user, int r) {
  ccitt_paint_row(row.elements, row.count, width, row_, packed_length, invert, words_);
  return line(row_, user, r, packed_length);
}

int CcittCall::deliver_white_packed(LineSink line, void *user, int r) {
  if (!white_) {
    white_ = static_cast<uint8_t *>(mem_alloc(size_t(packed_length) + 8));
    if (!white_) return IMG_ERR_NO_MEMORY;
    std::memset(white_, 0xFF, size_t(packed_length) + 8);
  }
  return line(white_, user, r, packed_length);
}
