// Exported conversions of a 1-bit slot between packed rows and run rows.
#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/run_rows.h"

namespace {

constexpr int32_t kPaletteBytes = 8;
constexpr int64_t kRunBlockSpare = 8192;
constexpr int64_t kPackedBlockSpare = 2040;

// Run offsets sized as the header sink sizes them, first height + 1 entries 0.
int32_t *new_run_offsets(int32_t width, int32_t height) {
  int64_t entries = std::max<int64_t>(width, height) * 3 / 2;
  size_t bytes;
  if (!mem_size_product(uint64_t(entries), 4, 800, &bytes)) return nullptr;
  bytes = std::max<size_t>(bytes, (size_t(height) + 1) * 4);
  auto *offsets = static_cast<int32_t *>(mem_alloc_image(bytes));
  if (offsets) std::memset(offsets, 0, (size_t(height) + 1) * 4);
  return offsets;
}

BitmapHeaderBlock *new_block_with_header(const BitmapHeaderBlock *from, int64_t bytes,
                                         uint32_t compression) {
  size_t size;
  if (bytes < RUN_AREA_OFFSET || !mem_size_product(uint64_t(bytes), 1, 0, &size)) return nullptr;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(size));
  if (!dib) return nullptr;
  std::memcpy(dib, from, IMG_HEADER_BYTES + kPaletteBytes);
  dib->compression = compression;
  return dib;
}

// The packed block must hold every stored row; a block we did not allocate
// cannot be measured and is taken as it is.
bool packed_rows_fit(const ImageSlot *slot, int32_t bpl) {
  size_t block = mem_size(slot->dib);
  return block == 0 ||
         uint64_t(RUN_AREA_OFFSET) + uint64_t(bpl) * uint64_t(slot->height) <= block;
}

int convert_to_runs(ImageSlot *slot) {
  const int32_t bpl = dib_bytes_per_line(slot->width, 1);
  if (bpl == 0 || slot->height <= 0 || !packed_rows_fit(slot, bpl)) return IMG_ERR_BAD_DATA;
  int32_t *offsets = new_run_offsets(slot->width, slot->height);
  if (!offsets) return IMG_ERR_NO_MEMORY;
  int64_t packed = kPaletteBytes + int64_t(bpl) * slot->height + IMG_HEADER_BYTES;
  int64_t dib_size = slot->width > 9999 ? packed / 50 : packed / 8;
  BitmapHeaderBlock *runs = new_block_with_header(slot->dib, dib_size + kRunBlockSpare,
                                                  IMG_COMPRESSION_RUNS);
  if (!runs) {
    mem_free_image(offsets);
    return IMG_ERR_NO_MEMORY;
  }
  BitmapHeaderBlock *old_dib = slot->dib;
  const int64_t old_size = slot->dib_size;
  const uint8_t *rows = reinterpret_cast<const uint8_t *>(old_dib) + RUN_AREA_OFFSET;
  slot->dib = runs;
  slot->run_offsets = offsets;
  slot->dib_size = dib_size;
  slot->is_runs = 1;
  for (int32_t r = 0; r < slot->height; ++r) {
    int rc = slot_store_row_runs(rows + int64_t(slot->height - 1 - r) * bpl, slot, r, slot->width);
    if (rc < 0) {
      mem_free_image(slot->dib);
      mem_free_image(slot->run_offsets);
      slot->dib = old_dib;
      slot->run_offsets = nullptr;
      slot->dib_size = old_size;
      slot->is_runs = 0;
      return rc;
    }
  }
  mem_free_image(old_dib);
  return 0;
}

int convert_to_packed(ImageSlot *slot) {
  const int32_t bpl = dib_bytes_per_line(slot->width, 1);
  if (bpl == 0 || slot->height <= 0 || !slot->run_offsets) return IMG_ERR_BAD_DATA;
  const int64_t rows_bytes = int64_t(bpl) * slot->height;
  BitmapHeaderBlock *packed = new_block_with_header(
      slot->dib, kPaletteBytes + rows_bytes + kPackedBlockSpare, IMG_COMPRESSION_PACKED);
  if (!packed) return IMG_ERR_NO_MEMORY;
  runs_slot_to_packed_rows(slot, reinterpret_cast<uint8_t *>(packed) + RUN_AREA_OFFSET);
  packed->image_size = static_cast<uint32_t>(rows_bytes);
  mem_free_image(slot->dib);
  mem_free_image(slot->run_offsets);
  slot->dib = packed;
  slot->run_offsets = nullptr;
  slot->is_runs = 0;
  slot->bytes_per_line = bpl;
  slot->dib_size = kPaletteBytes + rows_bytes + IMG_HEADER_BYTES;
  return 0;
}

}  // namespace

extern "C" {

KORV_API int IMG_dib_to_runs(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (!slot->dib) return IMG_ERR_NO_MEMORY;
  if (slot->is_runs) return IMG_ERR_UNKNOWN;
  if (slot->dib->bits != 1) return IMG_ERR_DEPTH;
  return convert_to_runs(slot);
}

KORV_API int IMG_runs_to_dib(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (!slot->dib) return IMG_ERR_NO_MEMORY;
  if (!slot->is_runs) return IMG_ERR_UNKNOWN;
  return convert_to_packed(slot);
}

}  // extern "C"
