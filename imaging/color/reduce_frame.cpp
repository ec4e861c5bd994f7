// Fresh-bitmap frame shared by the colour reductions.
#include "imaging/color/reduce_frame.h"

#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"

void *reduce_alloc_zeroed(uint64_t n, uint64_t size) {
  size_t bytes;
  if (!mem_size_product(n, size, 16, &bytes)) return nullptr;
  void *block = mem_alloc(bytes);
  if (block) std::memset(block, 0, bytes);
  return block;
}

ImageSlot *reduce_slot_for(int handle, int *error) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) {
    *error = IMG_ERR_HANDLE;
    return nullptr;
  }
  *error = IMG_ERR_BAD_DATA;
  if (!slot->dib || slot->width <= 0 || slot->height <= 0) return nullptr;
  if (slot->is_runs) return slot;  // 1-bit run rows: each operation refuses them itself
  const int32_t bits = slot->dib->bits;
  const int32_t bpl = dib_bytes_per_line(slot->width, bits);
  if (bpl == 0 || slot->bytes_per_line < bpl) return nullptr;
  const uint64_t need = uint64_t(IMG_HEADER_BYTES) + uint64_t(dib_palette_bytes(bits)) +
                        uint64_t(slot->bytes_per_line) * uint64_t(slot->height);
  const size_t block = mem_size(slot->dib);
  if (block != 0 && need > block) return nullptr;
  *error = 0;
  return slot;
}

int reduce_target_alloc(const ImageSlot *slot, int32_t bits, ReduceTarget *target) {
  *target = ReduceTarget{};
  const int32_t bpl = dib_bytes_per_line(slot->width, bits);
  if (bpl == 0) return IMG_ERR_NO_MEMORY;
  const uint64_t head = uint64_t(IMG_HEADER_BYTES) + uint64_t(dib_palette_bytes(bits));
  size_t bytes;
  if (!mem_size_product(uint64_t(bpl), uint64_t(slot->height), head, &bytes))
    return IMG_ERR_NO_MEMORY;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) return IMG_ERR_NO_MEMORY;
  std::memset(dib, 0, bytes);
  std::memcpy(dib, slot->dib, IMG_HEADER_BYTES);
  dib->bits = static_cast<int16_t>(bits);
  target->dib = dib;
  target->rows = reinterpret_cast<uint8_t *>(dib) + head;
  target->bits = bits;
  target->bytes_per_line = bpl;
  target->height = slot->height;
  return 0;
}

void reduce_target_free(ReduceTarget *target) {
  mem_free_image(target->dib);
  *target = ReduceTarget{};
}

int reduce_target_store(ReduceTarget *target, const uint8_t *row, int32_t r, int total) {
  return row_store_progress(row, target->rows, r, target->bytes_per_line, total);
}

void reduce_target_install(ImageSlot *slot, ReduceTarget *target) {
  BitmapHeaderBlock *dib = target->dib;
  dib->bits = static_cast<int16_t>(target->bits);
  dib->image_size = static_cast<uint32_t>(int64_t(target->bytes_per_line) * target->height);
  mem_free_image(slot->dib);
  slot->dib = dib;
  slot->bytes_per_line = target->bytes_per_line;
  slot->dib_size = int64_t(target->bytes_per_line) * target->height +
                   dib_palette_bytes(target->bits) + IMG_HEADER_BYTES;
  *target = ReduceTarget{};
}
