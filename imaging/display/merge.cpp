// Merging a second image into a slot: a file drawn over the slot's picture
// with a raster operation (the result is a new slot), or a packed bitmap's
// pixels copied into the slot in place.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/paint.h"
#include "core/slot.h"
#include "imaging/display/display.h"
#include "korvex.h"
#include "platform/gdi_ddb.h"

namespace {

// The raster operations of the merge modes 0 to 14; other modes are
// operation codes themselves.
uint32_t rop_of_mode(int mode) {
  static const uint32_t kRops[15] = {
      PLAT_SRCCOPY,   PLAT_SRCPAINT,  PLAT_SRCAND,     PLAT_SRCINVERT, PLAT_SRCERASE,
      PLAT_NOTSRCCOPY, PLAT_NOTSRCERASE, PLAT_MERGECOPY, PLAT_MERGEPAINT, PLAT_PATCOPY,
      PLAT_PATPAINT,  PLAT_PATINVERT, PLAT_DSTINVERT,  PLAT_BLACKNESS, PLAT_WHITENESS};
  return mode >= 0 && mode < 15 ? kRops[mode] : uint32_t(mode);
}

// The palette the merged picture is read back with: the slot's own below
// 24 bits (any 1-bit slot), else the 3-3-2 colour cube.
PlatPalette *result_palette(const ImageSlot *slot) {
  const int bits = slot->dib->bits;
  const int count = bits == 1 ? 2 : bits == 4 ? 16 : 256;
  std::vector<PlatRgb> entries(static_cast<size_t>(count));
  const bool own = bits == 1 || (bits <= 8 && !autocolor_setting());
  for (int i = 0; i < count; ++i) {
    if (own) {
      const PaletteEntry &e = slot->dib->palette[i];
      entries[size_t(i)] = PlatRgb{e.red, e.green, e.blue};
    } else {
      entries[size_t(i)] = PlatRgb{uint8_t(((i >> 5) & 7) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7),
                                   uint8_t((i & 3) * 85)};
    }
  }
  return plat_palette_create(entries.data(), count);
}

// The slot's picture and the decoded image over it, in a bitmap of the
// screen's format (monochrome for a 1-bit slot); the result slot or a
// negative code.
template <typename Decode>
int merge_through_device(int handle, ImageSlot *slot, int mode, int x, int y, Decode decode) {
  if (!slot->dib) return IMG_ERR_HANDLE;
  PlatDc *screen = plat_screen_dc();
  PlatDc *memory = screen ? plat_dc_create_compatible(screen) : nullptr;
  if (!memory) return IMG_ERR_NO_MEMORY;
  PlatBitmap *bitmap = ddb_create(screen, slot->width, slot->height, slot->dib->bits == 1);
  PlatBitmap *old = bitmap ? plat_select_bitmap(memory, bitmap) : nullptr;
  if (!old) {
    plat_bitmap_delete(bitmap);
    plat_dc_delete(memory);
    return IMG_ERR_NO_MEMORY;
  }
  const intptr_t dc = reinterpret_cast<intptr_t>(memory);
  const int32_t x_dpi = slot->dib->x_resolution, y_dpi = slot->dib->y_resolution;
  const int32_t gamma = slot->gamma;
  slot->gamma = 100;
  IMG_bitmap_palette(handle, dc);
  IMG_display_bitmap(handle, dc, 0, 0, slot->width, slot->height);
  // The caller's decode size limit holds for the merged image and stays set.
  const DecodeLimits limits = decode_limits();
  const int second = decode();
  decode_limits().limit_width = limits.limit_width;
  decode_limits().limit_height = limits.limit_height;
  int rc = second;
  if (second >= 0) {
    ImageSlot *other = slot_get(second);
    IMGLOW_set_rop(second, rop_of_mode(mode));
    other->gamma = 100;
    IMG_display_bitmap(second, dc, x, y, other->width, other->height);
    IMG_delete_bitmap(second);
  }
  slot->gamma = gamma;
  if (slot->display_palette) slot_release_palette(slot, memory);
  plat_select_bitmap(memory, old);
  plat_dc_delete(memory);
  if (second >= 0) {
    PlatPalette *palette = result_palette(slot);
    rc = palette ? IMG_create_handle_ddb(reinterpret_cast<intptr_t>(bitmap), reinterpret_cast<intptr_t>(palette))
                 : IMG_ERR_NO_MEMORY;
    plat_palette_delete(palette);
    if (rc >= 0) {
      ImageSlot *result = slot_get(rc);
      result->dib->x_resolution = x_dpi;
      result->dib->y_resolution = y_dpi;
    }
  }
  plat_bitmap_delete(bitmap);
  return rc;
}

// A pixel of a packed row, and its store.
uint32_t get_pixel(const uint8_t *row, int bits, int64_t x) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    default: return row[x];
  }
}

