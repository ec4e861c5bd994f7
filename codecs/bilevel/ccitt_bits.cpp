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

uint64_t CcittBits::translate(uint64_t w) const {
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
    if (next + 8 <= length) {
      fill();
      return;
    }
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

bool ccitt_eol_ahead(CcittBits *bits) {
  for (;;) {
    bits->fill();
    if (bits->count < 12) return false;
    if (bits->peek(12) == 1) return true;
    if (bits->peek(11) != 0) return false;
    // Twelve or more zero bits: fill. Drop all but eleven of them.
    int zeros = bits->acc ? __builtin_clzll(bits->acc) : 64;
    bits->skip(std::min(zeros, bits->count) - 11);
  }
}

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
  bits->fill();
  if (bits->count <= 0) return CCITT_RUN_END;
  uint32_t entry = colour ? tables->black_direct[bits->peek(13)] : tables->white_direct[bits->peek(12)];
  int length = int(entry >> 16);
  if (length) {
    if (length > bits->count) return CCITT_RUN_END;  // a code cut off by the end
    int run = int(entry & 0xFFFF);
    if (run != CCITT_RUN_EOL) bits->skip(length);
    return run;
  }
  if (bits->peek(11) == 0) {
    if (ccitt_eol_ahead(bits)) return CCITT_RUN_EOL;
    return bits->at_end() || bits->count < 12 ? CCITT_RUN_END : CCITT_RUN_INVALID;
  }
  return CCITT_RUN_INVALID;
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
inline bool read_total(int colour, const CcittDecodeTables *tables, CcittBits *bits, int64_t limit,
                       int64_t *run, CcittRowStatus *status, bool *coded) {
  int64_t total = 0;
  for (;;) {
    int code = ccitt_read_run(colour, tables, bits);
    if (code < 0 || code == CCITT_RUN_EOL) {
      *status = status_of(code);
      return false;
    }
    *coded = true;
    total = std::min<int64_t>(total + code, limit);
    if (code < 64) break;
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

CcittRowStatus ccitt_decode_1d_row(CcittBits *bits, const CcittDecodeTables *tables,
                                   CcittRow *row, int32_t width) {
  int32_t *e = row->elements;
  int32_t n = 0, a0 = 0;
  int colour = CCITT_WHITE;
  row->coded = false;
  CcittRowStatus status = CCITT_ROW_DONE;
  while (a0 < width) {
    int64_t run;
    if (!read_total(colour, tables, bits, width, &run, &status, &row->coded)) {
      cut(e, n, a0, width);
      break;
    }
    if (run >= width - a0) break;  // the run reaches the width
    a0 += int32_t(run);
    push(e, n, a0);
    colour ^= 1;
  }
  ccitt_close_list(e, n, width);
  row->count = n;
  return status;
}

CcittRowStatus ccitt_decode_2d_row(CcittBits *bits, const CcittDecodeTables *tables,
                                   const int32_t *ref, CcittRow *row, int32_t width) {
  static constexpr int kShift[7] = {0, 1, 2, 3, -1, -2, -3};
  int32_t *e = row->elements;
  int32_t n = 0;
  int32_t a0 = -1;  // the imaginary element before the row
  int colour = CCITT_WHITE;
  int32_t ri = 0;  // ref[ri]: candidate b1, its parity that of the colour
  row->coded = false;
  CcittRowStatus status = CCITT_ROW_DONE;
  for (;;) {
    while (ref[ri] <= a0 && ref[ri] < width) ri += 2;
    int32_t b1 = std::min(ref[ri], width);
    bits->fill();
    if (bits->count <= 0) {
      status = CCITT_ROW_END;
      break;
    }
    uint32_t w8 = bits->peek(8);
    if (w8 == 0 && ccitt_eol_ahead(bits)) {
      status = CCITT_ROW_EOL;
      break;
    }
    uint8_t mode = ccitt_mode_table.entries[w8];
    int length = mode >> 4;
    if (length > bits->count) {
      status = CCITT_ROW_END;
      break;
    }
    bits->skip(length);
    row->coded = true;
    mode &= 15;
    if (mode == CCITT_MODE_PASS) {
      a0 = std::min(ref[ri + 1], width);
      if (a0 >= width) break;
      ri += 2;
      continue;
    }
    int32_t start = a0 < 0 ? 0 : a0;
    if (mode == CCITT_MODE_HORIZONTAL) {
      // Both runs are always coded, even when the first reaches the width.
      int64_t run1, run2;
      if (!read_total(colour, tables, bits, width, &run1, &status, &row->coded)) {
        a0 = start;
        break;
      }
      int32_t a1 = int32_t(std::min<int64_t>(start + run1, width));
      if (!read_total(colour ^ 1, tables, bits, width, &run2, &status, &row->coded)) {
        if (a1 < width) push(e, n, a1);
        a0 = a1;
        break;
      }
      int32_t a2 = int32_t(std::min<int64_t>(int64_t(a1) + run2, width));
      if (a1 >= width) {
        a0 = width;
        break;
      }
      push(e, n, a1);
      if (a2 >= width) {
        a0 = width;
        break;
      }
      push(e, n, a2);
      a0 = a2;
      continue;
    }
    // Vertical modes: a1 = b1 + shift, kept inside [a0, width].
    int64_t a1 = int64_t(b1) + kShift[mode];
    if (a1 < start) a1 = start;
    if (a1 >= width) {
      a0 = width;
      break;
    }
    push(e, n, int32_t(a1));
    a0 = int32_t(a1);
    colour ^= 1;
    ri = ri > 0 ? ri - 1 : 1;
  }
  if (status != CCITT_ROW_DONE) cut(e, n, a0 < 0 ? 0 : a0, width);
  ccitt_close_list(e, n, width);
  row->count = n;
  return status;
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
  if (!lists_ || !row_) return IMG_ERR_NO_MEMORY;
  reference = lists_ + 2;
  coding = lists_ + words + 2;
  ccitt_close_list(reference, 0, width);
  ccitt_close_list(coding, 0, width);
  return 0;
}

int CcittCall::deliver_packed(const CcittRow &row, bool invert, LineSink line, void *user, int r) {
  runs_to_bits(width, row.elements, row_);
  if (invert)
    for (int32_t i = 0; i < packed_length; ++i) row_[i] = uint8_t(~row_[i]);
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
