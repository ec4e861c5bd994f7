// Capability containers (TW_ONEVALUE, TW_ENUMERATION, TW_RANGE, TW_ARRAY)
// in global blocks, for both sides of the protocol. Values travel as
// doubles and are written in the container's item type; FIX32 items are a
// whole part and a 1/65536 fraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/twain.h"

// Bytes of one item of `type`; 0 for a type without a fixed size.
size_t twain_item_size(TW_UINT16 type);
double twain_item_read(TW_UINT16 type, const void *item);
void twain_item_write(TW_UINT16 type, double value, void *item);
// The item's bits as the scan exports report them: one byte for the 8-bit
// types, an unsigned 16-bit value for the 16-bit ones, else 32 bits.
uint32_t twain_item_bits(TW_UINT16 type, const void *item);
// TW_FIX32 of a value, rounded to the nearest 1/65536 and kept within
// -32768 to 32767.99998, and back.
TW_FIX32 twain_fix32(double value);
double twain_fix32_value(TW_FIX32 fix);

// A TW_ONEVALUE block of one item; null when memory runs out.
TW_HANDLE twain_onevalue_make(TW_UINT16 type, double value);
// A container of the kind: values are the items (one for a one-value;
// minimum, maximum, step for a range); current and initial index the
// items (a range gives their values as `current_value` and `initial_value`).
struct TwainContainerSpec {
  TW_UINT16 container = TWON_ONEVALUE;
  TW_UINT16 type = TWTY_UINT16;
  std::vector<double> items;
  size_t current_index = 0, initial_index = 0;
  double minimum = 0, maximum = 0, step = 1, current_value = 0, initial_value = 0;
};
TW_HANDLE twain_container_make(const TwainContainerSpec &spec);

// What a container holds: its kind, item type, items and current value.
struct TwainContainerView {
  TW_UINT16 container = 0;
  TW_UINT16 type = 0;
  std::vector<double> items;   // enumeration and array items
  double minimum = 0, maximum = 0, step = 0;
  double current = 0;          // the current item (the first of an array)
  uint32_t current_bits = 0;   // the same as twain_item_bits gives it
};
// Reads a container block of kind `container` (TWON_DONTCARE16: taken as a
// one-value). false for a block that is not one of ours, an unknown type or
// kind, an empty list, or items that do not fit in the block.
bool twain_container_read(TW_HANDLE block, TW_UINT16 container, TwainContainerView *out);
