// The common frame of an operation that rebuilds a slot's packed bitmap at
// another depth: a fresh block is filled row by row and replaces the old one
// only when every row is done, so a failure leaves the slot as it was.
#pragma once

#include <cstdint>

#include "korvex.h"

struct ImageSlot;

struct ReduceTarget {
  BitmapHeaderBlock *dib = nullptr;  // header copied from the source, palette, rows
  uint8_t *rows = nullptr;           // first stored row of dib
  int32_t bits = 0;
  int32_t bytes_per_line = 0;
  int32_t height = 0;
};

// A live packed slot whose rows lie inside its block: the slot, or null with
// *error set (IMG_ERR_HANDLE for a bad number, IMG_ERR_BAD_DATA for a slot
// without usable rows).
ImageSlot *reduce_slot_for(int handle, int *error);

// Allocates the new bitmap of `bits` per pixel for the slot's size and copies
// the old 40-byte header into it; the palette and rows are zeroed. 0 or
// IMG_ERR_NO_MEMORY (nothing allocated).
int reduce_target_alloc(const ImageSlot *slot, int32_t bits, ReduceTarget *target);
void reduce_target_free(ReduceTarget *target);

// Stores finished row r of the target through row_store_progress with the
// status value `total`: 0 or the callback's negative answer.
int reduce_target_store(ReduceTarget *target, const uint8_t *row, int32_t r, int total);

// Frees the slot's old bitmap and installs the target's: bytes per line,
// bit count and image size are set; compression and the other header fields
// stay as copied. The target is emptied.
void reduce_target_install(ImageSlot *slot, ReduceTarget *target);

// A zeroed block of n elements of `size` bytes from the core allocator, or
// null when the size overflows or memory runs out.
void *reduce_alloc_zeroed(uint64_t n, uint64_t size);
