// Image slots: the process-wide table of decoded images and their records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvex.h"

constexpr int SLOT_TABLE_SIZE = 10000;
constexpr int SLOT_FIRST = 100;
constexpr uint32_t SRCCOPY = 0xCC0020;

struct SlotKept;

struct ImageSlot {
  int32_t display_x, display_y, display_width, display_height;
  int32_t crop_x, crop_y, crop_width, crop_height;
  uint32_t raster_op;
  intptr_t display_palette;
  BitmapHeaderBlock *dib;  // header, palette, then packed rows or run rows
  int32_t width, height;
  int32_t bytes_per_line;
  int32_t last_row;
  int32_t gamma;
  int32_t brightness, contrast;
  int64_t dib_size;  // bytes the pixel area is known to hold
  int32_t is_runs;
  int32_t *run_offsets;  // height + 1 offsets from the first byte after the palette
  intptr_t saved_palette;
  int32_t zoom_x, zoom_y;
  int32_t display_angle;
  int32_t transparent_painting;
  int32_t has_transparent;
  uint32_t transparent_colour;
  int32_t aspect_painting;
  int32_t window_level_active;
  uint8_t *window_level_8;
  uint8_t *window_level_16;
  uint8_t *work_copy;
  int32_t scroll_x_max, scroll_y_max;  // the scroll ranges last set
  int32_t scroll_fraction_x, scroll_fraction_y;  // 1/256 window pixel not yet scrolled
  int32_t no_scroll;
  int32_t decode_limit_width, decode_limit_height;
  int32_t decode_rect_x, decode_rect_y, decode_rect_width, decode_rect_height;
  int32_t fit_mode;
  int32_t alias_mode;
  volatile int32_t display_busy;
  int32_t band_count;
  uint8_t *band_a;
  uint8_t *band_b;
  // Profiles kept for painting by IMG_apply_profile: the deferred flag
  // (0 none, 1 display only, above 1 display and print) and the copies.
  int32_t icc_deferred;
  uint8_t *icc_source;
  uint8_t *icc_destination;
  // Coded data kept with the pixels (core/slot_coded.h), or null.
  SlotKept *kept;
};

// Packed row length for a width and depth, padded to 4 bytes. Computed in
// 64 bits; widths that do not fit give 0.
int32_t dib_bytes_per_line(int32_t width, int32_t bits);
// Clears a header and describes packed rows of that size and depth (no
// palette, no resolution).
void dib_header_init(BitmapHeaderBlock *header, int32_t width, int32_t height, int bits);
// Palette bytes after a header of that depth.
int32_t dib_palette_bytes(int32_t bits);
// First pixel byte of a DIB block.
uint8_t *dib_pixels(BitmapHeaderBlock *dib);

int slot_alloc();
// A non-zero number of the calling thread; a slot being painted holds its
// painter's number in display_busy.
int32_t slot_thread_token();
int slot_free(int index);
int slot_check(int index);
// The record of a live slot, or null.
ImageSlot *slot_get(int index);
int slot_table_lock();
int slot_set_resolution(int index, int x_dpi, int y_dpi);

int row_fetch(const uint8_t *rows, uint8_t *buffer, int32_t r, int32_t length);
int row_store(const uint8_t *buffer, uint8_t *rows, int32_t r, int32_t length);

// Alpha merge of a 32-bit source row onto a 24-bit destination row.
void row_merge_alpha(const uint8_t *src, uint8_t *dst, int count, int replace);
// Row r of a slot as blue, green, red and luminance samples.
int slot_row_to_samples(ImageSlot *slot, uint16_t *samples, uint8_t *row,
                        const BitmapHeaderBlock *header, int r);
