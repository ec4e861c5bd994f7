// Vertical mirror of a slot, packed rows or run rows.
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"

namespace {

int flip_packed(ImageSlot *slot) {
  int height = slot->height;
  int64_t line = slot->bytes_per_line;
  size_t head = IMG_HEADER_BYTES + dib_palette_bytes(slot->dib->bits), bytes;
  if (!mem_size_product(uint64_t(line), uint64_t(height), head, &bytes)) return IMG_ERR_NO_MEMORY;
  auto *fresh = static_cast<uint8_t *>(mem_alloc_image(bytes));
  if (!fresh) return IMG_ERR_NO_MEMORY;
  std::memcpy(fresh, slot->dib, head);
  const uint8_t *src = dib_pixels(slot->dib);
  uint8_t *dst = fresh + head;
  for (int i = 0; i < height; ++i) {
    int rc = row_store_progress(src + int64_t(i) * line, dst, height - 1 - i,
                                static_cast<int>(line), height);
    if (rc < 0) {
      mem_free_image(fresh);
      return rc;
    }
  }
  mem_free_image(slot->dib);
  slot->dib = reinterpret_cast<BitmapHeaderBlock *>(fresh);
  slot->dib_size = int64_t(line) * height;
  return 0;
}

int flip_runs(ImageSlot *slot) {
  int height = slot->height;
  const int32_t *offsets = slot->run_offsets;
  int64_t area = offsets[height];
  if (area < 0 || area > slot->dib_size) return IMG_ERR_BAD_DATA;
  size_t bytes;
  if (!mem_size_product(uint64_t(slot->dib_size), 1, RUN_AREA_OFFSET + 1000, &bytes))
    return IMG_ERR_NO_MEMORY;
  auto *fresh = static_cast<uint8_t *>(mem_alloc_image(bytes));
  if (!fresh) return IMG_ERR_NO_MEMORY;
  std::memcpy(fresh, slot->dib, RUN_AREA_OFFSET);
  const uint8_t *src = reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET;
  uint8_t *dst = fresh + RUN_AREA_OFFSET;
  // Row lengths of the new order, read before the table is rebuilt.
  int64_t put = 0;
  for (int i = height - 1; i >= 0; --i) {
    int answer = statusbar_report(height);
    int64_t start = offsets[i], end = offsets[i + 1];
    if (answer < 0 || start < 0 || end < start || end > area) {
      mem_free_image(fresh);
      return answer < 0 ? answer : IMG_ERR_BAD_DATA;
    }
    std::memcpy(dst + put, src + start, size_t(end - start));
    put += end - start;
  }
  // The table becomes the running sums of the lengths in the new order.
  size_t table_bytes;
  int32_t *table = mem_size_product(uint64_t(height) + 1, 4, 0, &table_bytes)
                       ? static_cast<int32_t *>(mem_alloc(table_bytes))
                       : nullptr;
  if (!table) {
    mem_free_image(fresh);
    return IMG_ERR_NO_MEMORY;
  }
  int64_t at = 0;
  for (int i = 0; i < height; ++i) {
    table[i] = static_cast<int32_t>(at);
    at += int64_t(offsets[height - i]) - offsets[height - 1 - i];
  }
  table[height] = static_cast<int32_t>(at);
  std::memcpy(slot->run_offsets, table, table_bytes);
  mem_free(table);
  mem_free_image(slot->dib);
  slot->dib = reinterpret_cast<BitmapHeaderBlock *>(fresh);
  return 0;
}

}  // namespace

int IMG_flip_bitmapy(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (!slot->dib || slot->height <= 0) return IMG_ERR_HANDLE;
  int rc = slot->is_runs ? flip_runs(slot) : flip_packed(slot);
  if (rc < 0) return rc;
  slot->crop_y = slot->height - slot->crop_height - slot->crop_y;
  return 0;
}
