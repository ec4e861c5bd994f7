// Sharpening, 3x3 convolution, grey erosion and text repair. Each builds its
// result beside the slot's bitmap, reading unchanged source rows, so no band
// seams arise and a stop leaves the image as it was.
#include "imaging/geometry/filter3x3.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/paint.h"
#include "imaging/geometry/pixel_work.h"
#include "imaging/geometry/slot_pixels.h"

SampleLayout sample_layout(int bits, int32_t width) {
  SampleLayout l;
  switch (bits) {
    case 4: l.count = width; l.max = 15; break;
    case 8: l.count = width; break;
    case 16: l.count = width; l.max = 65535; break;
    case 24: l.count = width * 3; l.step = 3; break;
    case 32: l.count = width * 4; l.step = 4; break;
    default: break;
  }
  return l;
}

namespace {

void load_samples(const uint8_t *row, int bits, int32_t count, int32_t *out) {
  for (int32_t k = 0; k < count; ++k) {
    switch (bits) {
      case 4: out[k] = (k & 1) ? row[k >> 1] & 15 : row[k >> 1] >> 4; break;
      case 16: out[k] = row[2 * k] | row[2 * k + 1] << 8; break;
      default: out[k] = row[k]; break;
    }
  }
}

void store_samples(const int32_t *in, int bits, int32_t count, uint8_t *row) {
  for (int32_t k = 0; k < count; ++k) {
    switch (bits) {
      case 4:
        row[k >> 1] = (k & 1) ? uint8_t((row[k >> 1] & 0xF0) | in[k])
                              : uint8_t((row[k >> 1] & 0x0F) | in[k] << 4);
        break;
      case 16:
        row[2 * k] = uint8_t(in[k]);
        row[2 * k + 1] = uint8_t(in[k] >> 8);
        break;
      default: row[k] = uint8_t(in[k]); break;
    }
  }
}

}  // namespace

int64_t kernel_sum(Neighbourhood rows, int32_t k, int32_t step, const int32_t *weights) {
  int64_t sum = 0;
  for (int r = 0; r < 3; ++r) {
    const int32_t *row = rows[r];
    sum += int64_t(weights[3 * r]) * row[k - step] + int64_t(weights[3 * r + 1]) * row[k] +
           int64_t(weights[3 * r + 2]) * row[k + step];
  }
  return sum;
}

int filter_slot(ImageSlot *slot, SampleRule rule, const void *context, bool in_place) {
  const int bits = slot->dib->bits;
  const int32_t h = slot->height;
  const SampleLayout l = sample_layout(bits, slot->width);
  const size_t line = size_t(slot->bytes_per_line);
  std::vector<int32_t> samples;
  try {
    samples.resize(size_t(l.count) * 5);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  BitmapHeaderBlock *fresh = work_copy_packed(slot);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  const uint8_t *src = dib_pixels(slot->dib);
  uint8_t *dst = dib_pixels(fresh);
  // A ring of four source rows; in place, the rule works in the ring, so
  // the row before and the positions to the left hold changed samples.
  auto row_of = [&](int32_t i) -> int32_t * {
    return samples.data() + size_t(l.count) * size_t(std::clamp(i, 0, h - 1) % 4);
  };
  if (h > 0) load_samples(src, bits, l.count, row_of(0));
  for (int32_t i = 0; i < h; ++i) {
    const int answer = statusbar_report(h);
    if (answer < 0) {
      mem_free_image(fresh);
      return answer;
    }
    if (i + 1 < h) load_samples(src + size_t(i + 1) * line, bits, l.count, row_of(i + 1));
    const int32_t *rows[3] = {row_of(i - 1), row_of(i), row_of(i + 1)};
    int32_t *out = in_place ? row_of(i) : samples.data() + size_t(l.count) * 4;
    if (!in_place) std::memcpy(out, rows[1], sizeof(int32_t) * size_t(l.count));
    for (int32_t k = l.step; k < l.count - l.step; ++k)
      out[k] = std::clamp(rule(rows, k, l.step, context), 0, l.max);
    store_samples(out, bits, l.count, dst + size_t(i) * line);
  }
  pix_install_packed(slot, fresh);
  return 0;
}

namespace {

struct Convolution {
  const int32_t *weights;
  int32_t divisor;
};

int32_t convolve_rule(Neighbourhood rows, int32_t k, int32_t step, const void *context) {
  const auto *c = static_cast<const Convolution *>(context);
  const int64_t sum = kernel_sum(rows, k, step, c->weights);
  const int64_t v = c->divisor ? sum / c->divisor : sum;
  return int32_t(std::clamp<int64_t>(v, -1, 1 << 17));
}

struct Smoothing {
  int32_t centre;
  bool sharpen;
};

int32_t sharpen_rule(Neighbourhood rows, int32_t k, int32_t step, const void *context) {
  const auto *s = static_cast<const Smoothing *>(context);
  const int32_t ring[9] = {1, 1, 1, 1, s->centre, 1, 1, 1, 1};
  const int64_t smooth = kernel_sum(rows, k, step, ring) / (s->centre + 8);
  const int64_t v = s->sharpen ? 2 * int64_t(rows[1][k]) - smooth : smooth;
  return int32_t(std::clamp<int64_t>(v, -1, 1 << 17));
}

int32_t minimum_rule(Neighbourhood rows, int32_t k, int32_t step, const void *) {
  int32_t v = rows[1][k];
  for (int r = 0; r < 3; ++r)
    v = std::min({v, rows[r][k - step], rows[r][k], rows[r][k + step]});
  return v;
}

int32_t text_repair_rule(Neighbourhood rows, int32_t k, int32_t step, const void *) {
  const int32_t nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const int32_t v = rows[1][k];
  return kernel_sum(rows, k, step, nine) < 2025 && v > 50 ? v - 50 : v;
}

// Colour-palette images below 24 bits are made grey first.
int grey_if_palette_colour(int handle, ImageSlot **slot) {
  if ((*slot)->dib->bits < 24 && slot_is_color(*slot)) {
    if (int rc = IMG_color_gray(handle)) return rc;
    *slot = work_slot(handle);
    if (!*slot) return IMG_ERR_HANDLE;
  }
  return 0;
}

// Kernels of IMG_process_bitmap kinds 1 to 9, k1..k9 (the bottom row on
// screen first).
const int32_t kKernels[9][9] = {
    {0, 1, 0, 1, -4, 1, 0, 1, 0},        {-1, -1, -1, -1, 8, -1, -1, -1, -1},
    {-1, -1, -1, 2, 2, 2, -1, -1, -1},   {-1, 2, -1, -1, 2, -1, -1, 2, -1},
    {-1, -1, 2, -1, 2, -1, 2, -1, -1},   {2, -1, -1, -1, 2, -1, -1, -1, 2},
    {0, -1, 0, -1, 5, -1, 0, -1, 0},     {1, 1, 1, 1, 0, 1, 1, 1, 1},
    {-1, 0, -1, 0, 4, 0, -1, 0, -1},
};

bool is_grey_depth(const ImageSlot *slot) {
  const int bits = slot->dib->bits;
  return bits == 16 || ((bits == 4 || bits == 8) && !slot_is_color(slot));
}

}  // namespace

int convolve_slot(int handle, const int32_t weights[9], int32_t divisor) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (slot->dib->bits == 1) return IMG_ERR_UNKNOWN;
  if (int rc = grey_if_palette_colour(handle, &slot)) return rc;
  const int bits = slot->dib->bits;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  const Convolution c{weights, divisor};
  return filter_slot(slot, convolve_rule, &c);
}

