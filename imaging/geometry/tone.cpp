// Point operations: contrast and brightness of the display table, histogram
// equalisation and the window/level tables of grey images.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/paint.h"
#include "core/slot.h"
#include "imaging/geometry/pixel_work.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

bool grey_or_16(const ImageSlot *slot) {
  const int bits = slot->dib->bits;
  return !slot->is_runs && (bits == 16 || (bits == 8 && !slot_is_color(slot)));
}

// The smallest and largest sample of an 8 or 16-bit image.
void sample_range(const ImageSlot *slot, int32_t *low, int32_t *high) {
  const bool wide = slot->dib->bits == 16;
  const uint8_t *pixels = dib_pixels(slot->dib);
  int32_t lo = wide ? 65535 : 255, hi = 0;
  for (int32_t i = 0; i < slot->height; ++i) {
    const uint8_t *row = pixels + size_t(i) * size_t(slot->bytes_per_line);
    for (int32_t x = 0; x < slot->width; ++x) {
      const int32_t v = wide ? row[2 * x] | row[2 * x + 1] << 8 : row[x];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  *low = lo;
  *high = hi;
}

// Display level of sample i under the window low..high (levels = 256 or
// 65536). A window of no width is a threshold at its bound.
uint8_t window_entry(int64_t i, int64_t low, int64_t high, int64_t levels) {
  if (high == low) return i < low ? 0 : 255;
  if (levels == 256) return uint8_t(std::clamp<int64_t>((i - low) * 256 / (high - low), 0, 255));
  const double e = double(int64_t(65536.0 / double(high - low) * double(i - low)));
  if (e >= 65536) return 255;
  if (e < 0) return 0;
  return uint8_t(int64_t(e) >> 8);
}

}  // namespace

extern "C" KORV_API int IMG_set_lut(int handle, int contrast, int brightness) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  slot->contrast = contrast;
  slot->brightness = brightness;
  return 0;
}

extern "C" KORV_API int IMG_histogram_equalize(int handle) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (!grey_or_16(slot)) return IMG_ERR_DEPTH;
  const bool wide = slot->dib->bits == 16;
  const int64_t levels = wide ? 65536 : 256;
  const int64_t total = int64_t(slot->width) * slot->height;
  if (total <= 0) return 0;
  std::vector<int64_t> count;
  std::vector<uint16_t> map;
  try {
    count.assign(size_t(levels), 0);
    map.resize(size_t(levels));
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  uint8_t *pixels = dib_pixels(slot->dib);
  for (int32_t i = 0; i < slot->height; ++i) {
    const uint8_t *row = pixels + size_t(i) * size_t(slot->bytes_per_line);
    for (int32_t x = 0; x < slot->width; ++x) ++count[wide ? row[2 * x] | row[2 * x + 1] << 8 : row[x]];
  }
  // trunc((levels - 1) * running share), computed exactly in integers.
  int64_t sum = 0;
  for (int64_t v = 0; v < levels; ++v) {
    sum += count[size_t(v)];
    map[size_t(v)] = uint16_t((levels - 1) * sum / total);
  }
  for (int32_t i = 0; i < slot->height; ++i) {
    uint8_t *row = pixels + size_t(i) * size_t(slot->bytes_per_line);
    for (int32_t x = 0; x < slot->width; ++x) {
      if (wide) {
        const uint16_t v = map[row[2 * x] | row[2 * x + 1] << 8];
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
      } else {
        row[x] = uint8_t(map[row[x]]);
      }
    }
  }
  return 0;
}

extern "C" KORV_API int IMG_window_level(int handle, int low, int high, int on) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (!grey_or_16(slot)) return IMG_ERR_DEPTH;
  const bool wide = slot->dib->bits == 16;
  if (!on) {
    pix_drop_window_level(slot);
    return 0;
  }
  int32_t lo = low, hi = high;
  if (lo == 0 && hi == 0) sample_range(slot, &lo, &hi);
  const int64_t levels = wide ? 65536 : 256;
  auto *table = static_cast<uint8_t *>(mem_alloc(size_t(levels)));
  if (!table) return IMG_ERR_NO_MEMORY;
  for (int64_t i = 0; i < levels; ++i) table[i] = window_entry(i, lo, hi, levels);
  uint8_t *&own = wide ? slot->window_level_16 : slot->window_level_8;
  mem_free(own);
  own = table;
  slot->window_level_active = 1;
  return 0;
}