void put_pixel(uint8_t *row, int bits, int64_t x, uint32_t v) {
  if (bits == 1) {
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    row[x >> 3] = uint8_t(v ? row[x >> 3] | bit : row[x >> 3] & ~bit);
  } else {
    row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | v) : uint8_t((row[x >> 1] & 0x0F) | v << 4);
  }
}

// Copies `count` pixels from column `from` of one packed row to column `to`
// of another.
void copy_pixels(const uint8_t *src, int64_t from, uint8_t *dst, int64_t to, int64_t count, int bits) {
  if (bits >= 8) {
    const int64_t bytes = bits / 8;
    std::memmove(dst + to * bytes, src + from * bytes, size_t(count * bytes));
    return;
  }
  for (int64_t i = 0; i < count; ++i) put_pixel(dst, bits, to + i, get_pixel(src, bits, from + i));
}

// The live slot that holds `bitmap` as its block, or -1.
int slot_holding(const BitmapHeaderBlock *bitmap) {
  for (int i = 0; i < SLOT_TABLE_SIZE; ++i) {
    const ImageSlot *s = slot_get(i);
    if (s && s->dib == bitmap) return i;
  }
  return -1;
}

bool valid_bitmap(const BitmapHeaderBlock *b) {
  if (!b || b->size != IMG_HEADER_BYTES || b->width <= 0 || b->height <= 0) return false;
  const int bits = b->bits;
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

extern "C" {

KORV_API int IMG_merge_bitmap(int handle, const char *path, int mode, int x, int y) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  return merge_through_device(handle, slot, mode, x, y, [path] { return IMG_decompress_bitmap(path); });
}

KORV_API int IMG_merge_bitmapU(int handle, const wchar_t *path, int mode, int x, int y) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  return merge_through_device(handle, slot, mode, x, y, [path] { return IMG_decompress_bitmapU(path); });
}

KORV_API int IMG_merge_bitmap_dib(int handle, const BitmapHeaderBlock *bitmap, int x, int y) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  const int source = bitmap ? slot_holding(bitmap) : -1;
  if (source < 0 && (!valid_bitmap(bitmap) || bitmap->compression == IMG_COMPRESSION_RUNS)) return IMG_ERR_BAD_DATA;
  const int bits = slot->dib->bits;
  if (bitmap->bits != bits) return IMG_ERR_DEPTH;
  // The source rectangle: a slot's crop, else the whole bitmap.
  int64_t sx = 0, sy = 0, sw = bitmap->width, sh = bitmap->height;
  if (source >= 0) {
    const ImageSlot *s = slot_get(source);
    sx = s->crop_x, sy = s->crop_y, sw = s->crop_width, sh = s->crop_height;
  }
  // Clipped to the slot.
  const int64_t left = std::max<int64_t>(0, -int64_t(x)), top = std::max<int64_t>(0, -int64_t(y));
  const int64_t w = std::min<int64_t>(sw, int64_t(slot->width) - x) - left;
  const int64_t h = std::min<int64_t>(sh, int64_t(slot->height) - y) - top;
  if (w <= 0 || h <= 0) return IMG_ERR_EMPTY_RECT;
  // The source rows are read whole before any is written, so that a bitmap
  // merged into itself reads its old pixels.
  const int src_line = dib_bytes_per_line(bitmap->width, bits);
  const int dst_line = dib_bytes_per_line(slot->width, bits);
  std::vector<uint8_t> rows;
  std::vector<uint8_t> row(size_t(dst_line) + 8);
  try {
    rows.resize(size_t(src_line) * size_t(h));
  } catch (const std::bad_alloc &) {
    return IMG_ERR_NO_MEMORY;
  }
  for (int64_t i = 0; i < h; ++i) {
    const int64_t r = sy + top + i;  // from the top
    uint8_t *to = rows.data() + size_t(i) * size_t(src_line);
    if (source >= 0) {
      if (IMGLOW_get_raster(source, to, int(r), 0) < 0) return IMG_ERR_BAD_DATA;
    } else {
      const uint8_t *pixels = reinterpret_cast<const uint8_t *>(bitmap) + IMG_HEADER_BYTES + dib_palette_bytes(bits);
      std::memcpy(to, pixels + size_t(bitmap->height - 1 - r) * size_t(src_line), size_t(src_line));
    }
  }
  for (int64_t i = 0; i < h; ++i) {
    const int r = int(int64_t(y) + top + i);
    if (IMGLOW_get_raster(handle, row.data(), r, 0) < 0) return IMG_ERR_BAD_DATA;
    copy_pixels(rows.data() + size_t(i) * size_t(src_line), sx + left, row.data(), int64_t(x) + left, w, bits);
    const int rc = IMGLOW_put_raster(handle, row.data(), r, dst_line);
    if (rc < 0) return rc;
  }
  return 0;
}

}  // extern "C"
