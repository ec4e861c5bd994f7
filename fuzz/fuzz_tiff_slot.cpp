// Fuzz target: a TIFF page decoded from memory into a slot and through the
// reader's row sink. For a 1-bit Deflate page the two must agree: the same
// result, and when both succeed every run row of the slot holds the pixels
// of the row the sink was given (rows it never got are white).
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/image_info.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "core/run_rows.h"

namespace {

// Pages beyond this are refused at the header, so that both decodes stay
// well inside the time limit.
constexpr int64_t kMaxPixels = int64_t(1) << 22;

struct Rows {
  int32_t width = 0, height = 0, bits = 0;
  std::vector<uint8_t> white;  // per row: 1 until the sink got it
  std::vector<uint8_t> pixels; // 1 = black, a byte a pixel
};

int rows_header(const BitmapHeaderBlock *h, void *user) {
  auto *r = static_cast<Rows *>(user);
  if (int64_t(h->width) * h->height > kMaxPixels) return IMG_ERR_NO_MEMORY;
  r->width = h->width;
  r->height = h->height;
  r->bits = h->bits;
  r->white.assign(size_t(h->height), 1);
  if (h->bits == 1) r->pixels.assign(size_t(h->width) * size_t(h->height), 0);
  return 0;
}

int rows_line(const uint8_t *row, void *user, int y, int length) {
  auto *r = static_cast<Rows *>(user);
  if (y < 0 || y >= r->height) __builtin_trap();
  if (r->bits != 1 || length < (r->width + 7) / 8) return 0;
  r->white[size_t(y)] = 0;
  uint8_t *out = r->pixels.data() + size_t(y) * size_t(r->width);
  for (int x = 0; x < r->width; ++x) out[x] = !((row[x >> 3] >> (7 - (x & 7))) & 1);
  return 0;
}

void *copy_of(const uint8_t *data, size_t size) {
  void *block = mem_alloc(size);
  if (block) std::memcpy(block, data, size);
  return block;
}

int compression_of(void *block) {
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  if (!s) return 0;
  int value = 0;
  uint8_t text[8];
  if (tiff_get_tag(s, 259, &value, text, sizeof text, 0) != 0) value = 0;
  stream_open(s, 0, 0);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > (1 << 20) || data[0] != data[1] || (data[0] != 'I' && data[0] != 'M'))
    return 0;
  void *block = copy_of(data, size);
  if (!block) return 0;
  Rows rows;
  const int sink_rc = IMGLOW_decompress_bitmap_mem(block, 0, rows_line, &rows, rows_header);
  if (rows.height == 0) {  // refused before the header, or too large
    mem_free(block);
    return 0;
  }
  const int compression = compression_of(block);
  const int handle = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  const bool deflate_bits = rows.bits == 1 && (compression == 8 || compression == 32946);
  const int slot_rc = handle < 0 ? handle : 0;
  if (deflate_bits && slot_rc != IMG_ERR_NO_MEMORY && sink_rc != IMG_ERR_NO_MEMORY &&
      (slot_rc < 0) != (sink_rc < 0))
    __builtin_trap();
  if (handle < 0) return 0;
  const ImageSlot *slot = slot_get(handle);
  if (deflate_bits && sink_rc >= 0 && slot->is_runs && slot->width == rows.width &&
      slot->height == rows.height) {
    std::vector<uint8_t> packed(size_t(slot->bytes_per_line) * size_t(slot->height));
    runs_slot_to_packed_rows(slot, packed.data());
    for (int y = 0; y < rows.height; ++y) {
      const uint8_t *row = packed.data() + size_t(rows.height - 1 - y) * slot->bytes_per_line;
      const uint8_t *want = rows.pixels.data() + size_t(y) * size_t(rows.width);
      for (int x = 0; x < rows.width; ++x) {
        const bool black = !((row[x >> 3] >> (7 - (x & 7))) & 1);
        if (black != (rows.white[size_t(y)] ? false : want[x] != 0)) __builtin_trap();
      }
    }
  }
  IMG_delete_bitmap(handle);
  return 0;
}
