// Row access, new blocks and installation for the operations that rebuild a
// slot's bitmap.
#include "imaging/geometry/slot_pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/memory.h"
#include "core/run_rows.h"
#include "imaging/geometry/bit_kernels.h"

namespace {

// Bytes of the run area a run slot's block can be trusted to hold.
int64_t run_area_bytes(const ImageSlot *slot) {
  size_t block = mem_size(slot->dib);
  if (block == 0) return slot->dib_size;
  return block > size_t(RUN_AREA_OFFSET) ? int64_t(block) - RUN_AREA_OFFSET : 0;
}

int32_t *new_offset_table(int32_t width, int32_t height) {
  int64_t entries = std::max<int64_t>(width, height) * 3 / 2;
  size_t bytes;
  if (!mem_size_product(uint64_t(entries), 4, 800, &bytes)) return nullptr;
  bytes = std::max<size_t>(bytes, (size_t(height) + 1) * 4);
  auto *table = static_cast<int32_t *>(mem_alloc_image(bytes));
  if (table) std::memset(table, 0, (size_t(height) + 1) * 4);
  return table;
}

}  // namespace

int32_t pix_run_row_view(const ImageSlot *slot, int32_t r, const int32_t **positions) {
  const int32_t width = slot->width;
  *positions = nullptr;
  if (!slot->run_offsets || r < 0 || r >= slot->height) return 0;
  const int64_t start = slot->run_offsets[r], end = slot->run_offsets[r + 1];
  if (start < 0 || end < start + 8 || end > run_area_bytes(slot)) return 0;
  // Records start on whole words of the run area.
  if (start % 4) return 0;
  const int32_t *record = reinterpret_cast<const int32_t *>(
      reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET + start);
  const int32_t length = record[0];
  const int64_t words = (length >= 8 && length <= end - start ? length : end - start) / 4;
  int32_t n = 0, previous = -1;
  for (int64_t w = 1; w < words && n < width; ++w) {
    const int32_t p = record[w];
    if (p >= width || p <= previous) break;
    ++n;
    previous = p;
  }
  *positions = record + 1;
  return n;
}

int32_t pix_run_row_bounds(const ImageSlot *slot, int32_t r, int32_t *out) {
  const int32_t *positions;
  const int32_t n = pix_run_row_view(slot, r, &positions);
  if (n > 0) std::memcpy(out, positions, size_t(n) * 4);
  return n;
}

int32_t pix_run_record(const int32_t *bounds, int32_t count, int32_t width, int32_t *out) {
  if (bounds != out + 1) std::memcpy(out + 1, bounds, size_t(count) * 4);
  return pix_run_close(out, count, width);
}

int32_t pix_run_close(int32_t *out, int32_t count, int32_t width) {
  int32_t n = count + 1;
  for (int k = 0; k < 4; ++k) out[n++] = width;
  int32_t bytes = n * 4;
  if (bytes == dib_bytes_per_line(width, 1)) {
    out[n] = width;
    bytes += 4;
  }
  out[0] = bytes;
  return bytes;
}

bool pix_slot_sound(const ImageSlot *slot) {
  if (!slot || !slot->dib || slot->width <= 0 || slot->height <= 0) return false;
  if (slot->dib->bits != 1 && slot->is_runs) return false;
  if (slot->is_runs) return slot->run_offsets != nullptr;
  const int32_t bpl = dib_bytes_per_line(slot->width, slot->dib->bits);
  if (bpl == 0 || bpl != slot->bytes_per_line) return false;
  size_t block = mem_size(slot->dib);
  if (block == 0) return true;
  uint64_t need = uint64_t(IMG_HEADER_BYTES) + uint64_t(dib_palette_bytes(slot->dib->bits)) +
                  uint64_t(bpl) * uint64_t(slot->height);
  return need <= block;
}

