// The CCITT encoders: rows from a row source become changing-element lists,
// coded one-dimensionally (Group 3) or against the row above (Group 4) into
// an output block that grows with the row width, and are written in pieces
// whose lengths fit their containers.
#include "codecs/bilevel/ccitt_encode.h"

#include <algorithm>
#include <cstring>

#include "codecs/bilevel/ccitt_codes.h"
#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/memory.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"

// Bound weakly: a build without the MO:DCA writer refuses kinds 34 and 35.
int modca_write_ipd_header(StreamRecord *stream, int length, int last, int with_5a, int first)
    __attribute__((weak));

namespace {

constexpr int kFlushWords = 999;  // Group 4 output pending before a flush
// Closing entries after a list: far enough for every look-ahead.
constexpr int kListClose = 6;

inline void put_bits(CcittEncoder *e, uint32_t code, int length) {
  e->acc = (e->acc << length) | code;
  e->acc_bits += length;
  if (e->acc_bits >= 32) {
    e->acc_bits -= 32;
    uint32_t w = uint32_t(e->acc >> e->acc_bits);
    uint8_t *p = e->bytes + e->used;
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
    e->used += 4;
  }
}

inline void put_entry(CcittEncoder *e, uint32_t entry) { put_bits(e, entry & 0xFFFF, int(entry >> 16)); }

// A run: make-up codes while more than 63 remain, then the terminating code.
inline void put_run(CcittEncoder *e, int colour, int32_t run) {
  const uint32_t *codes = e->codes[colour];
  while (run > 63) {
    int32_t makeup = run < 2624 ? (run & ~63) : CCITT_MAX_MAKEUP;
    put_entry(e, codes[makeup]);
    run -= makeup;
  }
  put_entry(e, codes[run]);
}

// Writes n bytes, translated through the bit order.
int write_bytes(StreamRecord *stream, CcittEncoder *e, uint8_t *data, size_t n) {
  if (e->bit_order != ccitt_bit_order_table(0))
    for (size_t i = 0; i < n; ++i) data[i] = e->bit_order[data[i]];
  while (n > 0) {
    int chunk = int(std::min<size_t>(n, 1u << 30));
    if (stream_write(stream, data, chunk) != chunk) return IMG_ERR_WRITE;
    data += chunk;
    n -= size_t(chunk);
  }
  return 0;
}

// Writes n bytes in container pieces: the first piece carries `first`, the
// last one `final`.
int write_pieces(StreamRecord *stream, int kind, int final, CcittEncoder *e, int first, uint8_t *data,
                 size_t n) {
  if (kind != CCITT_OUTPUT_IOCA && kind != CCITT_OUTPUT_MODCA && kind != CCITT_OUTPUT_MODCA_5A)
    return write_bytes(stream, e, data, n);
  if ((kind == CCITT_OUTPUT_MODCA || kind == CCITT_OUTPUT_MODCA_5A) && !modca_write_ipd_header)
    return IMG_ERR_UNKNOWN;
  do {
    size_t piece = std::min(n, CCITT_MAX_PIECE_BYTES);
    bool last_piece = piece == n;
    if (kind == CCITT_OUTPUT_IOCA) {
      uint8_t head[4] = {0xFE, 0x92, uint8_t(piece >> 8), uint8_t(piece)};
      if (stream_write(stream, head, 4) != 4) return IMG_ERR_WRITE;
    } else {
      int rc = modca_write_ipd_header(stream, int(piece), final && last_piece ? 1 : 0,
                                      kind == CCITT_OUTPUT_MODCA_5A ? 1 : 0, first);
      if (rc < 0) return rc;
    }
    int rc = write_bytes(stream, e, data, piece);
    if (rc < 0) return rc;
    first = 0;
    data += piece;
    n -= piece;
  } while (n > 0);
  return 0;
}

// Rows of the request as changing-element lists.
class RowInput {
 public:
  ~RowInput() { mem_free(buffer_); }
  int begin(const BitmapHeaderBlock *header) {
    width_ = header->width;
    runs_ = header->compression == IMG_COMPRESSION_RUNS || header->bits != 1;
    length_ = dib_bytes_per_line(width_, header->bits);
    if (length_ <= 0) return IMG_ERR_BAD_DATA;
    size_t bytes = std::max<size_t>(size_t(length_), size_t(save_run_buffer_bytes(width_))) + 64;
    buffer_ = static_cast<uint8_t *>(mem_alloc(bytes));
    if (!buffer_) return IMG_ERR_NO_MEMORY;
    std::memset(buffer_, 0, bytes);
    return 0;
  }
  // Row `row` into `list` (room for width + 8 words and one in front):
  // elements, then the closing entries. The element count or a negative
  // result of the source.
  int fetch(RowSource get_row, SaveFrame *client, int row, int32_t *list) {
    int rc = get_row(client, buffer_, row, length_);
    if (rc < 0) return rc;
    if (runs_ && rc > 0) return from_record(rc, list);
    return (row_to_changes(buffer_, list - 1, width_) / 4) - 1 - kListClose;
  }

