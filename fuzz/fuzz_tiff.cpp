// Fuzz target: the TIFF reader over a memory stream, with sinks that bound
// the image, check every row index and read every byte of every row; the
// page argument (page, tile, sample selector) and a tag query are chosen by
// the input's length.
#include <cstdint>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 22;

struct Seen {
  int height = 0;
  uint32_t sum = 0;
};

int header_sink(const BitmapHeaderBlock *h, void *user) {
  auto *seen = static_cast<Seen *>(user);
  if (h->width <= 0 || h->height <= 0 || h->bits <= 0 || h->bits > 100) return IMG_ERR_BAD_DATA;
  if (int64_t(h->width) * h->height > kMaxPixels) return IMG_ERR_NO_MEMORY;
  seen->height = h->height;
  return 0;
}

int line_sink(const uint8_t *row, void *user, int r, int length) {
  auto *seen = static_cast<Seen *>(user);
  if (r < 0 || r >= seen->height || length < 0) __builtin_trap();
  for (int i = 0; i < length; ++i) seen->sum += row[i];
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > (1 << 20)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
  if (stream) {
    uint32_t first = 0;
    switch (size % 4) {
      case 1: first = READER_PAGE_FLAG | 1; break;                  // page 1
      case 2: first = READER_PAGE_FLAG | (1u << 16); break;         // tile 1
      case 3: first = 0xFFFFFFFFu; break;                           // sample selector 1
      default: break;
    }
    Seen seen;
    tiff_read(first, line_sink, &seen, header_sink, stream);
    stream_seek(stream, 0, 0);
    int value = 0;
    uint8_t text[64];
    tiff_get_tag(stream, 256 + int(size % 80), &value, text, sizeof text, int(size % 3));
    stream_open(stream, 0, 0);
  }
  mem_free(block);
  return 0;
}