int32_t pix_packed_to_runs(const uint8_t *row, int32_t width, int32_t *out) {
  int32_t n = 1;
  const int64_t bytes = (int64_t(width) + 7) / 8;
  uint64_t before = 1;  // the pixel left of column 0 counts as white
  for (int64_t base = 0; base < width; base += 64) {
    const int64_t byte = base >> 3;
    uint64_t v = 0;
    if (byte + 8 <= bytes)
      std::memcpy(&v, row + byte, 8);
    else
      for (int k = 0; byte + k < bytes; ++k) v |= uint64_t(row[byte + k]) << (8 * k);
    // Reversing the bits of every byte puts pixel base + k at bit k.
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    // Bit k is set where pixel base + k differs from its left neighbour.
    uint64_t change = v ^ ((v << 1) | before);
    before = v >> 63;
    const int64_t valid = std::min<int64_t>(64, width - base);
    if (valid < 64) change &= (uint64_t(1) << valid) - 1;
    for (; change; change &= change - 1) out[n++] = int32_t(base + __builtin_ctzll(change));
  }
  return pix_run_close(out, n - 1, width);
}

void pix_runs_to_packed(const int32_t *bounds, int32_t count, int32_t width, uint8_t *row) {
  const int64_t bytes = (int64_t(width) + 7) / 8;
  std::memset(row, 0xFF, size_t(bytes));
  for (int32_t i = 0; i < count; i += 2) {
    const int64_t begin = bounds[i], end = i + 1 < count ? bounds[i + 1] : width;
    const int64_t lead = begin >> 3, tail = end >> 3;
    if (lead == tail) {
      row[lead] &= uint8_t(~((0xFFu >> (begin & 7)) & ~(0xFFu >> (end & 7))));
      continue;
    }
    row[lead] &= uint8_t(~(0xFFu >> (begin & 7)));
    for (int64_t b = lead + 1; b < tail; ++b) row[b] = 0;
    if (end & 7) row[tail] &= uint8_t(0xFFu >> (end & 7));
  }
}

int pix_top_row(const ImageSlot *slot, int32_t r, uint8_t *row) {
  if (r < 0 || r >= slot->height) return IMG_ERR_BAD_DATA;
  if (slot->is_runs) {
    // Positions, then the width twice to close an open black run.
    int32_t stack[64];
    int32_t *bounds = slot->width + 2 <= 64 ? stack
                                            : static_cast<int32_t *>(mem_alloc((size_t(slot->width) + 2) * 4));
    if (!bounds) return IMG_ERR_NO_MEMORY;
    int32_t n = pix_run_row_bounds(slot, r, bounds);
    bounds[n] = bounds[n + 1] = slot->width;
    runs_to_bits(slot->width, bounds, row);
    if (bounds != stack) mem_free(bounds);
    return 0;
  }
  const uint8_t *pixels = dib_pixels(slot->dib);
  std::memcpy(row, pixels + int64_t(slot->height - 1 - r) * slot->bytes_per_line,
              size_t(slot->bytes_per_line));
  return 0;
}

