// Resizing of slot images: nearest neighbour, linear interpolation where
// the width grows, area averaging where both sizes shrink, bilevel to grey
// and thumbnails. A new bitmap is built beside the slot's and installed only
// when it is whole, so a failure or a stop leaves the slot as it was.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/paint.h"
#include "core/run_rows.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "imaging/display/display.h"
#include "imaging/geometry/row_scale.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

// The slot's crop set to the whole image and its display angle to 0 while
// a renderer reads it; restored on the way out.
class WholeImageView {
 public:
  explicit WholeImageView(ImageSlot *slot)
      : slot_(slot), x_(slot->crop_x), y_(slot->crop_y), w_(slot->crop_width),
        h_(slot->crop_height), angle_(slot->display_angle) {
    slot->crop_x = slot->crop_y = 0;
    slot->crop_width = slot->width;
    slot->crop_height = slot->height;
    slot->display_angle = 0;
  }
  ~WholeImageView() {
    slot_->crop_x = x_, slot_->crop_y = y_, slot_->crop_width = w_, slot_->crop_height = h_;
    slot_->display_angle = angle_;
  }

 private:
  ImageSlot *slot_;
  int32_t x_, y_, w_, h_, angle_;
};

void set_geometry(ImageSlot *slot, int32_t width, int32_t height) {
  slot->width = width, slot->height = height;
  slot->display_width = width, slot->display_height = height;
  slot->crop_x = slot->crop_y = 0;
  slot->crop_width = width, slot->crop_height = height;
}

ImageSlot *live_slot(int handle, int *error) {
  ImageSlot *slot = slot_get(handle);
  *error = IMG_ERR_HANDLE;
  if (!slot || !slot->dib || slot->width <= 0 || slot->height <= 0 || !pix_slot_sound(slot))
    return nullptr;
  *error = 0;
  return slot;
}

// The packed rows of `fresh` (top row last in memory) become the run rows of
// the slot, or its packed bitmap when the slot is packed.
int install_bilevel(ImageSlot *slot, BitmapHeaderBlock *fresh) {
  if (!slot->is_runs) {
    pix_install_packed(slot, fresh);
    return 0;
  }
  const int32_t w = fresh->width, h = fresh->height;
  const int64_t line = dib_bytes_per_line(w, 1);
  RunBlockBuilder builder;
  bool ok = builder.begin(slot->dib, w, h, 16 * int64_t(h));
  for (int32_t t = 0; ok && t < h; ++t)
    ok = builder.add_packed(dib_pixels(fresh) + (h - 1 - t) * line);
  mem_free_image(fresh);
  if (!ok) return IMG_ERR_NO_MEMORY;
  builder.install(slot);
  return 0;
}

// A bilevel slot shrunk by the renderer that keeps thin black lines.
int shrink_bilevel(ImageSlot *slot, int32_t w, int32_t h, int progress) {
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, 8, w, h, 1, 0xFF);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  fresh->compression = IMG_COMPRESSION_PACKED;
  int rc;
  {
    WholeImageView view(slot);
    rc = render_bilevel_scaled(slot, fresh, h, 0, progress);
  }
  if (rc < 0) {
    mem_free_image(fresh);
    return rc;
  }
  return install_bilevel(slot, fresh);
}

void scale_row(const uint8_t *src, uint8_t *dst, ScaleStep step, int32_t count, int bits) {
  switch (bits) {
    case 1: return scale_row_1bit(src, dst, step, count, 0);
    case 4: return scale_row_4bit(src, dst, step, count);
    case 8: return scale_row_8bit(src, dst, step, count);
    case 16: return scale_row_16bit(src, dst, step, count);
    case 24: return scale_row_24bit(src, dst, step, count);
    default: return scale_row_32bit(src, dst, step, count);
  }
}

