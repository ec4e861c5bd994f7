// Fuzz target: the JPEG reader on progressive, arithmetic and multi-scan
// streams, called directly from memory with sinks that check what arrives:
// one header, rows of the announced length with indices inside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 22;

struct Seen {
  int headers = 0;
  int width = 0, height = 0, bpl = 0;
};

int on_header(const BitmapHeaderBlock *h, void *user) {
  Seen *s = static_cast<Seen *>(user);
  if (++s->headers != 1) abort();
  if (int64_t(h->width) * h->height > kMaxPixels) return -18;  // the caller needs no more
  s->width = h->width;
  s->height = h->height;
  s->bpl = dib_bytes_per_line(h->width, h->bits);
  return 0;
}

int on_line(const uint8_t *row, void *user, int index, int length) {
  Seen *s = static_cast<Seen *>(user);
  if (s->headers != 1 || index < 0 || index >= s->height || length != s->bpl) abort();
  volatile uint8_t sink = row[0] ^ row[length - 1];  // the row is readable end to end
  (void)sink;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  Seen seen;
  jpeg_read(0, on_line, &seen, on_header, s);
  stream_open(s, 0, 0);
  mem_free(block);
  return 0;
}
