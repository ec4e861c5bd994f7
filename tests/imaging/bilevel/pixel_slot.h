// Small slot fixtures for the colour-reduction and bilevel tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "korvex.h"

namespace pixel_slot {

// A slot of `bits` per pixel whose stored row r (0 = bottom) is filled by
// fill(row bytes, r). The palette gets `palette` entries (the rest zero).
inline int make(int width, int height, int bits, const std::vector<PaletteEntry> &palette,
                const std::function<void(uint8_t *, int)> &fill, uint32_t compression = 0) {
  const int32_t bpl = dib_bytes_per_line(width, bits);
  const int32_t pal = dib_palette_bytes(bits);
  const size_t bytes = size_t(IMG_HEADER_BYTES + pal) + size_t(bpl) * size_t(height);
  auto *block = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  std::memset(block, 0, bytes);
  block->size = 40;
  block->width = width;
  block->height = height;
  block->planes = 1;
  block->bits = static_cast<int16_t>(bits);
  block->compression = compression;
  block->x_resolution = 300;
  block->y_resolution = 200;
  for (size_t i = 0; i < palette.size() && int(i * 4) < pal; ++i) block->palette[i] = palette[i];
  uint8_t *rows = reinterpret_cast<uint8_t *>(block) + IMG_HEADER_BYTES + pal;
  for (int r = 0; r < height; ++r) fill(rows + int64_t(r) * bpl, r);
  return IMG_create_handle_keep(block);
}

inline int uniform_bgr(int width, int height, int b, int g, int r) {
  return make(width, height, 24, {}, [=](uint8_t *row, int) {
    for (int x = 0; x < width; ++x) row[3 * x] = uint8_t(b), row[3 * x + 1] = uint8_t(g),
                                    row[3 * x + 2] = uint8_t(r);
  });
}

inline std::vector<PaletteEntry> grey_ramp() {
  std::vector<PaletteEntry> p(256);
  for (int i = 0; i < 256; ++i) p[size_t(i)] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return p;
}

inline uint8_t *rows_of(int handle) {
  ImageSlot *slot = slot_get(handle);
  return dib_pixels(slot->dib);
}

inline int nibble(int handle, int x, int r) {
  ImageSlot *slot = slot_get(handle);
  uint8_t byte = rows_of(handle)[int64_t(r) * slot->bytes_per_line + (x >> 1)];
  return (x & 1) ? byte & 15 : byte >> 4;
}

inline int byte_at(int handle, int x, int r) {
  ImageSlot *slot = slot_get(handle);
  return rows_of(handle)[int64_t(r) * slot->bytes_per_line + x];
}

// Packed 1-bit rows of a run-length slot, bottom-up.
inline std::vector<uint8_t> packed_of(int handle) {
  ImageSlot *slot = slot_get(handle);
  std::vector<uint8_t> rows(size_t(dib_bytes_per_line(slot->width, 1)) * size_t(slot->height));
  EXPECT_EQ(runs_slot_to_packed_rows(slot, rows.data()), 0);
  return rows;
}

// White (set) pixel x of stored row r of a run-length slot's packed rows.
inline bool white(const std::vector<uint8_t> &packed, int width, int x, int r) {
  const int32_t bpl = dib_bytes_per_line(width, 1);
  return (packed[size_t(r) * size_t(bpl) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

// The status callback answer used by the stop tests.
inline int stop_answer(intptr_t answer, int) { return int(answer); }

// Runs a shell command; its exit status.
inline int run(const std::string &command) { return std::system(command.c_str()); }

inline bool have_tool(const char *name) {
  return run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

}  // namespace pixel_slot