// Nearest neighbour of any form. Steps are 64-bit, so any size works.
int resize_nearest(ImageSlot *slot, int32_t w, int32_t h) {
  const int bits = slot->dib->bits;
  const int32_t ow = slot->width, oh = slot->height;
  if (slot->is_runs && w < ow && h < oh) return shrink_bilevel(slot, w, h, 1);
  const ScaleStep column = scale_step(ow, w), row_step = scale_step(oh, h);
  const int64_t line = dib_bytes_per_line(w, bits);
  // Every run row takes 20 bytes at least and the run area is addressed by
  // 32-bit offsets: taller images cannot be held as run rows.
  if (slot->is_runs && int64_t(h) * 20 > INT32_MAX) return IMG_ERR_NO_MEMORY;
  RunBlockBuilder builder;
  BitmapHeaderBlock *fresh = nullptr;
  if (slot->is_runs ? !builder.begin(slot->dib, w, h, 16 * int64_t(h))
                    : !(fresh = pix_new_packed(slot->dib, dib_palette_bytes(bits), w, h, bits, 0)))
    return IMG_ERR_NO_MEMORY;
  std::vector<uint8_t> source, out;
  try {
    source.resize(size_t(slot->bytes_per_line) + 16);
    out.resize(size_t(line) + 16);
  } catch (...) {
    mem_free_image(fresh);
    return IMG_ERR_NO_MEMORY;
  }
  if (slot->is_runs) {
    for (int32_t t = 0; t < h; ++t) {
      const int answer = statusbar_report(h);
      if (answer < 0) return answer;
      // The same source rows as for packed rows, whose steps count from the
      // bottom row.
      const uint64_t r = std::min<uint64_t>((uint64_t(h - 1 - t) * uint64_t(row_step)) >> 16,
                                            uint64_t(oh - 1));
      pix_top_row(slot, int32_t(oh - 1 - int64_t(r)), source.data());
      scale_row(source.data(), out.data(), column, w, 1);
      if (!builder.add_packed(out.data())) return IMG_ERR_NO_MEMORY;
    }
    builder.install(slot);
    return 0;
  }
  fresh->compression = slot->dib->compression;
  const uint8_t *src = dib_pixels(slot->dib);
  uint64_t acc = 0;
  for (int32_t i = 0; i < h; ++i, acc += uint64_t(row_step)) {
    const int64_t r = int64_t(std::min<uint64_t>(acc >> 16, uint64_t(oh - 1)));
    std::memset(out.data(), 0, out.size());
    scale_row(src + r * slot->bytes_per_line, out.data(), column, w, bits);
    const int rc = row_store_progress(out.data(), dib_pixels(fresh), i, int(line), h);
    if (rc < 0) {
      mem_free_image(fresh);
      return rc;
    }
  }
  pix_install_packed(slot, fresh);
  return 0;
}

// ---- Linear interpolation ---------------------------------------------------

// Samples of one row: `channels` interleaved samples of type T per pixel.
template <typename T>
void interp_stretch_row(const T *src, T *dst, int32_t ow, int32_t nw, int channels) {
  const int64_t step = (int64_t(nw) << 16) / ow;
  int64_t acc = 0;
  for (int32_t i = 0; i < ow; ++i) {
    const int64_t start = std::min<int64_t>(acc >> 16, nw - 1);
    acc += step;
    const int64_t n = std::min<int64_t>(acc >> 16, nw - 1) - start;
    const int32_t next = i + 1 < ow ? i + 1 : i;
    for (int c = 0; c < channels; ++c) {
      const int64_t a = src[int64_t(i) * channels + c], b = src[int64_t(next) * channels + c];
      if (n < 2) {
        dst[start * channels + c] = T(a);
        continue;
      }
      int64_t ramp = a << 8;
      const int64_t inc = (b - a) * 256 / n;
      for (int64_t j = 0; j < n; ++j, ramp += inc) dst[(start + j) * channels + c] = T(ramp >> 8);
    }
  }
  for (int c = 0; c < channels; ++c)
    dst[int64_t(nw - 1) * channels + c] = src[int64_t(ow - 1) * channels + c];
}

// Rows 1 .. n - 1 of `rows` (each `stride` samples) ramp from row 0 to row n.
template <typename T>
void interp_fill_rows(T *rows, int64_t samples, int64_t stride, int64_t n) {
  for (int64_t k = 0; k < samples; ++k) {
    const int64_t a = rows[k], b = rows[n * stride + k];
    int64_t ramp = a << 8;
    const int64_t inc = (b - a) * 256 / n;
    for (int64_t j = 1; j < n; ++j) rows[j * stride + k] = T((ramp += inc) >> 8);
  }
}