 private:
  // A run record's positions, made strictly ascending inside the row.
  int from_record(int bytes, int32_t *list) {
    const int32_t *words = reinterpret_cast<const int32_t *>(buffer_);
    int64_t limit = std::min<int64_t>(bytes / 4, int64_t(width_) + 2);
    int32_t n = 0;
    for (int64_t i = 1; i < limit; ++i) {
      int32_t p = std::max(words[i], 0);
      if (p >= width_ || (n > 0 && p < list[n - 1])) break;
      if (n > 0 && p == list[n - 1])
        --n;
      else
        list[n++] = p;
    }
    for (int k = 0; k < kListClose; ++k) list[n + k] = width_;
    return n;
  }

  int32_t width_ = 0, length_ = 0;
  bool runs_ = false;
  uint8_t *buffer_ = nullptr;
};

void encode_1d_row(CcittEncoder *e, const int32_t *list, int32_t n, int32_t width) {
  int32_t a0 = 0;
  int colour = CCITT_WHITE;
  for (int32_t i = 0; i < n; ++i) {
    put_run(e, colour, list[i] - a0);
    a0 = list[i];
    colour ^= 1;
  }
  put_run(e, colour, width - a0);
}

void encode_2d_row(CcittEncoder *e, const int32_t *ref, const int32_t *cur, int32_t n, int32_t width) {
  static constexpr uint32_t kVertical[7] = {
      (7u << 16) | 0b0000010, (6u << 16) | 0b000010, (3u << 16) | 0b010, (1u << 16) | 0b1,
      (3u << 16) | 0b011,     (6u << 16) | 0b000011, (7u << 16) | 0b0000011,
  };
  int32_t a0 = -1;  // the imaginary element before the row
  int colour = CCITT_WHITE;
  int32_t ri = 0, ci = 0;
  for (;;) {
    while (ref[ri] <= a0 && ref[ri] < width) ri += 2;
    int32_t b1 = std::min(ref[ri], width);
    int32_t b2 = std::min(ref[ri + 1], width);
    int32_t a1 = ci < n ? cur[ci] : width;
    if (b2 < a1) {
      put_bits(e, 0b0001, 4);  // pass
      a0 = b2;
      ri += 2;
      continue;
    }
    int32_t d = a1 - b1;
    if (d >= -3 && d <= 3) {
      put_entry(e, kVertical[d + 3]);
      if (a1 >= width) return;
      a0 = a1;
      colour ^= 1;
      ++ci;
      ri = ri > 0 ? ri - 1 : 1;
      continue;
    }
    int32_t a2 = ci + 1 < n ? cur[ci + 1] : width;
    put_bits(e, 0b001, 3);  // horizontal
    put_run(e, colour, a1 - (a0 < 0 ? 0 : a0));
    put_run(e, colour ^ 1, a2 - a1);
    if (a2 >= width) return;
    a0 = a2;
    ci += 2;
  }
}

// Room for the code of one row of that width: at most 21 bits a pixel.
size_t row_reserve(int32_t width) { return size_t(width) * 3 + 128; }

bool header_ok(const BitmapHeaderBlock *header) {
  return header && header->width > 0 && header->height > 0 && header->width <= 0x7FFFFF00;
}

// Two lists with a spare word in front of each.
class ListPair {
 public:
  ~ListPair() { mem_free(block_); }
  bool allocate(int32_t width) {
    words_ = int64_t(width) + 16;
    size_t bytes;
    if (!mem_size_product(uint64_t(words_) * 2, 4, 0, &bytes)) return false;
    block_ = static_cast<int32_t *>(mem_alloc(bytes));
    if (!block_) return false;
    a_ = block_ + 1;
    b_ = block_ + words_ + 1;
    for (int k = 0; k < kListClose; ++k) a_[k] = b_[k] = width;
    return true;
  }
  int32_t *reference() const { return a_; }
  int32_t *coding() const { return b_; }
  void swap() { std::swap(a_, b_); }

