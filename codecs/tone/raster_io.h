// Pieces shared by the small raster readers and writers: owned blocks, a
// byte source through a read window, bounded text lines, headers and a
// buffered byte sink that remembers a short write.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/codec_bytes.h"
#include "core/readers.h"
#include "core/stream.h"
#include "core/writers.h"

namespace raster_io {

// A cleared block from the core allocator, released with the object.
using Block = ZeroedBlock;

// Bytes of the stream from its current position through a window of
// IO_BLOCK_SIZE bytes.
class Input {
 public:
  explicit Input(StreamRecord *s) : stream_(s) {}
  bool ok() { return window_.allocate(IO_BLOCK_SIZE); }
  // Next byte, or -1 at the end of the data.
  int next() {
    if (pos_ == end_ && !refill()) return -1;
    return window_.data()[pos_++];
  }
  // Copies up to n bytes; the count copied.
  int64_t read(uint8_t *out, int64_t n);
  // Passes over n bytes; false when the data ends first.
  bool skip(int64_t n);
  // Bytes taken since the start.
  int64_t consumed() const { return base_ + int64_t(pos_); }

 private:
  bool refill();
  StreamRecord *stream_;
  Block window_;
  size_t pos_ = 0, end_ = 0;
  int64_t base_ = 0;
};

// Text lines of at most `capacity` bytes, ended by LF (a CR stays in the
// line). The text is NUL-terminated in place of the LF.
class Lines {
 public:
  Lines(Input *in, int64_t capacity) : in_(in), capacity_(capacity) {}
  bool ok() { return line_.allocate(uint64_t(capacity_) + 1); }
  // 1 for a line, 0 at the end of the data, IMG_ERR_BAD_DATA for a line
  // longer than the capacity.
  int next();
  const char *text() const { return reinterpret_cast<const char *>(line_.data()); }
  int64_t length() const { return length_; }
  bool begins(const char *prefix) const {
    size_t n = std::strlen(prefix);
    return uint64_t(length_) >= n && std::memcmp(text(), prefix, n) == 0;
  }

 private:
  Input *in_;
  int64_t capacity_;
  Block line_;
  int64_t length_ = 0;
};

// The byte offset a reader starts at: `first`, or for a page request the
// stream's position (page 0 only; other pages are IMG_ERR_PAGE).
int reader_offset(uint32_t first, StreamRecord *s, int64_t *offset);

// PackBits (the ByteRun1 of IFF) codes of one row of n bytes: runs of 3 to
// 127 equal bytes that start before the row's last three bytes, literals of
// up to 127 bytes otherwise. The number of bytes written to out.
int64_t packbits_encode(const uint8_t *row, int64_t n, uint8_t *out);

// A header of 40 bytes and a cleared palette: planes 1, image size from the
// row length, resolution and colour counts 0.
void header_init(BitmapHeaderBlock *h, int64_t width, int64_t height, int bits);

// A 2-entry palette whose first entry is the lighter one is turned round:
// true when it was (the reader then inverts its rows).
bool bilevel_normalise(BitmapHeaderBlock *h);

// a * b for non-negative sizes, held at INT64_MAX where it would overflow.
inline int64_t size_product(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return 0;
  return a > INT64_MAX / b ? INT64_MAX : a * b;
}

// Byte sink over a stream that collects small writes; any short write
// makes every later call fail.
class Output {
 public:
  explicit Output(StreamRecord *s) : stream_(s) {}
  ~Output() { flush(); }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  void bytes(const void *data, int64_t n);
  void byte(int v) {
    uint8_t b = uint8_t(v);
    bytes(&b, 1);
  }
  void zeros(int64_t n);
  void be16(uint32_t v);
  void be32(uint32_t v);
  void le16(uint32_t v);
  void le32(uint32_t v);
  void text(const char *t) { bytes(t, int64_t(std::strlen(t))); }
  // Writes out what is collected; false after any short write.
  bool flush();
  // Position in the stream of the next byte.
  int64_t position();
  // Flushes, then seeks; false when either fails.
  bool seek(int64_t at);
  bool failed() const { return failed_; }
  int result() { return flush() ? 0 : IMG_ERR_WRITE; }

 private:
  StreamRecord *stream_;
  uint8_t buffer_[4096];
  int used_ = 0;
  bool failed_ = false;
};

}  // namespace raster_io
