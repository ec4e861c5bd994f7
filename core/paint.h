// The slot painter shared by the display, print and decode-while-painting
// entries.
#pragma once

#include "core/slot.h"
#include "platform/gdi.h"

// Paints the slot at its display rectangle (logical units of the DC): the
// renderer's result, or IMG_ERR_EMPTY_RECT for an empty rectangle. `flags`
// 1 paints for printing.
int slot_paint(PlatDc *dc, int handle, int flags);
// The smoothing mode for a slot on a device.
int slot_paint_mode(const ImageSlot *slot, PlatDc *dc);
// 1 for a 24-bit image or a palette with a colour entry.
int slot_is_color(const ImageSlot *slot);
// The automatic-colour setting (on at the start).
int autocolor_setting();
