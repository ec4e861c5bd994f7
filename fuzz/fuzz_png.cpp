// Fuzz target: the PNG reader entry over a memory stream. The sinks check
// what the reader hands them: one header first, then rows of the header's
// length at indices inside the image, each row at most once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

// Images larger than this are refused by the header sink, which keeps the
// harness inside the fuzzer's memory limit.
constexpr int64_t kMaxPixels = int64_t(1) << 22;

struct Seen {
  bool header = false;
  int width = 0, height = 0, row_bytes = 0;
  std::vector<uint8_t> rows;  // 1 for every row delivered
};

int on_header(const BitmapHeaderBlock *h, void *user) {
  auto *s = static_cast<Seen *>(user);
  if (s->header) std::abort();  // a second header
  s->header = true;
  if (h->width <= 0 || h->height <= 0 || h->bits < 1 || h->bits > 32) std::abort();
  if (int64_t(h->width) * h->height > kMaxPixels) return IMG_ERR_STOPPED;
  s->width = h->width;
  s->height = h->height;
  s->row_bytes = dib_bytes_per_line(h->width, h->bits);
  s->rows.assign(size_t(h->height), 0);
  return 0;
}

int on_line(const uint8_t *row, void *user, int r, int length) {
  auto *s = static_cast<Seen *>(user);
  if (!s->header || r < 0 || r >= s->height || length != s->row_bytes || s->rows[size_t(r)])
    std::abort();
  s->rows[size_t(r)] = 1;
  // Touch every byte so that a short row buffer shows under the sanitizer.
  volatile uint8_t sum = 0;
  for (int i = 0; i < length; ++i) sum = uint8_t(sum + row[i]);
  (void)sum;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  void *block = mem_alloc(size + 1);
  if (!block) return 0;
  if (size) std::memcpy(block, data, size);
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  if (!s) {
    mem_free(block);
    return 0;
  }
  s->capacity = int64_t(size);
  s->high_water = int64_t(size);
  Seen seen;
  int rc = png_read(0, on_line, &seen, on_header, s);
  // Success means every row of the image was delivered.
  if (rc == 0) {
    if (!seen.header) std::abort();
    for (uint8_t r : seen.rows)
      if (!r) std::abort();
  }
  stream_open(s, 0, 0);
  mem_free(block);
  return 0;
}
