// Slots and device bitmaps: a device bitmap read into a new slot, a slot
// painted into a bitmap of the screen's format, and a bitmap copied to a
// context.
#include <cstring>

#include "core/memory.h"
#include "core/settings.h"
#include "core/slot.h"
#include "imaging/display/display.h"
#include "korvex.h"
#include "platform/gdi_ddb.h"

namespace {

// The depth a bitmap's pixels are stored at in a slot: 16-bit pixels and
// depths without a slot layout are read at the nearest one that holds them.
int slot_depth_of(int bits) {
  if (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32) return bits;
  if (bits <= 3) return 1;
  return bits < 8 ? 4 : 24;
}

void set_black_white(BitmapHeaderBlock *block) {
  block->palette[0] = PaletteEntry{0, 0, 0, 0};
  block->palette[1] = PaletteEntry{255, 255, 255, 0};
}

// Header, palette and bottom-up rows of the bitmap at `depth`, read through
// `dc` (its selected palette maps palette bitmaps). Null when memory runs out.
BitmapHeaderBlock *read_bitmap(PlatDc *dc, PlatBitmap *bitmap, const PlatBitmapInfo &info, int depth) {
  const int64_t line = dib_bytes_per_line(info.width, depth);
  const int64_t bytes = IMG_HEADER_BYTES + dib_palette_bytes(depth) + line * info.height;
  auto *block = static_cast<BitmapHeaderBlock *>(mem_alloc_image_zeroed(size_t(bytes)));
  if (!block) return nullptr;
  block->size = IMG_HEADER_BYTES;
  block->width = info.width;
  block->height = info.height;
  block->planes = 1;
  block->bits = int16_t(depth);
  block->image_size = uint32_t(line * info.height);
  if (plat_get_dibits(dc, bitmap, 0, info.height, dib_pixels(block), block, PLAT_DIB_RGB_COLORS) != info.height) {
    mem_free_image(block);
    return nullptr;
  }
  if (depth == 1) set_black_white(block);
  return block;
}

}  // namespace

PlatBitmap *ddb_create(PlatDc *screen, int width, int height, bool monochrome) {
  static const PlatRgb kMono[2] = {{0, 0, 0}, {255, 255, 255}};
  return monochrome ? plat_bitmap_create(width, height, 1, kMono, 2)
                    : plat_bitmap_create_compatible(screen, width, height);
}

extern "C" {

KORV_API int IMG_create_handle_ddb(intptr_t bitmap, intptr_t palette) {
  auto *bm = reinterpret_cast<PlatBitmap *>(bitmap);
  PlatBitmapInfo info{};
  if (!bm || !plat_bitmap_info(bm, &info)) return IMG_ERR_STRUCTURE;
  PlatDc *screen = plat_screen_dc();
  if (!screen) return IMG_ERR_NO_MEMORY;
  PlatPalette *before = nullptr;
  if (palette) {
    before = plat_select_palette(screen, reinterpret_cast<PlatPalette *>(palette), false);
    plat_realize_palette(screen);
  }
  const int depth = slot_depth_of(info.bits * info.planes);
  BitmapHeaderBlock *block = read_bitmap(screen, bm, info, depth);
  if (palette) plat_select_palette(screen, before, false);
  if (!block) return IMG_ERR_NO_MEMORY;
  const int handle = IMG_create_handle_keep(block);
  if (handle < 0) {
    mem_free_image(block);
    return handle;
  }
  int rc = 0;
  if (depth == 1) rc = IMG_dib_to_runs(handle);
  if (depth == 32) {
    block->compression = IMG_COMPRESSION_BGRX;
    rc = IMG_promote_24(handle);
  }
  if (rc < 0) {
    IMG_delete_bitmap(handle);
    return rc;
  }
  return handle;
}

KORV_API intptr_t IMG_dib_to_ddb(int handle, int width, int height) {
  ImageSlot *slot = slot_get(handle);
  PlatDc *screen = plat_screen_dc();
  if (!slot || !slot->dib || !screen || width <= 0 || height <= 0) return 0;
  PlatDc *memory = plat_dc_create_compatible(screen);
  if (!memory) return 0;
  // A bilevel image stays bilevel unless it is shown scaled to grey.
  PlatBitmap *bitmap = ddb_create(screen, width, height, slot->dib->bits == 1 && process_settings().alias_mode != 2);
  PlatBitmap *old = bitmap ? plat_select_bitmap(memory, bitmap) : nullptr;
  int rc = old ? IMG_bitmap_palette(handle, reinterpret_cast<intptr_t>(memory)) : -1;
  if (rc >= 0) rc = IMG_display_bitmap(handle, reinterpret_cast<intptr_t>(memory), 0, 0, width, height);
  if (old) plat_select_bitmap(memory, old);
  plat_dc_delete(memory);
  if (rc < 0) {
    plat_bitmap_delete(bitmap);
    return 0;
  }
  return reinterpret_cast<intptr_t>(bitmap);
}

KORV_API int IMG_display_ddb(intptr_t bitmap, intptr_t dc, int x, int y) {
  return with_selected_bitmap(bitmap, dc, [&](PlatDc *memory, PlatDc *target, const PlatBitmapInfo &info) {
    blit_copy(memory, target, x, y, info.width, info.height, 0, 0);
    return 0;
  });
}

}  // extern "C"
