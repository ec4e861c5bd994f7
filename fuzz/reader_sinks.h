// Sinks of the reader fuzz targets: they bound the image, check every row
// index and read every byte of every row.
#pragma once

#include <cstdint>

#include "korvex.h"

namespace reader_sinks {

constexpr int64_t kMaxPixels = int64_t(1) << 22;

struct Seen {
  int height = 0;
  uint32_t sum = 0;
};

inline int header_sink(const BitmapHeaderBlock *h, void *user) {
  auto *seen = static_cast<Seen *>(user);
  if (h->width <= 0 || h->height <= 0 || h->bits <= 0 || h->bits > 100) return IMG_ERR_BAD_DATA;
  if (int64_t(h->width) * h->height > kMaxPixels) return IMG_ERR_NO_MEMORY;
  seen->height = h->height;
  return 0;
}

inline int line_sink(const uint8_t *row, void *user, int r, int length) {
  auto *seen = static_cast<Seen *>(user);
  if (r < 0 || r >= seen->height || length < 0) __builtin_trap();
  for (int i = 0; i < length; ++i) seen->sum += row[i];
  return 0;
}

}  // namespace reader_sinks
