// Small slots for the fuzz targets of the slot operations: a bitmap of the
// given depth and size whose pixels (and palette) repeat the input's bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

namespace slot_fuzz {

constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

// The slot's handle, or -1. `bgrx` marks 32-bit pixels blue-green-red-x;
// `resolution` (dots an inch) goes to both axes.
inline int make_slot(const uint8_t *data, size_t size, int bits, int32_t w, int32_t h, bool bgrx,
                     int32_t resolution = 0) {
  const int32_t bpl = dib_bytes_per_line(w, bits), pal = dib_palette_bytes(bits);
  const size_t bytes = IMG_HEADER_BYTES + size_t(pal) + size_t(bpl) * size_t(h);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) return -1;
  std::memset(dib, 0, IMG_HEADER_BYTES);
  dib->size = IMG_HEADER_BYTES;
  dib->width = w, dib->height = h, dib->planes = 1, dib->bits = int16_t(bits);
  dib->compression = bits == 32 && bgrx ? IMG_COMPRESSION_BGRX : 0;
  dib->image_size = uint32_t(bpl) * uint32_t(h);
  dib->x_resolution = dib->y_resolution = resolution;
  uint8_t *palette = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES;
  for (int32_t k = 0; k < pal; ++k) palette[k] = size ? data[(k * 7) % size] : 0;
  uint8_t *px = dib_pixels(dib);
  for (size_t k = 0; k < size_t(bpl) * size_t(h); ++k) px[k] = size ? data[k % size] : 0;
  const int handle = IMG_create_handle_keep(dib);
  if (handle < 0) mem_free_image(dib);
  return handle;
}

}  // namespace slot_fuzz
