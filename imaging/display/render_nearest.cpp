// The nearest-pixel renderer of the display bands: packed rows through a
// column map, run rows through their scaled runs, at every display angle.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/run_rows.h"
#include "core/save_frame.h"
#include "imaging/display/display.h"
#include "imaging/geometry/row_scale.h"

namespace {

int32_t clamp_row(int64_t r, int32_t height) {
  return int32_t(r < 0 ? 0 : r >= height ? height - 1 : r);
}

// Bits per pixel of the band the slot paints into.
int band_bits(int bits) { return bits == 16 ? 8 : bits == 32 ? 24 : bits; }

// Pixel i of a packed row of `bits` (1 to 24) copied to pixel j of another.
inline void copy_pixel(const uint8_t *src, int i, uint8_t *dst, int j, int bits) {
  switch (bits) {
    case 1: {
      const int v = (src[i >> 3] >> (7 - (i & 7))) & 1;
      const uint8_t bit = uint8_t(0x80 >> (j & 7));
      dst[j >> 3] = uint8_t(v ? dst[j >> 3] | bit : dst[j >> 3] & ~bit);
      break;
    }
    case 4: {
      const int v = (i & 1) ? src[i >> 1] & 15 : src[i >> 1] >> 4;
      dst[j >> 1] = (j & 1) ? uint8_t((dst[j >> 1] & 0xF0) | v) : uint8_t((dst[j >> 1] & 0x0F) | v << 4);
      break;
    }
    case 8: dst[j] = src[i]; break;
    default: std::memcpy(dst + 3 * j, src + 3 * i, 3);
  }
}

// The source row (counted from the bottom) for target position c of n.
int32_t source_row(const ImageSlot *slot, int64_t c, int64_t n) {
  return clamp_row(int64_t(slot->height) - c * slot->crop_height / n - slot->crop_y - 1,
                   slot->height);
}

// Nearest scaling of 1-bit pixels: target pixel k takes source pixel
// crop_x + k * crop_width / count, computed exactly.
void scale_bits_exact(const uint8_t *row, int crop_x, int crop_width, uint8_t *dst, int count) {
  std::memset(dst, 0, size_t(dib_bytes_per_line(count, 1)));
  for (int k = 0; k < count; ++k) {
    const int64_t x = crop_x + int64_t(k) * crop_width / count;
    if ((row[x >> 3] >> (7 - (x & 7))) & 1) dst[k >> 3] |= uint8_t(0x80 >> (k & 7));
  }
}

// The black runs of a source run row inside the crop, scaled to `count`
// target pixels: target pixel k shows source pixel crop_x + k * crop_width
// / count, so a run [a, b) covers the targets from ceil((a - crop_x) *
// count / crop_width). The list is closed by `count` twice.
void scale_runs_exact(const int32_t *positions, int32_t crop_x, int32_t crop_width, int32_t count,
                      int32_t *out) {
  const int64_t end = int64_t(crop_x) + crop_width;
  int32_t n = 0;
  size_t i = 0;
  int32_t skipped = 0;
  while (positions[i] < crop_x) ++skipped, ++i;
  if (skipped & 1) out[n++] = 0;
  for (; positions[i] < end && n <= crop_width; ++i) {
    const int64_t rel = int64_t(positions[i]) - crop_x;
    out[n++] = int32_t((rel * count + crop_width - 1) / crop_width);
  }
  out[n++] = count;
  out[n++] = count;
}

int report(int progress, int count) {
  if (!progress) return 0;
  int answer = statusbar_report(count);
  return answer < 0 ? answer : 0;
}

int render_packed(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first,
                  uint8_t *row_buffer, const intptr_t *map, int progress) {
  const int bits = slot->dib->bits, bbits = band_bits(bits);
  const int W = target->width, H = target->height;
  const int angle = slot->display_angle;
  const bool turned = angle == 90 || angle == 270;
  const uint8_t *rows_in = dib_pixels(slot->dib);
  uint8_t *out = dib_pixels(target);
  const int src_bpl = slot->bytes_per_line;
  const int crop_x = slot->crop_x;
  const int count = turned ? H : W;
  std::vector<uint8_t> line(size_t(dib_bytes_per_line(count, bbits)) + 16);

  for (int i = rows - 1; i >= 0; --i) {
    int rc = report(progress, turned ? W : H);
    if (rc < 0) return rc;
    // Target position along the image's rows.
    int32_t src_r;
    if (!turned) {
      int m = first + i;
      if (angle == 180) m = H - m - 1;
      src_r = source_row(slot, m, H);
    } else {
      const int c = angle == 90 ? W - i - first - 1 : first + i;
      src_r = source_row(slot, c, W);
    }
    rc = row_fetch(rows_in, row_buffer, src_r, src_bpl);
    if (rc < 0) return rc;
    display_prepare_row(slot, row_buffer);
    // The scaled row, `count` pixels at the band's depth.
    uint8_t *dst = turned ? line.data() : out + size_t(rows - 1 - i) * size_t(dib_bytes_per_line(W, bbits));
    switch (bbits) {
      case 1: scale_bits_exact(row_buffer, crop_x, slot->crop_width, dst, count); break;
      case 4: {
        std::memset(dst, 0, size_t(dib_bytes_per_line(count, 4)));
        const uint8_t *row = reinterpret_cast<const uint8_t *>(map[0]);
        for (int k = 0; k < count; ++k) {
          const intptr_t n = map[k + 1];
          const int v = (n & 1) ? row[n >> 1] & 15 : row[n >> 1] >> 4;
          dst[k >> 1] = uint8_t(dst[k >> 1] | ((k & 1) ? v : v << 4));
        }
        break;
      }
      case 8: gather_row_8bit(reinterpret_cast<const uint8_t *const *>(map), dst, count); break;
      default: gather_row_24bit(reinterpret_cast<const uint8_t *const *>(map), dst, count); break;
    }
    if (turned) {
      // One band column: downward from the top at 90 degrees, upward from
      // the bottom at 270.
      const int stride = dib_bytes_per_line(rows, bbits);
      for (int k = 0; k < count; ++k) {
        const int memory_row = angle == 90 ? H - 1 - k : k;
        copy_pixel(line.data(), k, out + size_t(memory_row) * size_t(stride), i, bbits);
      }
    }
  }
  return 0;
}

int render_runs(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first, int progress) {
  const int W = target->width, H = target->height;
  const int angle = slot->display_angle;
  const bool turned = angle == 90 || angle == 270;
  const int stride = turned ? dib_bytes_per_line(rows, 1) : dib_bytes_per_line(W, 1);
  uint8_t *out = dib_pixels(target);
  std::memset(out, 0xFF, size_t(stride) * size_t(turned ? H : rows));
  std::vector<int32_t> scaled(size_t(slot->width) * 2 + 16);
  std::vector<int32_t> words;
  const int lines = turned ? W : H, count = turned ? H : W;
  for (int i = rows - 1; i >= 0; --i) {
    int rc = report(progress, lines);
    if (rc < 0) return rc;
    int64_t t = int64_t(first) + i;
    // The mirrored run at 180 and 90 degrees, as the packed renderer.
    if (angle == 180 || angle == 90) t = lines - 1 - t;
    int64_t r = slot->crop_y + t * slot->crop_height / lines;
    if (r > slot->height - 1) r = slot->height - 1;
    if (r < 0) r = 0;
    const int32_t *positions = slot_run_positions(slot, int32_t(r), words);
    scale_runs_exact(positions, slot->crop_x, slot->crop_width, count, scaled.data());
    if (!turned) {
      runs_clear_row(scaled.data(), out + size_t(rows - 1 - i) * size_t(stride), W);
    } else if (angle == 90) {
      // Down the band column from its top row.
      runs_to_column_up(scaled.data(), H, out + size_t(H - 1) * size_t(stride), i, stride);
    } else {
      runs_to_column_down(scaled.data(), H, out, i, stride);
    }
  }
  return 0;
}

}  // namespace