template <typename T>
int interp_grow(ImageSlot *slot, int32_t w, int32_t h, int channels) {
  const int bits = slot->dib->bits;
  const int32_t ow = slot->width, oh = slot->height;
  const int64_t line = dib_bytes_per_line(w, bits);
  const int64_t stride = line / int64_t(sizeof(T));
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, dib_palette_bytes(bits), w, h, bits, 0);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  fresh->compression = slot->dib->compression;
  std::vector<T> work;
  const int64_t m = (int64_t(h) << 16) / oh;
  try {
    // The widest span of output rows one source row covers, and one more.
    work.assign(size_t(stride) * size_t((m >> 16) + 3), 0);
  } catch (...) {
    mem_free_image(fresh);
    return IMG_ERR_NO_MEMORY;
  }
  const uint8_t *src = dib_pixels(slot->dib);
  auto row = [&](int32_t r) {
    return reinterpret_cast<const T *>(src + int64_t(r) * slot->bytes_per_line);
  };
  auto store = [&](const T *samples, int64_t r) {
    return row_store_progress(reinterpret_cast<const uint8_t *>(samples), dib_pixels(fresh),
                              int(r), int(line), h);
  };
  int64_t acc = 0;
  int rc = 0;
  for (int32_t i = 0; rc >= 0 && i < oh; ++i) {
    const int64_t t = std::min<int64_t>(acc >> 16, h - 1);
    interp_stretch_row(row(i), work.data(), ow, w, channels);
    acc += m;
    const int64_t n = std::min<int64_t>(acc >> 16, h - 1) - t;
    if (n < 2) {
      rc = store(work.data(), t);
      continue;
    }
    interp_stretch_row(row(i + 1 < oh ? i + 1 : i), work.data() + n * stride, ow, w, channels);
    interp_fill_rows(work.data(), int64_t(w) * channels, stride, n);
    for (int64_t j = 0; rc >= 0 && j < n; ++j) rc = store(work.data() + j * stride, t + j);
  }
  if (rc >= 0) {
    interp_stretch_row(row(oh - 1), work.data(), ow, w, channels);
    rc = store(work.data(), h - 1);
  }
  if (rc < 0) {
    mem_free_image(fresh);
    return rc;
  }
  pix_install_packed(slot, fresh);
  return 0;
}

// ---- Area averaging ---------------------------------------------------------

// Overlap of source pixel k with target pixel t along one axis, in units of
// 1 / (old size x new size): pixel k covers [k new, (k + 1) new), pixel t
// [t old, (t + 1) old).
int64_t overlap(int64_t k, int64_t t, int64_t old_size, int64_t new_size) {
  const int64_t lo = std::max(k * new_size, t * old_size);
  const int64_t hi = std::min((k + 1) * new_size, (t + 1) * old_size);
  return hi > lo ? hi - lo : 0;
}

// Each target pixel is the mean of the source area it covers, partly
// covered source pixels counting by the part that falls on it.
template <typename T, int channels>
int area_shrink(ImageSlot *slot, int32_t w, int32_t h) {
  const int bits = slot->dib->bits;
  const int32_t ow = slot->width, oh = slot->height;
  const int64_t line = dib_bytes_per_line(w, bits);
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, dib_palette_bytes(bits), w, h, bits, 0);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  fresh->compression = slot->dib->compression;
  // Source columns and weights of each target column: kx[x] .. kx[x + 1]
  // index the flat lists.
  std::vector<uint64_t> sums, row_sums;
  std::vector<int32_t> kx, column;
  std::vector<uint32_t> weight;
  std::vector<uint8_t> out;
  try {
    sums.assign(size_t(w) * size_t(channels), 0);
    row_sums.assign(size_t(w) * size_t(channels), 0);
    out.assign(size_t(line), 0);
    kx.resize(size_t(w) + 1);
    for (int32_t x = 0; x < w; ++x) {
      kx[size_t(x)] = int32_t(column.size());
      const int64_t k0 = int64_t(x) * ow / w, k1 = std::min<int64_t>((int64_t(x + 1) * ow - 1) / w, ow - 1);
      for (int64_t k = k0; k <= k1; ++k) {
        column.push_back(int32_t(k));
        weight.push_back(uint32_t(overlap(k, x, ow, w)));
      }
    }
    kx[size_t(w)] = int32_t(column.size());
  } catch (...) {
    mem_free_image(fresh);
    return IMG_ERR_NO_MEMORY;
  }
  const uint8_t *src = dib_pixels(slot->dib);
  const uint64_t area = uint64_t(ow) * uint64_t(oh);
  int64_t summed_row = -1;  // the source row row_sums holds
  for (int32_t y = 0; y < h; ++y) {
    // Target row y (from the top) covers source rows [r0, r1] from the top.
    const int64_t r0 = int64_t(y) * oh / h, r1 = std::min<int64_t>((int64_t(y + 1) * oh - 1) / h, oh - 1);
    std::fill(sums.begin(), sums.end(), 0);
    for (int64_t r = r0; r <= r1; ++r) {
      const uint64_t wy = uint64_t(overlap(r, y, oh, h));
      if (r != summed_row) {
        // A row shared by two target rows is summed across once.
        const T *s = reinterpret_cast<const T *>(src + (oh - 1 - r) * slot->bytes_per_line);
        for (int32_t x = 0; x < w; ++x) {
          uint64_t acc[channels] = {};
          for (int32_t i = kx[size_t(x)]; i < kx[size_t(x) + 1]; ++i) {
            const T *px = s + int64_t(column[size_t(i)]) * channels;
            for (int c = 0; c < channels; ++c) acc[c] += uint64_t(weight[size_t(i)]) * px[c];
          }
          for (int c = 0; c < channels; ++c) row_sums[size_t(x) * channels + c] = acc[c];
        }
        summed_row = r;
      }
      for (size_t i = 0; i < sums.size(); ++i) sums[i] += wy * row_sums[i];
    }
    T *o = reinterpret_cast<T *>(out.data());
    for (size_t i = 0; i < sums.size(); ++i) o[i] = T((sums[i] + area / 2) / area);
    const int rc = row_store_progress(out.data(), dib_pixels(fresh), h - 1 - y, int(line), h);
    if (rc < 0) {
      mem_free_image(fresh);
      return rc;
    }
  }
  pix_install_packed(slot, fresh);
  return 0;
}

