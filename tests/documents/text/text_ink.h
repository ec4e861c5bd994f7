// Where a decoded text page holds ink.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/slot.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"

struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom inclusive
  bool empty() const { return right < 0; }
  void add(int x, int y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

// The black pixels (0 bits) of a 1-bit slot inside the given rows (all by default).
inline InkBox slot_ink(int slot, int from_row = 0, int to_row = 1 << 30) {
  const ImageSlot *s = slot_get(slot);
  const int h = s->height, w = s->width;
  InkBox box;
  for (int y = std::max(0, from_row); y < std::min(h, to_row); ++y) {
    const std::vector<uint8_t> row = slot_row_bytes(s, y);
    for (int x = 0; x < w; ++x)
      if (((row[x / 8] >> (7 - x % 8)) & 1) == 0) box.add(x, y);
  }
  return box;
}