void pix_advise_large(void *block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Whole 2 MiB pages inside the block: a fresh 36 MB photo then costs a few
  // dozen page faults instead of nine thousand.
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  if (!block || bytes < 4 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

BitmapHeaderBlock *pix_new_packed(const BitmapHeaderBlock *from, int32_t palette_bytes,
                                  int32_t width, int32_t height, int bits, int fill) {
  const int32_t bpl = dib_bytes_per_line(width, bits);
  const int32_t own_palette = dib_palette_bytes(bits);
  if (bpl == 0 || height <= 0) return nullptr;
  size_t bytes;
  if (!mem_size_product(uint64_t(bpl), uint64_t(height), uint64_t(IMG_HEADER_BYTES + own_palette),
                        &bytes))
    return nullptr;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) return nullptr;
  pix_advise_large(dib, bytes);
  const int32_t copied = std::min(palette_bytes, own_palette);
  std::memcpy(dib, from, size_t(IMG_HEADER_BYTES + copied));
  std::memset(reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + copied, 0,
              size_t(own_palette - copied));
  dib->width = width;
  dib->height = height;
  dib->bits = static_cast<int16_t>(bits);
  dib->image_size = static_cast<uint32_t>(int64_t(bpl) * height);
  if (fill >= 0) std::memset(dib_pixels(dib), fill, size_t(int64_t(bpl) * height));
  return dib;
}

void pix_install_packed(ImageSlot *slot, BitmapHeaderBlock *dib) {
  mem_free_image(slot->dib);
  if (slot->is_runs) mem_free_image(slot->run_offsets);
  slot->run_offsets = nullptr;
  slot->is_runs = 0;
  slot->dib = dib;
  if (dib->compression == IMG_COMPRESSION_RUNS) dib->compression = IMG_COMPRESSION_PACKED;
  slot->width = dib->width;
  slot->height = dib->height;
  slot->bytes_per_line = dib_bytes_per_line(dib->width, dib->bits);
  slot->dib_size = int64_t(slot->bytes_per_line) * slot->height;
}

void pix_drop_window_level(ImageSlot *slot) {
  slot->window_level_active = 0;
  mem_free(slot->window_level_8);
  mem_free(slot->window_level_16);
  slot->window_level_8 = nullptr;
  slot->window_level_16 = nullptr;
}

// ---- Run-length blocks --------------------------------------------------------

RunBlockBuilder::~RunBlockBuilder() {
  mem_free_image(block_);
  mem_free_image(offsets_);
  mem_free(scratch_);
}

bool RunBlockBuilder::begin(const BitmapHeaderBlock *from, int32_t width, int32_t height,
                            int64_t estimate) {
  if (width <= 0 || height <= 0) return false;
  width_ = width;
  height_ = height;
  capacity_ = std::max<int64_t>(estimate, 1024);
  size_t bytes, scratch_bytes;
  if (!mem_size_product(uint64_t(capacity_), 1, RUN_AREA_OFFSET, &bytes)) return false;
  if (!mem_size_product(uint64_t(run_row_max_words(width)) + 1, 4, 0, &scratch_bytes)) return false;
  block_ = static_cast<uint8_t *>(mem_alloc_image(bytes));
  offsets_ = new_offset_table(width, height);
  scratch_ = static_cast<int32_t *>(mem_alloc(scratch_bytes));
  if (!block_ || !offsets_ || !scratch_) return false;
  std::memcpy(block_, from, RUN_AREA_OFFSET);
  return true;
}

int32_t *RunBlockBuilder::reserve(int64_t length) {
  if (rows_ >= height_ || length < 8) return nullptr;
  if (used_ + length > INT32_MAX) return nullptr;  // offsets are 32-bit
  if (used_ + length > capacity_) {
    int64_t grown = std::max<int64_t>(capacity_ + capacity_ / 2, used_ + length + 65536);
    size_t bytes;
    if (!mem_size_product(uint64_t(grown), 1, RUN_AREA_OFFSET, &bytes)) return nullptr;
    void *moved = mem_realloc(block_, bytes);
    if (!moved) return nullptr;
    block_ = static_cast<uint8_t *>(moved);
    capacity_ = grown;
  }
  // Records are whole words from a 4-aligned area offset.
  return reinterpret_cast<int32_t *>(block_ + RUN_AREA_OFFSET + used_);
}

bool RunBlockBuilder::commit() {
  const int32_t length = *reinterpret_cast<int32_t *>(block_ + RUN_AREA_OFFSET + used_);
  if (length < 8 || used_ + length > capacity_) return false;
  used_ += length;
  offsets_[rows_ + 1] = static_cast<int32_t>(used_);
  ++rows_;
  return true;
}

bool RunBlockBuilder::add(const int32_t *record) {
  int32_t *room = reserve(record[0]);
  if (!room) return false;
  std::memcpy(room, record, size_t(record[0]));
  return commit();
}

bool RunBlockBuilder::add_packed(const uint8_t *row) {
  int32_t *room = reserve(run_row_max_words(width_) * 4 + 4);
  if (!room) return false;
  pix_packed_to_runs(row, width_, room);
  return commit();
}

void RunBlockBuilder::install(ImageSlot *slot) {
  auto *dib = reinterpret_cast<BitmapHeaderBlock *>(block_);
  dib->width = width_;
  dib->height = height_;
  dib->bits = 1;
  dib->compression = IMG_COMPRESSION_RUNS;
  const int32_t bpl = dib_bytes_per_line(width_, 1);
  dib->image_size = static_cast<uint32_t>(int64_t(bpl) * height_);
  mem_free_image(slot->dib);
  if (slot->is_runs) mem_free_image(slot->run_offsets);
  slot->dib = dib;
  slot->run_offsets = offsets_;
  slot->is_runs = 1;
  slot->dib_size = capacity_;
  slot->width = width_;
  slot->height = height_;
  slot->bytes_per_line = bpl;
  block_ = nullptr;
  offsets_ = nullptr;
}