// A new slot holding a copy of a packed slot's bitmap and its geometry.
int packed_copy(const ImageSlot *slot) {
  const int handle = slot_alloc();
  if (handle < 0) return handle;
  ImageSlot *copy = slot_get(handle);
  const int bits = slot->dib->bits;
  const size_t bytes = size_t(IMG_HEADER_BYTES) + size_t(dib_palette_bytes(bits)) +
                       size_t(slot->bytes_per_line) * size_t(slot->height);
  copy->dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!copy->dib) {
    slot_free(handle);
    return IMG_ERR_NO_MEMORY;
  }
  std::memcpy(copy->dib, slot->dib, bytes);
  copy->width = slot->width, copy->height = slot->height;
  copy->bytes_per_line = slot->bytes_per_line;
  copy->dib_size = int64_t(bytes);
  copy->gamma = slot->gamma, copy->brightness = slot->brightness, copy->contrast = slot->contrast;
  set_geometry(copy, slot->width, slot->height);
  return handle;
}

int32_t at_least_one(int v) { return v <= 0 ? 1 : v; }

// Channels of 8-bit samples of a depth (16-bit images are one 16-bit sample).
int byte_channels(int bits) { return bits == 8 ? 1 : bits == 24 ? 3 : 4; }

}  // namespace

extern "C" KORV_API int IMG_resize_bitmap(int handle, int width, int height) {
  int error;
  ImageSlot *slot = live_slot(handle, &error);
  if (!slot) return error;
  const int32_t w = at_least_one(width), h = at_least_one(height);
  if (dib_bytes_per_line(w, slot->dib->bits) == 0) return IMG_ERR_NO_MEMORY;
  const int rc = resize_nearest(slot, w, h);
  if (rc < 0) return rc;
  set_geometry(slot, w, h);
  return 0;
}

extern "C" KORV_API int IMG_resize_bitmap_interp(int handle, int width, int height) {
  int error;
  ImageSlot *slot = live_slot(handle, &error);
  if (!slot) return error;
  const int bits = slot->dib->bits;
  if (bits == 4) return IMG_ERR_UNKNOWN;
  if (bits == 8 && slot_is_color(slot)) return IMG_ERR_PALETTE;
  const int32_t w = at_least_one(width), h = at_least_one(height);
  if (bits == 1) {
    if (w >= slot->width || h >= slot->height) return IMG_resize_bitmap(handle, w, h);
    const int rc = shrink_bilevel(slot, w, h, 1);
    if (rc < 0) return rc;
    set_geometry(slot, w, h);
    return 0;
  }
  if (w <= slot->width) return IMG_resize_bitmap(handle, w, h);
  if (dib_bytes_per_line(w, bits) == 0) return IMG_ERR_NO_MEMORY;
  const int rc = bits == 16 ? interp_grow<uint16_t>(slot, w, h, 1)
                            : interp_grow<uint8_t>(slot, w, h, byte_channels(bits));
  if (rc < 0) return rc;
  set_geometry(slot, w, h);
  return 0;
}