 private:
  int32_t *block_ = nullptr, *a_ = nullptr, *b_ = nullptr;
  int64_t words_ = 0;
};

// What both encoders set up: the encoder on the heap (its code table is
// 20 KB), the row input and the two lists; released at the end.
class EncodeCall {
 public:
  ~EncodeCall() {
    if (e_) {
      ccitt_encoder_release(e_);
      mem_free(e_);
    }
  }
  int begin(const BitmapHeaderBlock *header, int reverse_bits) {
    e_ = static_cast<CcittEncoder *>(mem_alloc(sizeof(CcittEncoder)));
    if (!e_) return IMG_ERR_NO_MEMORY;
    std::memset(e_, 0, sizeof *e_);
    int rc = ccitt_encoder_init(e_, reverse_bits);
    if (rc < 0) return rc;
    if ((rc = input.begin(header)) < 0) return rc;
    return lists.allocate(header->width) ? 0 : IMG_ERR_NO_MEMORY;
  }
  CcittEncoder *encoder() const { return e_; }
  RowInput input;
  ListPair lists;

 private:
  CcittEncoder *e_ = nullptr;
};

}  // namespace

const uint8_t *ccitt_bit_order_table(int reverse_bits) {
  return ccitt_decode_bit_order(reverse_bits ? 2 : 1);
}

int ccitt_encoder_init(CcittEncoder *e, int reverse_bits) {
  std::memset(e->codes, 0, sizeof e->codes);
  auto enter = [e](int colour, const CcittCode &c) {
    e->codes[colour][c.run] = (uint32_t(c.length) << 16) | c.bits;
  };
  for (int i = 0; i < 64; ++i) {
    enter(CCITT_WHITE, ccitt_white_terminating[i]);
    enter(CCITT_BLACK, ccitt_black_terminating[i]);
  }
  for (int i = 0; i < 27; ++i) {
    enter(CCITT_WHITE, ccitt_white_makeup[i]);
    enter(CCITT_BLACK, ccitt_black_makeup[i]);
  }
  for (int i = 0; i < 13; ++i) {
    enter(CCITT_WHITE, ccitt_extended_makeup[i]);
    enter(CCITT_BLACK, ccitt_extended_makeup[i]);
  }
  e->bit_order = ccitt_bit_order_table(reverse_bits);
  e->used = 0;
  e->acc = 0;
  e->acc_bits = 0;
  e->code_length = 0;
  e->bytes = static_cast<uint8_t *>(mem_alloc(CCITT_OUTPUT_BLOCK_BYTES));
  if (!e->bytes) return IMG_ERR_NO_MEMORY;
  std::memset(e->bytes, 0, CCITT_OUTPUT_BLOCK_BYTES);
  e->capacity = CCITT_OUTPUT_BLOCK_BYTES;
  return 0;
}

