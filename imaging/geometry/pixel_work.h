// Shared pieces of the tonal, filter and clean-up operations: a working copy
// of a slot's packed bitmap that is installed only when the operation
// finishes (a stop or a failure leaves the slot as it was), and the checks
// of a slot those operations start from.
#pragma once

#include <cstdint>

#include "core/slot.h"

// A live slot whose bitmap is sound, or null.
ImageSlot *work_slot(int handle);

// A new block with the slot's header, palette and packed pixels; null when
// memory runs out. The slot must hold packed rows.
BitmapHeaderBlock *work_copy_packed(const ImageSlot *slot);

// Fills a rectangle of a packed bitmap, rows counted from the top, already
// clipped to the image: 1-bit any non-zero colour sets the bits; 8-bit the
// low byte; 16, 24 and 32-bit the bytes of the colour from the high end, as
// IMG_erase_rect documents; 4-bit and other depths are left alone.
void work_fill_rect(BitmapHeaderBlock *dib, int32_t bytes_per_line, int32_t x, int32_t y,
                    int32_t w, int32_t h, uint32_t colour);

// Rebuilds every run row of a run-length slot, installing the new rows when
// all are done (status bar counted per row). `edit` gets a row's positions
// at row[0..n-1] (row[-1] is free for one more in front) and returns the new
// positions' count, pointing *first at them (within row[-1 .. n]).
// 0, IMG_ERR_NO_MEMORY or the status-bar answer.
using RunRowEdit = int32_t (*)(int32_t *row, int32_t n, const int32_t **first, const void *context);
int rewrite_run_rows(ImageSlot *slot, RunRowEdit edit, const void *context);
