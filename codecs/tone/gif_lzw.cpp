// GIF LZW: the decoder that turns image data into rows and the encoder that
// turns rows into image data.
#include "codecs/tone/gif_lzw.h"

#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"

int gif_interlace_row(int n, int height) {
  const int pass1 = (height + 7) / 8;
  if (n < pass1) return 8 * n;
  n -= pass1;
  const int pass2 = (height + 3) / 8;
  if (n < pass2) return 4 + 8 * n;
  n -= pass2;
  const int pass3 = (height + 1) / 4;
  if (n < pass3) return 2 + 4 * n;
  n -= pass3;
  return 1 + 2 * n;
}

// ---- Decoding ----------------------------------------------------------

namespace {

constexpr int kSubBlocksPerRefill = 30;
constexpr int kWindowPad = 4;  // zero bytes kept after the data for the 24-bit window

// Reads up to n bytes; the count read.
int read_some(StreamRecord *s, uint8_t *out, int n) {
  int got = 0;
  while (got < n) {
    int r = stream_read(s, out + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

// Moves the unread bytes to the front and appends up to 30 sub-blocks.
void refill(GifCodeReader *r) {
  int64_t first = r->bit >> 3;
  int keep = r->bytes - int(first);
  if (keep > 0) std::memmove(r->buffer, r->buffer + first, size_t(keep));
  r->bytes = keep > 0 ? keep : 0;
  r->bit &= 7;
  for (int block = 0; block < kSubBlocksPerRefill && !r->data_done; ++block) {
    uint8_t size;
    if (read_some(r->stream, &size, 1) != 1) {
      r->data_done = r->cut = true;
      break;
    }
    if (size == 0) {
      r->data_done = true;
      break;
    }
    int got = read_some(r->stream, r->buffer + r->bytes, size);
    r->bytes += got;
    // A stream that ends inside a sub-block: what it holds is still decoded.
    if (got < size) r->data_done = r->cut = true;
  }
  std::memset(r->buffer + r->bytes, 0, kWindowPad);
}

// The string table: entries 0-255 are the roots.
struct StringTable {
  uint8_t last[GIF_MAX_CODES];
  uint8_t first[GIF_MAX_CODES];
  int16_t prefix[GIF_MAX_CODES];
  uint16_t length[GIF_MAX_CODES];
};

void table_preset(StringTable *t) {
  for (int i = 0; i < 256; ++i) {
    t->last[i] = t->first[i] = uint8_t(i);
    t->prefix[i] = -1;
    t->length[i] = 1;
  }
}

class Decoder {
 public:
  Decoder(const GifDecodeJob &job, GifCodeReader *reader) : job_(job), reader_(reader) {}
  ~Decoder() {
    mem_free(table_);
    mem_free(out_);
    mem_free(row_);
  }
  int run();

 private:
  bool allocate();
  // The result when decoding stops before the image is complete: `reason`
  // while no row went out, else 0 (the rows that arrived are the image).
  int stop(int reason) const { return rows_done_ > 0 ? 0 : reason; }
  int emit(int code);
  int deliver_rows();
  void add_entry(int prefix, uint8_t k);
  void reset() {
    next_free_ = clear_ + 2;
    width_ = code_size_ + 1;
  }

  const GifDecodeJob &job_;
  GifCodeReader *reader_;
  StringTable *table_ = nullptr;
  uint8_t *out_ = nullptr;  // pixels of the row being collected and what follows it
  uint8_t *row_ = nullptr;  // the row handed to the sink
  int64_t out_count_ = 0;
  int row_length_ = 0;
  int rows_done_ = 0;
  int code_size_ = 0, clear_ = 0, end_ = 0, next_free_ = 0, width_ = 0;
};

bool Decoder::allocate() {
  row_length_ = dib_bytes_per_line(job_.width, job_.bits);
  size_t out_bytes, row_bytes;
  // The output holds a row less one pixel plus the longest string.
  if (row_length_ <= 0 || !mem_size_product(uint64_t(job_.width), 1, GIF_MAX_CODES + 16, &out_bytes) ||
      !mem_size_product(uint64_t(row_length_), 1, 16, &row_bytes))
    return false;
  table_ = static_cast<StringTable *>(mem_alloc(sizeof(StringTable)));
  out_ = static_cast<uint8_t *>(mem_alloc(out_bytes));
  row_ = static_cast<uint8_t *>(mem_alloc(row_bytes));
  if (!table_ || !out_ || !row_) return false;
  std::memset(row_, 0, row_bytes);
  table_preset(table_);
  return true;
}

void Decoder::add_entry(int prefix, uint8_t k) {
  if (next_free_ >= GIF_MAX_CODES) return;  // full until the next clear code
  int code = next_free_++;
  table_->prefix[code] = int16_t(prefix);
  table_->last[code] = k;
  table_->first[code] = table_->first[prefix];
  table_->length[code] = uint16_t(table_->length[prefix] + 1);
  if (next_free_ == (1 << width_) && width_ < GIF_MAX_CODE_BITS) ++width_;
}

// Writes string(code) after the pixels collected so far and delivers the
// rows that are complete.
int Decoder::emit(int code) {
  int length = table_->length[code];
  uint8_t *p = out_ + out_count_ + length - 1;
  for (int i = 0; i < length && code >= 0; ++i) {
    *p-- = table_->last[code];
    code = table_->prefix[code];
  }
  out_count_ += length;
  return deliver_rows();
}

// 0 to go on, 1 when the last row is out, or a negative sink result.
int Decoder::deliver_rows() {
  const int width = job_.width;
  int64_t start = 0;
  while (out_count_ - start >= width) {
    const uint8_t *pixels = out_ + start;
    if (job_.bits == 4) {
      gif_pack_row(pixels, row_, width);
    } else {
      std::memcpy(row_, pixels, size_t(width));
    }
    start += width;
    if (rows_done_ == 0 && job_.header) {
      int rc = job_.header(job_.header_block, job_.user);
      if (rc < 0) return rc;
    }
    int r = job_.interlaced ? gif_interlace_row(rows_done_, job_.height) : rows_done_;
    int rc = job_.line(row_, job_.user, r, row_length_);
    if (rc < 0) return rc;
    if (++rows_done_ >= job_.height) return 1;
  }
  if (start > 0) {
    out_count_ -= start;
    std::memmove(out_, out_ + start, size_t(out_count_));
  }
  return 0;
}

int Decoder::run() {
  code_size_ = job_.min_code_size;
  if (code_size_ == 0 || code_size_ > 8) code_size_ = (job_.table_size_field & 7) + 1;
  clear_ = 1 << code_size_;
  end_ = clear_ + 1;
  reset();
  if (job_.width <= 0 || job_.height <= 0) return IMG_ERR_BAD_DATA;
  if (!allocate()) return IMG_ERR_NO_MEMORY;

  // The table starts out as a clear code leaves it, so a stream need not
  // begin with one.
  int previous = -1;  // -1: at the start or after a clear code
  for (;;) {
    int code = gif_next_code(reader_, width_);
    if (code == GIF_CODE_END_OF_DATA) return stop(reader_->cut ? IMG_ERR_READ : IMG_ERR_BAD_DATA);
    if (code == end_) return stop(IMG_ERR_BAD_DATA);
    if (code == clear_) {
      reset();
      previous = -1;
      continue;
    }
    if (previous < 0) {
      if (code >= clear_) return stop(IMG_ERR_BAD_DATA);  // not a root: the stream is damaged
    } else if (code < next_free_) {
      add_entry(previous, table_->first[code]);
    } else if (code == next_free_) {
      add_entry(previous, table_->first[previous]);
    } else {
      return stop(IMG_ERR_BAD_DATA);  // an entry not made yet
    }
    int rc = emit(code);
    if (rc != 0) return rc < 0 ? rc : 0;
    previous = code;
  }
}

}  // namespace

int gif_next_code(GifCodeReader *r, int width) {
  if (int64_t(r->bytes) * 8 - r->bit < width) {
    refill(r);
    if (int64_t(r->bytes) * 8 - r->bit < width) return GIF_CODE_END_OF_DATA;
  }
  const uint8_t *p = r->buffer + (r->bit >> 3);
  uint32_t window = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  int code = int((window >> (r->bit & 7)) & ((1u << width) - 1));
  r->bit += width;
  return code;
}

void gif_pack_row(const uint8_t *pixels, uint8_t *row, int width) {
  int i = 0;
  for (; i + 1 < width; i += 2) row[i / 2] = uint8_t((pixels[i] & 15) << 4 | (pixels[i + 1] & 15));
  if (i < width) row[i / 2] = uint8_t((pixels[i] & 15) << 4);
}

int gif_lzw_decode(StreamRecord *stream, uint8_t *code_buffer, const GifDecodeJob &job) {
  if (!stream || !code_buffer || !job.line || (job.bits != 4 && job.bits != 8))
    return IMG_ERR_BAD_DATA;
  GifCodeReader reader{stream, code_buffer, 0, 0, false, false};
  std::memset(code_buffer, 0, kWindowPad);
  Decoder decoder(job, &reader);
  return decoder.run();
}

// ---- Encoding ----------------------------------------------------------

int gif_dict_find(const GifDictionary *dict, int code, uint8_t k) {
  for (int c = dict->child[code]; c != GIF_DICT_NONE; c = dict->sibling[c])
    if (dict->byte[c] == k) return c;
  return -1;
}

void gif_dict_add(GifDictionary *dict, int code, uint8_t k, int new_code) {
  dict->byte[new_code] = k;
  dict->child[new_code] = GIF_DICT_NONE;
  dict->sibling[new_code] = dict->child[code];
  dict->child[code] = uint16_t(new_code);
}

uint32_t gif_reverse_code(uint32_t code, int width) {
  uint32_t r = 0;
  for (int i = 0; i < width; ++i) r = (r << 1) | ((code >> i) & 1);
  return r;
}

uint8_t gif_reverse_byte(uint8_t b) { return uint8_t(gif_reverse_code(b, 8)); }

namespace {

constexpr int kFlushAboveBits = 2023;

bool write_all(StreamRecord *s, const uint8_t *data, int n) {
  return n == 0 || stream_write(s, data, n) == n;
}

// Sends `bytes` whole bytes of the bit buffer as one sub-block; the bits
// after them move to the front.
int flush_bytes(GifBitWriter *out, int bytes) {
  if (bytes <= 0) return 0;
  uint8_t block[256];
  block[0] = uint8_t(bytes);
  for (int i = 0; i < bytes; ++i) block[1 + i] = gif_reverse_byte(out->buffer[i]);
  if (!write_all(out->stream, block, bytes + 1)) return IMG_ERR_WRITE;
  int rest = (out->bits + 7) / 8 - bytes;
  if (rest < 0) rest = 0;
  std::memmove(out->buffer, out->buffer + bytes, size_t(rest));
  std::memset(out->buffer + rest, 0, sizeof out->buffer - size_t(rest));
  out->bits = out->bits > bytes * 8 ? out->bits - bytes * 8 : 0;
  return 0;
}

}  // namespace

int gif_put_code(GifBitWriter *out, int code, int width) {
  if (out->bits > kFlushAboveBits) {
    int rc = flush_bytes(out, out->bits / 8);
    if (rc < 0) return rc;
  }
  uint32_t r = gif_reverse_code(uint32_t(code), width);
  for (int i = width - 1; i >= 0; --i, ++out->bits)
    if ((r >> i) & 1) out->buffer[out->bits >> 3] |= uint8_t(0x80 >> (out->bits & 7));
  return 0;
}

namespace {

class Encoder {
 public:
  Encoder(StreamRecord *s, const GifEncodeJob &job) : job_(job) {
    out_.stream = s;
    std::memset(out_.buffer, 0, sizeof out_.buffer);
    out_.bits = 0;
  }
  ~Encoder() {
    mem_free(dict_);
    mem_free(row_);
    mem_free(pixels_);
  }
  int run();

 private:
  void reset() {
    next_free_ = clear_ + 2;
    width_ = job_.bits + 1;
    limit_ = 1 << width_;
    std::memset(dict_, 0xFF, sizeof(GifDictionary));
  }
  int add_pixel(uint8_t k);
  int finish();

  const GifEncodeJob &job_;
  GifBitWriter out_;
  GifDictionary *dict_ = nullptr;
  uint8_t *row_ = nullptr;
  uint8_t *pixels_ = nullptr;
  int clear_ = 0, next_free_ = 0, width_ = 0, limit_ = 0;
  int string_ = -1;
};

int Encoder::add_pixel(uint8_t k) {
  if (string_ < 0) {
    string_ = k;
    return 0;
  }
  int found = gif_dict_find(dict_, string_, k);
  if (found >= 0) {
    string_ = found;
    return 0;
  }
  int rc = gif_put_code(&out_, string_, width_);
  if (rc < 0) return rc;
  int code = next_free_++;
  gif_dict_add(dict_, string_, k, code);
  string_ = k;
  if (code != limit_) return 0;
  if (width_ == GIF_MAX_CODE_BITS) {
    rc = gif_put_code(&out_, clear_, width_);
    reset();
    return rc;
  }
  ++width_;
  limit_ = width_ == GIF_MAX_CODE_BITS ? 4080 : 1 << width_;
  return 0;
}

int Encoder::finish() {
  int rc = 0;
  if (string_ >= 0) rc = gif_put_code(&out_, string_, width_);
  if (rc == 0) rc = gif_put_code(&out_, clear_ + 1, width_);
  if (rc == 0) rc = flush_bytes(&out_, (out_.bits + 7) / 8);
  static const uint8_t tail[2] = {0x00, 0x3B};
  if (rc == 0 && !write_all(out_.stream, tail, 2)) rc = IMG_ERR_WRITE;
  return rc;
}

int Encoder::run() {
  const int width = job_.width;
  const int row_length = dib_bytes_per_line(width, job_.bits);
  size_t row_bytes, pixel_bytes;
  if (row_length <= 0 || !mem_size_product(uint64_t(row_length), 1, 16, &row_bytes) ||
      !mem_size_product(uint64_t(width), 1, 16, &pixel_bytes))
    return IMG_ERR_NO_MEMORY;
  dict_ = static_cast<GifDictionary *>(mem_alloc(sizeof(GifDictionary)));
  row_ = static_cast<uint8_t *>(mem_alloc(row_bytes));
  if (job_.bits == 4) pixels_ = static_cast<uint8_t *>(mem_alloc(pixel_bytes));
  if (!dict_ || !row_ || (job_.bits == 4 && !pixels_)) return IMG_ERR_NO_MEMORY;

  const uint8_t size = uint8_t(job_.bits);
  if (!write_all(out_.stream, &size, 1)) return IMG_ERR_WRITE;
  clear_ = 1 << job_.bits;
  reset();
  int rc = gif_put_code(&out_, clear_, width_);
  if (rc < 0) return rc;
  for (int n = 0; n < job_.height; ++n) {
    int r = job_.interlaced ? gif_interlace_row(n, job_.height) : n;
    std::memset(row_, 0, row_bytes);
    rc = job_.source(job_.frame, row_, r, row_length);
    if (rc < 0) return rc;
    const uint8_t *pixels = row_;
    if (job_.bits == 4) {
      for (int x = 0; x < width; ++x) pixels_[x] = (x & 1) ? row_[x >> 1] & 15 : row_[x >> 1] >> 4;
      pixels = pixels_;
    }
    for (int x = 0; x < width; ++x) {
      rc = add_pixel(pixels[x]);
      if (rc < 0) return rc;
    }
  }
  return finish();
}

}  // namespace

int gif_lzw_encode(StreamRecord *stream, const GifEncodeJob &job) {
  if (!stream || !job.source || (job.bits != 4 && job.bits != 8) || job.width <= 0 ||
      job.height <= 0)
    return IMG_ERR_BAD_DATA;
  Encoder encoder(stream, job);
  return encoder.run();
}
