// Horizontal and vertical mirrors of a slot, packed rows or run rows.
#include "imaging/geometry/flip.h"

#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "imaging/geometry/bit_kernels.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

void mirror_nibbles(const uint8_t *src, uint8_t *dst, int32_t width) {
  for (int64_t k = 0; k < width; ++k) {
    const int64_t s = width - 1 - k;
    const unsigned v = (s & 1) ? src[s >> 1] & 15u : src[s >> 1] >> 4;
    dst[k >> 1] |= uint8_t((k & 1) ? v : v << 4);
  }
}

template <int Step>
void mirror_pixels(const uint8_t *src, uint8_t *dst, int32_t width) {
  const uint8_t *s = src + int64_t(width - 1) * Step;
  for (int64_t k = 0; k < width; ++k, s -= Step, dst += Step)
    for (int b = 0; b < Step; ++b) dst[b] = s[b];
}

int flip_packed(ImageSlot *slot, bool mirror_x, bool mirror_y) {
  const int32_t height = slot->height, width = slot->width, bits = slot->dib->bits;
  const int64_t line = slot->bytes_per_line;
  BitmapHeaderBlock *fresh =
      pix_new_packed(slot->dib, dib_palette_bytes(bits), width, height, bits, -1);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  fresh->compression = slot->dib->compression;
  const uint8_t *src = dib_pixels(slot->dib);
  uint8_t *dst = dib_pixels(fresh);
  for (int32_t i = 0; i < height; ++i) {
    const int answer = statusbar_report(height);
    if (answer < 0) {
      mem_free_image(fresh);
      return answer;
    }
    uint8_t *out = dst + (mirror_y ? height - 1 - i : i) * line;
    if (mirror_x)
      mirror_packed_row(src + i * line, out, width, bits);
    else
      std::memcpy(out, src + i * line, size_t(line));
  }
  pix_install_packed(slot, fresh);
  return 0;
}

int flip_runs(ImageSlot *slot, bool mirror_x, bool mirror_y) {
  const int32_t height = slot->height, width = slot->width;
  const int64_t used = slot->run_offsets[height] > 0 ? slot->run_offsets[height] : 0;
  RunBlockBuilder builder;
  std::vector<int32_t> bounds;
  try {
    bounds.resize(size_t(width) + 2);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  if (!builder.begin(slot->dib, width, height, used + 8 * int64_t(height)))
    return IMG_ERR_NO_MEMORY;
  for (int32_t t = 0; t < height; ++t) {
    const int answer = statusbar_report(height);
    if (answer < 0) return answer;
    const int32_t n = pix_run_row_bounds(slot, mirror_y ? height - 1 - t : t, bounds.data());
    // The new record: at most one position more, the width four times and
    // the spare word.
    int32_t *record = builder.reserve((int64_t(n) + 7) * 4);
    if (!record) return IMG_ERR_NO_MEMORY;
    if (mirror_x) {
      pix_run_close(record, mirror_run_bounds(bounds.data(), n, width, record + 1), width);
    } else {
      pix_run_record(bounds.data(), n, width, record);
    }
    if (!builder.commit()) return IMG_ERR_NO_MEMORY;
  }
  builder.install(slot);
  return 0;
}

}  // namespace

void mirror_packed_row(const uint8_t *src, uint8_t *dst, int32_t width, int bits) {
  if (width <= 0) return;
  const int64_t used = (int64_t(width) * bits + 7) / 8;
  std::memset(dst + used, 0, size_t(dib_bytes_per_line(width, bits) - used));
  switch (bits) {
    case 1: return mirror_bits_row(src, dst, width);
    case 4:
      std::memset(dst, 0, size_t(used));
      return mirror_nibbles(src, dst, width);
    case 8: return mirror_pixels<1>(src, dst, width);
    case 16: return mirror_pixels<2>(src, dst, width);
    case 24: return mirror_pixels<3>(src, dst, width);
    default: return mirror_pixels<4>(src, dst, width);
  }
}

int32_t mirror_run_bounds(const int32_t *bounds, int32_t count, int32_t width, int32_t *out) {
  int32_t n = 0;
  // A black run that reached the right edge now starts at the left edge.
  if (count & 1) out[n++] = 0;
  for (int32_t i = count - 1; i >= 0; --i)
    if (bounds[i] != 0) out[n++] = width - bounds[i];
  return n;
}

int flip_slot(ImageSlot *slot, bool mirror_x, bool mirror_y) {
  if (!pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  int rc = slot->is_runs ? flip_runs(slot, mirror_x, mirror_y)
                         : flip_packed(slot, mirror_x, mirror_y);
  if (rc < 0) return rc;
  if (mirror_x) slot->crop_x = slot->width - slot->crop_width - slot->crop_x;
  if (mirror_y) slot->crop_y = slot->height - slot->crop_height - slot->crop_y;
  return 0;
}

extern "C" KORV_API int IMG_flip_bitmapy(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  return flip_slot(slot, false, true);
}

extern "C" KORV_API int IMG_flip_bitmapx(int handle) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  return flip_slot(slot, true, false);
}