// Reduces a fetched source row to the band's layout in place: 16-bit
// samples to one byte (window/level table, else the high byte), 32-bit
// pixels to blue, green, red, 8-bit grey through the window/level table.
void display_prepare_row(const ImageSlot *slot, uint8_t *row) {
  const int bits = slot->dib->bits;
  const int width = slot->width;
  if (bits == 16) {
    for (int x = 0; x < width; ++x) {
      const int v = row[2 * x] | row[2 * x + 1] << 8;
      row[x] = slot->window_level_16 ? slot->window_level_16[v] : uint8_t(v >> 8);
    }
  } else if (bits == 32) {
    cmyk_to_rgb_row(row, row, width * 4, slot->dib->compression);  // 3 bytes a pixel
  } else if (bits == 8 && slot->window_level_8) {
    bytes_remap(row, slot->window_level_8, width);
  }
}

void column_map_build(intptr_t *map, int count, int crop_width, const uint8_t *row, int bits,
                      int crop_x, int angle) {
  if (count <= 0) return;
  // Target column i shows crop column i * crop_width / count, exactly.
  if (bits == 4) {
    map[0] = reinterpret_cast<intptr_t>(row);
    for (int i = 1; i <= count; ++i) map[i] = intptr_t(crop_x % 2 + int64_t(i - 1) * crop_width / count);
    if (angle == 180)
      for (int i = 1, j = count; i < j; ++i, --j) std::swap(map[i], map[j]);
    return;
  }
  const int unit = (bits == 24 || bits == 32) ? 3 : 1;
  for (int i = 0; i < count; ++i)
    map[i] = reinterpret_cast<intptr_t>(row + unit * (int64_t(i) * crop_width / count));
  if (angle == 180)
    for (int i = 0, j = count - 1; i < j; ++i, --j) std::swap(map[i], map[j]);
}

int render_nearest(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first,
                   uint8_t *row_buffer, const intptr_t *map, int progress) {
  if (!slot || !slot->dib || !target || rows <= 0) return IMG_ERR_NO_MEMORY;
  if (slot->is_runs) return render_runs(slot, target, rows, first, progress);
  return render_packed(slot, target, rows, first, row_buffer, map, progress);
}
