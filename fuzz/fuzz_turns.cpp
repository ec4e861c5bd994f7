// Fuzz target: mirrors, turns and inversion of small slots of every depth
// and both 1-bit forms, with the pixels, size and angle taken from the
// input; run results are turned back into packed rows to read every record.
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

namespace {

constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

int make_slot(const uint8_t *data, size_t size, int bits, int32_t w, int32_t h, bool bgrx) {
  const int32_t bpl = dib_bytes_per_line(w, bits), pal = dib_palette_bytes(bits);
  const size_t bytes = IMG_HEADER_BYTES + size_t(pal) + size_t(bpl) * size_t(h);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) return -1;
  std::memset(dib, 0, IMG_HEADER_BYTES + size_t(pal));
  dib->size = IMG_HEADER_BYTES;
  dib->width = w, dib->height = h, dib->planes = 1, dib->bits = int16_t(bits);
  dib->compression = bits == 32 && bgrx ? IMG_COMPRESSION_BGRX : 0;
  dib->image_size = uint32_t(bpl) * uint32_t(h);
  uint8_t *px = dib_pixels(dib);
  for (size_t k = 0; k < size_t(bpl) * size_t(h); ++k) px[k] = size ? data[k % size] : 0;
  const int handle = IMG_create_handle_keep(dib);
  if (handle < 0) mem_free_image(dib);
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6 || size > 65536) return 0;
  const int op = data[0] % 8;
  const int bits = kDepths[(data[1] & 0x3F) % 6];
  const bool runs = bits == 1 && (data[1] & 0x80);
  const int32_t w = 1 + data[2] % 150, h = 1 + data[3] % 100;
  const int32_t angle = int16_t(data[4] | (data[5] << 8)) * 3;
  const int handle = make_slot(data + 6, size - 6, bits, w, h, data[1] & 0x40);
  if (handle < 0) return 0;
  if (runs) IMG_dib_to_runs(handle);
  switch (op) {
    case 0: IMG_flip_bitmapx(handle); break;
    case 1: IMG_flip_bitmapy(handle); break;
    case 2: IMG_invert_bitmap(handle); break;
    case 3: IMG_rotate_bitmap(handle, 9000); break;
    case 4: IMG_rotate_bitmap(handle, 18000); break;
    case 5: IMG_rotate_bitmap(handle, 27000); break;
    case 6: IMG_rotate_bitmap(handle, angle % 3000); break;  // the near-level spans
    default: IMG_rotate_bitmap(handle, angle); break;
  }
  if (runs) IMG_runs_to_dib(handle);
  IMG_delete_bitmap(handle);
  return 0;
}