void ccitt_encoder_release(CcittEncoder *e) {
  if (!e) return;
  mem_free(e->bytes);
  e->bytes = nullptr;
  e->capacity = e->used = 0;
}

int ccitt_encoder_reserve(CcittEncoder *e, size_t extra) {
  // The accumulator may add 8 more bytes, padding and EOLs a few.
  size_t need = e->used + extra + 16;
  if (need <= e->capacity) return 0;
  size_t grown = std::max(need, e->capacity * 2);
  void *bigger = mem_realloc(e->bytes, grown);
  if (!bigger) return IMG_ERR_NO_MEMORY;
  e->bytes = static_cast<uint8_t *>(bigger);
  e->capacity = grown;
  return 0;
}

int32_t row_to_changes(const uint8_t *row, int32_t *changes, int32_t width) {
  const int64_t bytes = (int64_t(width) + 7) / 8;
  int32_t n = 0;
  changes[n++] = 0;
  uint64_t colour = ~uint64_t(0);  // white: 1 bits
  int64_t x = 0;
  while (x < width) {
    // The next bit that differs from the colour, 64 bits at a time; whole
    // bytes of one colour cost nothing more than the load.
    int64_t byte = x >> 3;
    uint64_t w;
    if (byte + 8 <= bytes) {
      std::memcpy(&w, row + byte, 8);
      w = __builtin_bswap64(w);
    } else {
      w = 0;
      for (int k = 0; k < 8; ++k) w = (w << 8) | (byte + k < bytes ? row[byte + k] : uint8_t(colour));
    }
    w = (w ^ colour) << (x & 7);
    if (w == 0) {
      x = (byte + 8) * 8;
      continue;
    }
    x += __builtin_clzll(w);
    if (x >= width) break;
    changes[n++] = int32_t(x);
    colour = ~colour;
  }
  for (int k = 0; k < 3; ++k) changes[n++] = width;
  for (int k = 0; k < 3; ++k) changes[n++] = width + 2;
  return n * 4;
}

void ccitt_put_code(uint32_t code, CcittEncoder *e) {
  if (ccitt_encoder_reserve(e, 8) < 0 || e->code_length <= 0) return;
  put_bits(e, code, e->code_length);
}

void ccitt_put_eol(CcittEncoder *e) {
  if (ccitt_encoder_reserve(e, 8) < 0) return;
  int partial = int(e->pending_bits() & 15);
  if (partial) put_bits(e, 0, 16 - partial);
  put_bits(e, 0x0001, 16);
}

uint32_t ccitt_code_lookup(int run, int colour, CcittEncoder *e) {
  uint32_t entry = run >= 0 && run <= CCITT_MAX_MAKEUP && (colour == 0 || colour == 1)
                       ? e->codes[colour][run]
                       : 0;
  e->code_length = int(entry >> 16);
  return entry & 0xFFFF;
}

int ccitt_flush(StreamRecord *stream, int kind, int final, CcittEncoder *e, int first) {
  int64_t bits = e->pending_bits();
  int64_t keep = 0;  // bits carried into the next flush
  if (kind == CCITT_OUTPUT_MH) {
    // The row ends on a byte boundary.
    if (bits & 7) put_bits(e, 0, int(8 - (bits & 7)));
  } else if (!final) {
    keep = bits & 15;
  } else {
    int partial = int(bits & 15);
    if (kind == CCITT_OUTPUT_G4 || kind == CCITT_OUTPUT_G3)
      put_bits(e, 0, partial > 7 ? 16 - partial : partial > 0 ? 8 - partial : 0);
    else if (partial)
      put_bits(e, 0, 16 - partial);
  }
  // Whole bytes out of the accumulator, but never the carried bits.
  int carried_in_acc = int(std::min<int64_t>(keep, e->acc_bits));
  int whole = (e->acc_bits - carried_in_acc) & ~7;
  for (int done = 0; done < whole; done += 8) {
    e->acc_bits -= 8;
    e->bytes[e->used++] = uint8_t(e->acc >> e->acc_bits);
  }
  size_t carried_bytes = size_t((keep - carried_in_acc) / 8);
  size_t n = e->used - carried_bytes;
  int rc = n > 0 || final ? write_pieces(stream, kind, final, e, first, e->bytes, n) : 0;
  std::memmove(e->bytes, e->bytes + n, carried_bytes);
  e->used = carried_bytes;
  return rc;
}