extern "C" KORV_API int IMG_resize_bitmap_bicubic(int handle, int width, int height) {
  int error;
  ImageSlot *slot = live_slot(handle, &error);
  if (!slot) return error;
  const int bits = slot->dib->bits;
  if (bits < 8) return IMG_ERR_DEPTH;
  if (bits == 8 && slot_is_color(slot)) return IMG_ERR_PALETTE;
  const int32_t w = at_least_one(width), h = at_least_one(height);
  if (w >= slot->width || h >= slot->height) return IMG_resize_bitmap(handle, w, h);
  const int rc = bits == 16 ? area_shrink<uint16_t, 1>(slot, w, h)
                 : bits == 8 ? area_shrink<uint8_t, 1>(slot, w, h)
                 : bits == 24 ? area_shrink<uint8_t, 3>(slot, w, h)
                              : area_shrink<uint8_t, 4>(slot, w, h);
  if (rc < 0) return rc;
  set_geometry(slot, w, h);
  return 0;
}

extern "C" KORV_API int IMG_resize_to_gray(int handle, int width, int height) {
  int error;
  ImageSlot *slot = live_slot(handle, &error);
  if (!slot) return error;
  if (slot->dib->bits != 1) return IMG_ERR_DEPTH;
  const int32_t w = at_least_one(width), h = at_least_one(height);
  if (w >= slot->width || h >= slot->height) return IMG_resize_bitmap(handle, w, h);
  // Very large factors are first brought to 500 source pixels per target
  // pixel, so the grey counts stay within a byte's worth of work.
  const int64_t d = int64_t(slot->height / h) * (slot->width / w);
  if (d >= 500) {
    const int32_t rw = int32_t(int64_t(slot->width) * 500 / d);
    const int32_t rh = int32_t(int64_t(slot->height) * 500 / d);
    const int rc = d >= 3000 ? IMG_resize_bitmap(handle, rw, rh)
                             : IMG_resize_bitmap_interp(handle, rw, rh);
    if (rc < 0) return rc;
  }
  BitmapHeaderBlock *grey = pix_new_packed(slot->dib, 0, w, h, 8, 0);
  if (!grey) return IMG_ERR_NO_MEMORY;
  grey->compression = IMG_COMPRESSION_PACKED;
  palette_build(grey, "tiff");
  uint8_t table[256];
  slot_build_display_lut(slot, table);
  bytes_remap(reinterpret_cast<uint8_t *>(grey->palette), table, 1024);
  int rc;
  {
    WholeImageView view(slot);
    rc = render_scale_to_grey(slot, grey, h, 0);
  }
  if (rc < 0) {
    mem_free_image(grey);
    return rc;
  }
  pix_install_packed(slot, grey);
  set_geometry(slot, w, h);
  return 0;
}

extern "C" KORV_API int IMG_create_thumbnail(int handle, int width, int height) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  const int bits = slot->dib->bits;
  if (bits == 1) return IMG_resize_to_gray(handle, width, height);
  if (bits != 4 && bits != 8) return IMG_resize_bitmap_bicubic(handle, width, height);
  // Palette images change depth on the way: the work is done on a copy that
  // replaces the slot's bitmap only when the thumbnail is whole.
  const int copy = packed_copy(slot);
  if (copy < 0) return copy;
  int rc = IMG_promote_24(copy);
  if (rc >= 0) {
    rc = IMG_resize_bitmap_bicubic(copy, width, height);
  } else {
    rc = IMG_diffusion_mono(copy);
    if (rc >= 0) rc = IMG_resize_to_gray(copy, width, height);
  }
  if (rc >= 0) {
    ImageSlot *done = slot_get(copy);
    std::swap(slot->dib, done->dib);
    std::swap(slot->dib_size, done->dib_size);
    pix_drop_window_level(slot);
    slot->bytes_per_line = done->bytes_per_line;
    set_geometry(slot, done->width, done->height);
  }
  slot_free(copy);
  return rc < 0 ? rc : 0;
}
