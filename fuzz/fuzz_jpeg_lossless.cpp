// Fuzz target: the predictive lossless and JPEG-LS decoders, straight
// through jpeg_read over a memory stream; every delivered byte is read.
#include <cstdint>
#include <cstring>

#include "codecs/tone/jpeg_decode.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 20;

// Frames (and JPEG-LS oversize dimensions) that claim more pixels than the
// fuzzer's memory allows are skipped.
bool small_enough(const uint8_t *d, size_t n) {
  for (size_t i = 0; i + 12 < n; ++i) {
    if (d[i] != 0xFF) continue;
    int64_t h = -1, w = -1;
    if ((d[i + 1] >= 0xC0 && d[i + 1] <= 0xCF && d[i + 1] != 0xC4 && d[i + 1] != 0xC8 &&
         d[i + 1] != 0xCC) ||
        d[i + 1] == 0xF7) {
      h = (d[i + 5] << 8) | d[i + 6];
      w = (d[i + 7] << 8) | d[i + 8];
    } else if (d[i + 1] == 0xF8 && d[i + 4] == 4) {
      int wxy = d[i + 5] < 2 || d[i + 5] > 4 ? 2 : d[i + 5];
      h = w = 0;
      for (int k = 0; k < wxy; ++k) h = (h << 8) | d[i + 6 + k];
      for (int k = 0; k < wxy && i + 6 + wxy + k < n; ++k) w = (w << 8) | d[i + 6 + wxy + k];
    }
    if (h == 0) h = 65535;
    if (w >= 0 && w * h > kMaxPixels) return false;
  }
  return true;
}

uint32_t g_sum;

int on_header(const BitmapHeaderBlock *h, void *) { return h->width > 0 ? 0 : -3; }
int on_line(const uint8_t *row, void *, int, int length) {
  for (int i = 0; i < length; ++i) g_sum += row[i];
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20) || !small_enough(data, size)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  if (s) {
    jpeg_read(0, on_line, nullptr, on_header, s);
    stream_open(s, 0, 0);
  }
  mem_free(block);
  return 0;
}