int ccitt_encode_g3(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource get_row,
                    SaveFrame *client, int reverse_bits, int kind) {
  if (!stream || !header_ok(header) || !get_row) return IMG_ERR_BAD_DATA;
  if (kind != CCITT_OUTPUT_MH && kind != CCITT_OUTPUT_G3) return IMG_ERR_BAD_DATA;
  const int32_t width = header->width;
  EncodeCall call;
  int rc = call.begin(header, kind == CCITT_OUTPUT_G3 && reverse_bits == 1);
  if (rc < 0) return rc;
  CcittEncoder *e = call.encoder();
  RowInput &input = call.input;
  ListPair &lists = call.lists;
  if (kind == CCITT_OUTPUT_G3) ccitt_put_eol(e);
  for (int row = 0; row < header->height; ++row) {
    int n = input.fetch(get_row, client, row, lists.coding());
    if (n < 0) return n;
    if ((rc = ccitt_encoder_reserve(e, row_reserve(width))) < 0) return rc;
    encode_1d_row(e, lists.coding(), n, width);
    if (kind == CCITT_OUTPUT_G3) {
      ccitt_put_eol(e);
      if (row == header->height - 1) ccitt_put_eol(e);
    }
    if ((rc = ccitt_flush(stream, kind, 0, e, row == 0)) < 0) return IMG_ERR_WRITE;
  }
  return 0;
}

int ccitt_encode_g4_rows(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource get_row,
                         SaveFrame *client, int reverse_bits, int kind, int first_row) {
  if (!stream || !header_ok(header) || !get_row || first_row < 0) return IMG_ERR_BAD_DATA;
  if (kind != CCITT_OUTPUT_G4 && kind != CCITT_OUTPUT_IOCA && kind != CCITT_OUTPUT_MODCA &&
      kind != CCITT_OUTPUT_MODCA_5A)
    return IMG_ERR_BAD_DATA;
  const int32_t width = header->width;
  EncodeCall call;
  int rc = call.begin(header, reverse_bits == 1);
  if (rc < 0) return rc;
  CcittEncoder *e = call.encoder();
  RowInput &input = call.input;
  ListPair &lists = call.lists;
  int first = 1;
  const int64_t end = int64_t(first_row) + header->height;
  for (int64_t row = first_row; row < end && row <= INT32_MAX; ++row) {
    int n = input.fetch(get_row, client, int(row), lists.coding());
    if (n < 0) return n;
    if ((rc = ccitt_encoder_reserve(e, row_reserve(width))) < 0) return rc;
    encode_2d_row(e, lists.reference(), lists.coding(), n, width);
    lists.swap();
    if (e->words_done() > kFlushWords) {
      if ((rc = ccitt_flush(stream, kind, 0, e, first)) < 0) return rc;
      first = 0;
    }
  }
  // EOFB: two EOL codes.
  put_bits(e, 1, 12);
  put_bits(e, 1, 12);
  return ccitt_flush(stream, kind, 1, e, first);
}

int ccitt_encode_g4(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource get_row,
                    SaveFrame *client, int reverse_bits, int kind) {
  return ccitt_encode_g4_rows(stream, header, get_row, client, reverse_bits, kind, 0);
}
