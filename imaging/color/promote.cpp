// Promotion of a slot image to 8, 24 or 32 bits per pixel, and CMYK to RGB.
#include <cstring>
#include <initializer_list>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

// A row source over the whole image: no crop, no lookup table.
SaveFrame whole_image_frame(int handle, ImageSlot *slot) {
  SaveFrame frame{};
  frame.rows = dib_pixels(slot->dib);
  frame.slot = handle;
  frame.height = slot->height;
  frame.bytes_per_line = slot->bytes_per_line;
  frame.crop_width = slot->width;
  frame.crop_height = slot->height;
  return frame;
}

inline unsigned sample_at(const uint8_t *row, int64_t x, int bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 15u : row[x >> 1] >> 4;
    case 16: return row[2 * x + 1];  // the high byte of the little-endian value
    default: return row[x];
  }
}

// Blue, green, red of every pixel, `step` bytes apart (3, or 4 with a zero
// fourth byte). `work` holds a 32-bit source row converted in place.
void row_to_colour(const BitmapHeaderBlock *h, uint8_t *src, uint8_t *dst, int32_t width,
                   int step) {
  const int bits = h->bits;
  if (bits == 32) {
    cmyk_to_rgb_row(src, src, width * 4, h->compression);
    for (int64_t x = 0; x < width; ++x) std::memcpy(dst + x * step, src + x * 3, 3);
  } else if (bits == 24) {
    for (int64_t x = 0; x < width; ++x) std::memcpy(dst + x * step, src + x * 3, 3);
  } else {
    for (int64_t x = 0; x < width; ++x) {
      const unsigned v = sample_at(src, x, bits);
      uint8_t *out = dst + x * step;
      if (bits == 16) {
        out[0] = out[1] = out[2] = uint8_t(v);
      } else {
        const PaletteEntry &p = h->palette[v];
        out[0] = p.blue;
        out[1] = p.green;
        out[2] = p.red;
      }
    }
  }
  if (step == 4)
    for (int64_t x = 0; x < width; ++x) dst[x * 4 + 3] = 0;
}

// Level of a 16-bit value through the window/level table when it exists.
inline uint8_t level16(const uint8_t *row, int64_t x, const uint8_t *table) {
  if (!table) return row[2 * x + 1];
  const unsigned value = row[2 * x] | unsigned(row[2 * x + 1]) << 8;
  uint16_t entry;
  std::memcpy(&entry, table + 2 * value, 2);
  return uint8_t(entry & 0xFF);
}

void row_to_index(int bits, const uint8_t *src, uint8_t *dst, int32_t width,
                  const uint8_t *table16) {
  for (int64_t x = 0; x < width; ++x) {
    if (bits == 1)
      dst[x] = sample_at(src, x, 1) ? 255 : 0;
    else if (bits == 16)
      dst[x] = level16(src, x, table16);
    else
      dst[x] = uint8_t(sample_at(src, x, bits));
  }
}

// The 16-bit window/level table, when the slot has a whole one.
const uint8_t *window_table16(const ImageSlot *slot) {
  const uint8_t *t = slot->window_level_16;
  if (!t) return nullptr;
  size_t size = mem_size(t);
  return size == 0 || size >= 65536 * 2 ? t : nullptr;
}

// Fetches every row through the whole-image source, converts it and stores
// it in `fresh`, then installs it. Slot unchanged on failure.
template <typename Convert>
int convert_rows(int handle, ImageSlot *slot, BitmapHeaderBlock *fresh, Convert convert) {
  SaveFrame frame = whole_image_frame(handle, slot);
  const int32_t in_length = slot->bytes_per_line;
  const int32_t out_length = dib_bytes_per_line(fresh->width, fresh->bits);
  auto *in = static_cast<uint8_t *>(mem_alloc(size_t(in_length) + 16));
  auto *out = static_cast<uint8_t *>(mem_alloc(size_t(out_length) + 16));
  int rc = (in && out) ? 0 : IMG_ERR_NO_MEMORY;
  for (int32_t r = 0; rc == 0 && r < slot->height; ++r) {
    rc = save_row_fetch(&frame, in, r, in_length);
    if (rc < 0) break;
    std::memset(out, 0, size_t(out_length));
    convert(in, out);
    rc = row_store(out, dib_pixels(fresh), slot->height - 1 - r, out_length);
  }
  mem_free(in);
  mem_free(out);
  if (rc < 0) {
    mem_free_image(fresh);
    return rc;
  }
  pix_install_packed(slot, fresh);
  return 0;
}

int promote_to_colour(int handle, ImageSlot *slot, int bits) {
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, 0, slot->width, slot->height, bits, 0);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  fresh->compression = bits == 32 ? IMG_COMPRESSION_BGRX : IMG_COMPRESSION_PACKED;
  const BitmapHeaderBlock *header = slot->dib;
  const int32_t width = slot->width;
  const int step = bits / 8;
  return convert_rows(handle, slot, fresh, [=](uint8_t *in, uint8_t *out) {
    row_to_colour(header, in, out, width, step);
  });
}

bool is_depth(int bits, std::initializer_list<int> list) {
  for (int b : list)
    if (b == bits) return true;
  return false;
}

}  // namespace

extern "C" KORV_API int IMG_promote_24(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  pix_drop_window_level(slot);
  if (!is_depth(slot->dib->bits, {1, 4, 8, 16, 32})) return IMG_ERR_UNKNOWN;
  return promote_to_colour(handle, slot, 24);
}

extern "C" KORV_API int IMG_promote_32(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  if (!is_depth(slot->dib->bits, {1, 4, 8, 16, 24})) return IMG_ERR_UNKNOWN;
  pix_drop_window_level(slot);
  return promote_to_colour(handle, slot, 32);
}

extern "C" KORV_API int IMG_promote_8(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  const int bits = slot->dib->bits;
  if (!is_depth(bits, {1, 4, 8, 16})) return IMG_ERR_UNKNOWN;
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, dib_palette_bytes(bits), slot->width,
                                            slot->height, 8, 0);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  fresh->compression = IMG_COMPRESSION_PACKED;
  if (bits == 1) palette_build(fresh, "tiff");
  const uint8_t *table = bits == 16 ? window_table16(slot) : nullptr;
  const int32_t width = slot->width;
  const int rc = convert_rows(handle, slot, fresh, [=](uint8_t *in, uint8_t *out) {
    row_to_index(bits, in, out, width, table);
  });
  if (rc == 0) pix_drop_window_level(slot);
  return rc;
}

extern "C" KORV_API int IMG_cmyk_to_rgb(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  if (slot->dib->bits != 32) return IMG_ERR_DEPTH;
  return IMG_promote_24(handle);
}
