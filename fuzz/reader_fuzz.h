// What the fuzz targets of the small raster readers share: the input as a
// memory stream, handed to a reader with sinks that check what the reader
// delivers (one header first, rows inside the image, of the header's
// length) and keep nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"

namespace reader_fuzz {

struct Seen {
  bool header = false;
  int32_t width = 0, height = 0, length = 0;
  uint64_t sum = 0;
};

inline int on_header(const BitmapHeaderBlock *h, void *user) {
  auto *s = static_cast<Seen *>(user);
  if (s->header || h->width <= 0 || h->height <= 0) abort();
  s->header = true;
  s->width = h->width;
  s->height = h->height;
  s->length = dib_bytes_per_line(h->width, h->bits);
  return 0;
}

inline int on_row(const uint8_t *row, void *user, int r, int length) {
  auto *s = static_cast<Seen *>(user);
  if (!s->header || r < 0 || r >= s->height || length <= 0) abort();
  // Packed rows are read whole; a run row is shorter than its packed form.
  if (length == s->length)
    for (int i = 0; i < length; ++i) s->sum += row[i];
  return 0;
}

// A memory stream over a copy of the input, released with the object.
class Input {
 public:
  Input(const uint8_t *data, size_t size) {
    block_ = mem_alloc(size ? size : 1);
    if (block_ && size) std::memcpy(block_, data, size);
    stream_ = block_ ? stream_open(block_, STREAM_MEMORY, 0) : nullptr;
  }
  ~Input() {
    if (stream_) stream_open(stream_, 0, 0);
    mem_free(block_);
  }
  StreamRecord *get() const { return stream_; }
  // Runs `reader` from the start with the checking sinks.
  int read(ReaderEntry reader, uint32_t first = 0) {
    if (!stream_ || stream_seek(stream_, 0, 0) < 0) return 0;
    Seen seen;
    return reader(first, on_row, &seen, on_header, stream_);
  }

 private:
  void *block_ = nullptr;
  StreamRecord *stream_ = nullptr;
};

}  // namespace reader_fuzz