extern "C" KORV_API int IMG_process_bitmap(int handle, int kind, const signed char *weights) {
  if (!work_slot(handle)) return IMG_ERR_HANDLE;
  int32_t k[9] = {};
  if (kind == 0) {
    if (!weights) return IMG_ERR_BAD_NAME;
    for (int i = 0; i < 9; ++i) k[i] = weights[i];
  } else if (kind >= 1 && kind <= 9) {
    std::memcpy(k, kKernels[kind - 1], sizeof k);
  }
  return convolve_slot(handle, k, 0);
}

extern "C" KORV_API int IMG_sharpen_bitmap(int handle, int strength) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  const int bits = slot->dib->bits;
  if (!is_grey_depth(slot) && bits != 24 && bits != 32) return IMG_ERR_UNKNOWN;
  if (slot->is_runs) return IMG_ERR_UNKNOWN;
  const int32_t k = strength >= 0 ? strength / 16 : -((15 - strength) / 16);
  const bool sharpen = strength >= 16;
  const int32_t base = bits == 4 ? 9 : 17, spread = bits == 4 ? 1 : 2;
  // Strengths past the usable range keep the strongest centre weight, 1.
  const int64_t centre = sharpen ? int64_t(base) - int64_t(spread) * k : int64_t(base) + int64_t(spread) * k;
  const Smoothing s{int32_t(std::clamp<int64_t>(centre, 1, 1 << 20)), sharpen};
  return filter_slot(slot, sharpen_rule, &s);
}

int despeckle_bits(ImageSlot *slot, int level);

extern "C" KORV_API int IMG_despeckel_bitmap(int handle, int level) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  const int bits = slot->dib->bits;
  if (bits == 1) return despeckle_bits(slot, level);
  if ((bits == 4 || bits == 8) && slot_is_color(slot)) return IMG_ERR_UNKNOWN;
  static const int32_t kSoft[9] = {1, 1, 1, 1, 2, 1, 1, 1, 1};
  return convolve_slot(handle, kSoft, 10);
}

extern "C" KORV_API int IMG_despeckle_bitmap(int handle, int level) {
  return IMG_despeckel_bitmap(handle, level);
}

extern "C" KORV_API int IMGLOW_image_dilation(int handle, int) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (slot->dib->bits == 1) return IMG_despeckle_bitmap(handle, -20);
  return IMG_process_bitmap(handle, 8, nullptr);
}

extern "C" KORV_API int IMGLOW_image_erosion(int handle, int) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (slot->dib->bits == 1) return IMG_despeckle_bitmap(handle, 20);
  if (int rc = grey_if_palette_colour(handle, &slot)) return rc;
  return filter_slot(slot, minimum_rule, nullptr);
}

extern "C" KORV_API int IMGLOW_text_repair(int handle) {
  ImageSlot *slot = work_slot(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (slot->dib->bits == 1) return IMG_ERR_UNKNOWN;
  if (slot->dib->bits != 8 || slot_is_color(slot)) {
    if (int rc = IMG_color_gray(handle)) return rc;
    if (!(slot = work_slot(handle))) return IMG_ERR_HANDLE;
  }
  return filter_slot(slot, text_repair_rule, nullptr, true);
}

extern "C" KORV_API int IMGLOW_remove_dot_shading(int) { return IMG_ERR_UNAVAILABLE; }
