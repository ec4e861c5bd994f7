// Exported functions that create, describe and delete slots.
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"

namespace {

constexpr int32_t kShellSpare = 2000;

// A 1-bit palette that starts with a non-black entry becomes black, white.
void normalise_bilevel_palette(BitmapHeaderBlock *h) {
  if (h->bits != 1) return;
  const PaletteEntry &first = h->palette[0];
  if (first.blue && first.green && first.red) {
    h->palette[0] = PaletteEntry{0, 0, 0, 0};
    h->palette[1] = PaletteEntry{255, 255, 255, 0};
  }
}

// Entries that follow a caller's header: 2^bits up to 8 bits, 256 at 16.
int32_t caller_palette_bytes(int bits) {
  if (bits >= 1 && bits <= 8) return 4 << bits;
  return bits == 16 ? 1024 : 0;
}

// Turns the run-row slot the header sink made for a 1-bit shell into packed rows.
int shell_to_packed(ImageSlot *slot) {
  if (!slot->is_runs) return 0;
  size_t bytes;
  if (!mem_size_product(uint64_t(slot->bytes_per_line), uint64_t(slot->height),
                        uint64_t(IMG_HEADER_BYTES + 8 + kShellSpare), &bytes))
    return IMG_ERR_NO_MEMORY;
  void *resized = mem_realloc(slot->dib, bytes);
  if (!resized) return IMG_ERR_NO_MEMORY;
  slot->dib = static_cast<BitmapHeaderBlock *>(resized);
  mem_free_image(slot->run_offsets);
  slot->run_offsets = nullptr;
  slot->is_runs = 0;
  slot->dib->compression = IMG_COMPRESSION_PACKED;
  slot->dib_size = int64_t(slot->bytes_per_line) * slot->height;
  return 0;
}

}  // namespace

extern "C" {

KORV_API int IMG_delete_bitmap(int handle) { return slot_free(handle); }

KORV_API int IMG_delete_bitmap_keep(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  slot->dib = nullptr;  // the block goes back to the caller
  return slot_free(handle);
}

KORV_API intptr_t IMG_bitmap_info(int handle, int *width, int *height, int *bits) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  if (width) *width = slot->dib->width;
  if (height) *height = slot->dib->height;
  if (bits) *bits = slot->dib->bits;
  return reinterpret_cast<intptr_t>(slot->dib);
}

KORV_API int IMGLOW_get_bitmap_header(int handle, BitmapHeaderBlock *buffer) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  if (!buffer) return IMG_ERR_UNKNOWN;
  std::memcpy(buffer, slot->dib, IMG_HEADER_BYTES + dib_palette_bytes(slot->dib->bits));
  return 0;
}

KORV_API int IMGLOW_get_display_rect(int handle, int *x, int *y, int *w, int *h) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (x) *x = slot->display_x;
  if (y) *y = slot->display_y;
  if (w) *w = slot->display_width;
  if (h) *h = slot->display_height;
  return 0;
}

KORV_API int IMG_create_handle_keep(BitmapHeaderBlock *block) {
  if (!block) return IMG_ERR_BAD_DATA;
  int index = slot_alloc();
  if (index < 0) return index;
  normalise_bilevel_palette(block);
  if (block->width <= 0 || block->height <= 0 || block->bits <= 0) {
    slot_free(index);
    return IMG_ERR_BAD_DATA;
  }
  ImageSlot *slot = slot_get(index);
  slot->crop_width = slot->width = block->width;
  slot->crop_height = slot->height = block->height;
  slot->raster_op = SRCCOPY;
  slot->last_row = -1;
  slot->bytes_per_line = dib_bytes_per_line(block->width, block->bits);
  slot->dib_size = dib_palette_bytes(block->bits) +
                   int64_t(slot->bytes_per_line) * slot->height + IMG_HEADER_BYTES;
  slot->dib = block;
  return index;
}

KORV_API int IMG_create_handle_shell(const BitmapHeaderBlock *header) {
  if (!header) return IMG_ERR_BAD_DATA;
  int index = slot_alloc();
  if (index < 0) return index;
  DecodeFrame frame{};
  frame.slot = index;
  frame.reduce_to = decode_limits().reduce_to;

  auto *temp = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!temp) {
    slot_free(index);
    return IMG_ERR_NO_MEMORY;
  }
  std::memset(temp, 0, sizeof(BitmapHeaderBlock));
  std::memcpy(temp, header, IMG_HEADER_BYTES + caller_palette_bytes(header->bits));
  normalise_bilevel_palette(temp);
  temp->image_size = static_cast<uint32_t>(int64_t(dib_bytes_per_line(temp->width, temp->bits)) *
                                           (temp->height > 0 ? temp->height : 0));

  int rc = decode_header_to_slot(temp, &frame);
  if (rc >= 0) rc = shell_to_packed(slot_get(index));
  mem_free(temp);
  if (rc < 0) {
    slot_free(index);
    return rc;
  }
  return index;
}

// The caller's image in memory (any format the decode road reads) becomes a
// new slot; the caller keeps its block.
KORV_API int IMG_create_handle(void *block) { return IMG_decompress_bitmap_mem(block, 0); }

}  // extern "C"
