// The smoothing renderers of the display bands: error diffusion to black
// and white, scale to grey and a line-keeping shrink for bilevel images,
// and box averaging for continuous-tone images. They fill a band in the
// frame of render_nearest: the target header has the full target size, a
// call fills `rows` target rows from `first` (target columns at 90 and 270
// degrees), and the band is bottom-up.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/run_rows.h"
#include "imaging/display/display.h"
#include "imaging/geometry/row_scale.h"

namespace {

bool turned(int angle) { return angle == 90 || angle == 270; }

int report(int progress, int count) {
  if (!progress) return 0;
  const int answer = statusbar_report(count);
  return answer < 0 ? answer : 0;
}

int32_t clamp_index(int64_t v, int32_t n) { return int32_t(v < 0 ? 0 : v >= n ? n - 1 : v); }

// Along-run and across-run target sizes.
struct Frame {
  int W, H, count, lines;
  bool side;
  int angle;
};

Frame frame_of(const ImageSlot *slot, const BitmapHeaderBlock *target) {
  Frame f;
  f.W = target->width, f.H = target->height, f.angle = slot->display_angle;
  f.side = turned(f.angle);
  f.count = f.side ? f.H : f.W;  // pixels of one target run
  f.lines = f.side ? f.W : f.H;  // runs in the whole target
  return f;
}

// Where one target run of the band lives: a band row, or a band column
// (downward from the top at 90 degrees, upward at 270).
struct Placement {
  uint8_t *pixels;
  int stride, bits, rows;
  Frame f;
  // Byte and bit of pixel k of band run i.
  void put_bit(int i, int k, bool white) const {
    int row, col;
    if (!f.side) row = rows - 1 - i, col = k;
    else row = f.angle == 90 ? f.H - 1 - k : k, col = i;
    uint8_t *p = pixels + size_t(row) * size_t(stride) + (col >> 3);
    const uint8_t bit = uint8_t(0x80 >> (col & 7));
    *p = uint8_t(white ? *p | bit : *p & ~bit);
  }
  uint8_t *at(int i, int k) const {
    int row, col;
    if (!f.side) row = rows - 1 - i, col = k;
    else row = f.angle == 90 ? f.H - 1 - k : k, col = i;
    return pixels + size_t(row) * size_t(stride) + size_t(col) * size_t(bits / 8);
  }
};

Placement placement_of(const Frame &f, BitmapHeaderBlock *target, int rows) {
  const int bits = target->bits;
  return Placement{dib_pixels(target), dib_bytes_per_line(f.side ? rows : f.W, bits), bits, rows, f};
}

// Source row (from the top) of target run t in nearest-row fashion; runs
// mirrored at 180 and 90 degrees, as the nearest renderer turns them.
int32_t nearest_source_row(const ImageSlot *slot, const Frame &f, int64_t t) {
  if (f.angle == 180 || f.angle == 90) t = f.lines - 1 - t;
  return clamp_index(slot->crop_y + t * slot->crop_height / f.lines, slot->height);
}

// ---- Mode 1 ------------------------------------------------------------------

// Grey values of target run t: source pixel crop x + ((k * s) >> 16).
void grey_row_scaled(ImageSlot *slot, const Frame &f, int64_t t, const uint8_t lut[256],
                     uint8_t *row_buffer, int32_t *out) {
  const BitmapHeaderBlock *h = slot->dib;
  const int bits = h->bits;
  const int32_t top = nearest_source_row(slot, f, t);
  row_fetch(dib_pixels(slot->dib), row_buffer, slot->height - 1 - top, slot->bytes_per_line);
  display_prepare_row(slot, row_buffer);
  // Palette entries through the table once.
  int grey_of_index[256];
  if (bits <= 16) {
    const int n = bits == 4 ? 16 : 256;
    for (int i = 0; i < n; ++i) {
      const PaletteEntry &e = h->palette[i];
      grey_of_index[i] = (59 * lut[e.green] + 30 * lut[e.red] + 11 * lut[e.blue]) / 100;
    }
  }
  const int64_t s = (int64_t(slot->crop_width) << 16) / f.count;
  for (int k = 0; k < f.count; ++k) {
    const int kk = f.angle == 180 ? f.count - 1 - k : k;
    const int x = slot->crop_x + int((int64_t(kk) * s) >> 16);
    int v;
    switch (bits) {
      case 4: v = grey_of_index[(x & 1) ? row_buffer[x >> 1] & 15 : row_buffer[x >> 1] >> 4]; break;
      case 8: case 16: v = grey_of_index[row_buffer[x]]; break;
      case 24: {
        const uint8_t *p = row_buffer + 3 * x;
        v = lut[(59 * p[1] + 30 * p[2] + 11 * p[0]) / 100];
        break;
      }
      default: {
        const uint8_t *p = row_buffer + 3 * x;  // converted to blue, green, red
        v = lut[(59 * p[1] + 30 * p[2] + 11 * p[0]) / 100];
      }
    }
    out[k + 2] = v;
  }
}

// Serpentine diffusion of window row 0 into band run i.
void stucki_diffuse_row(int32_t *w0, int32_t *w1, int32_t *w2, int count, int64_t t,
                        const Placement &place, int i) {
  const bool forward = (t & 1) == 0;
  for (int n = 0; n < count; ++n) {
    const int k = forward ? n : count - 1 - n;
    const int d = forward ? 1 : -1;
    const int at = k + 2;
    const int v = w0[at];
    const bool white = v >= 128;
    place.put_bit(i, k, white);
    const int e = white ? v - 255 : v;
    if (!e) continue;
    w0[at + d] += e * 8 / 42;
    w0[at + 2 * d] += e * 4 / 42;
    static const int kNext[5] = {2, 4, 8, 4, 2}, kAfter[5] = {1, 2, 4, 2, 1};
    for (int j = -2; j <= 2; ++j) {
      w1[at + j * d] += e * kNext[j + 2] / 42;
      w2[at + j * d] += e * kAfter[j + 2] / 42;
    }
  }
}

// ---- Modes 2 and 3 -------------------------------------------------------------

// Runs of stored image row `top` (from the top) of a 1-bit slot.
const int32_t *runs_of(const ImageSlot *slot, int32_t top, std::vector<int32_t> &words) {
  if (slot->is_runs) return slot_run_positions(slot, top, words);
  const size_t need = size_t(run_row_max_words(slot->width)) + 4;
  if (words.size() < need) words.resize(need);
  if (slot_row_bits_to_runs(slot, words.data(), slot->height - 1 - top) <= 0) {
    words[1] = words[2] = words[3] = slot->width;
  }
  return words.data() + 1;
}

// Adds 1 to the count of every crop column a black run covers.
void runs_count_columns(const int32_t *positions, const ImageSlot *slot, uint8_t *counts) {
  const int32_t x0 = slot->crop_x, x1 = slot->crop_x + slot->crop_width;
  for (size_t i = 0; positions[i] < slot->width && positions[i] < x1; i += 2) {
    const int32_t start = std::max(positions[i], x0);
    const int32_t end = std::min(positions[i + 1], x1);
    for (int32_t c = start; c < end; ++c) ++counts[c - x0];
  }
}

}  // namespace

int render_diffuse_mono(ImageSlot *slot, int32_t *scratch, BitmapHeaderBlock *target, int rows,
                        int first, const uint8_t table[256], uint8_t *row_buffer, int progress) {
  if (!slot || !slot->dib || !target || rows <= 0) return IMG_ERR_NO_MEMORY;
  const Frame f = frame_of(slot, target);
  const Placement place = placement_of(f, target, rows);
  std::memset(place.pixels, 0, size_t(place.stride) * size_t(f.side ? f.H : rows));
  const int span = f.count + 4;
  int32_t *w[3] = {scratch, scratch + span, scratch + 2 * span};
  if (first == 0) {
    for (int k = 0; k < 3; ++k) {
      std::fill(w[k], w[k] + span, 0);
      if (k < f.lines) grey_row_scaled(slot, f, k, table, row_buffer, w[k]);
    }
  }
  for (int i = 0; i < rows; ++i) {
    const int64_t t = int64_t(first) + i;
    int rc = report(progress, f.lines);
    if (rc < 0) return rc;
    stucki_diffuse_row(w[0], w[1], w[2], f.count, t, place, i);
    int32_t *done = w[0];
    w[0] = w[1], w[1] = w[2], w[2] = done;
    std::fill(w[2], w[2] + span, 0);
    if (t + 3 < f.lines) grey_row_scaled(slot, f, t + 3, table, row_buffer, w[2]);
  }
  // The window rows rotate in place: keep them in order for the next band.
  if (w[0] != scratch) {
    std::vector<int32_t> copy(size_t(span) * 3);
    for (int k = 0; k < 3; ++k) std::memcpy(&copy[size_t(k) * span], w[k], size_t(span) * 4);
    std::memcpy(scratch, copy.data(), copy.size() * 4);
  }
  return 0;
}

int render_scale_to_grey(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first) {
  if (!slot || !slot->dib || !target || rows <= 0 || slot->dib->bits != 1) return IMG_ERR_NO_MEMORY;
  const Frame f = frame_of(slot, target);
  const Placement place = placement_of(f, target, rows);
  const int64_t ch = slot->crop_height, cw = slot->crop_width;
  int A = int(std::max<int64_t>(1, (ch + f.lines - 1) / f.lines));
  const int B = int(std::max<int64_t>(1, (cw + f.count - 1) / f.count));
  int L = A * B;
  if (L > 250) {
    L = 250;
    A = std::max(1, 250 / B);
  }
  uint8_t grey[256];
  for (int n = 0; n < 256; ++n) {
    int v = n <= L - 2 ? 255 - 255 * n / L : 0;
    grey[n] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  if (L == 1) grey[0] = 255, grey[1] = 0;
  const int total = place.stride * (f.side ? f.H : rows);
  std::memset(place.pixels, 0, size_t(total));
  std::vector<uint8_t> counts(size_t(cw) + 1000);
  std::vector<int32_t> words;
  const double v = double(ch) / f.lines;
  const int c = int(std::max<int64_t>(3, (cw + f.count - 1) / f.count)), d = c / 2;
  const int64_t t4096 = int64_t(double(cw) / f.count * 4096);
  for (int a = first + rows - 1; a >= first; --a) {
    int64_t F = int64_t(std::floor(v * 65536) / 65535 * a) + slot->crop_y;
    if (f.angle == 180 || f.angle == 90) F = ch + 2 * slot->crop_y - F - 1;
    std::fill(counts.begin(), counts.end(), 0);
    for (int j = 0; j < A; ++j) {
      const int32_t top = clamp_index(F - A / 2 + j, slot->height);
      runs_count_columns(runs_of(slot, top, words), slot, counts.data());
    }
    const int i = a - first;
    for (int k = 0; k < f.count; ++k) {
      const int64_t pos = (int64_t(k) * t4096) / 4096;
      int64_t sum = 0;
      for (int64_t col = std::max<int64_t>(0, pos - d), end = std::min<int64_t>(col + c, cw); col < end; ++col)
        sum += counts[size_t(col)];
      *place.at(i, k) = uint8_t(sum > 255 ? 255 : sum);
    }
  }
  bytes_remap(place.pixels, grey, total);
  return 0;
}

int render_bilevel_scaled(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first,
                          int progress) {
  if (!slot || !slot->dib || !target || rows <= 0 || slot->dib->bits != 1) return IMG_ERR_NO_MEMORY;
  const Frame f = frame_of(slot, target);
  const Placement place = placement_of(f, target, rows);
  std::memset(place.pixels, 0xFF, size_t(place.stride) * size_t(f.side ? f.H : rows));
  const double v = double(slot->crop_height) / f.lines;
  const int64_t v16 = int64_t(v * 65536);
  const int64_t m = (int64_t(f.count) << 16) / std::max(1, slot->crop_width);
  const int q = display_alias_quality();
  std::vector<int32_t> words, scaled(size_t(slot->width) * 2 + 16);
  const int64_t x0 = slot->crop_x, x1 = int64_t(slot->crop_x) + slot->crop_width;
  for (int i = 0; i < rows; ++i) {
    int rc = report(progress, f.lines);
    if (rc < 0) return rc;
    int64_t t = int64_t(first) + i;
    // Destination order; the source comes from the mirrored run at 180 and 90.
    if (f.angle == 180 || f.angle == 90) t = f.lines - 1 - t;
    const int64_t A = int64_t(std::floor(v * 65536) / 65535 * double(t)) + slot->crop_y;
    int64_t B = slot->crop_y + ((v16 * (t + 1)) >> 16);
    if (q != 100) B = A + q * (B - A) / 100;
    const int64_t from = std::min<int64_t>(A, slot->height - 1);
    const int64_t to = std::max<int64_t>(from + 1, std::min<int64_t>(B, slot->height - 1));
    for (int64_t r = from; r < to; ++r) {
      const int32_t *pos = runs_of(slot, int32_t(r), words);
      // scale_runs_row_keep: runs scaled to the target, thin ones kept.
      int32_t n = 0;
      size_t k = 0;
      int skipped = 0;
      while (pos[k] < x0) ++skipped, ++k;
      if (skipped & 1) scaled[size_t(n++)] = 0;
      for (; pos[k] < x1 && n <= slot->crop_width; ++k) {
        const int64_t raw = (int64_t(pos[k]) - x0) * m;
        int64_t p = raw >> 16;
        const bool is_end = (n & 1) == 1;
        if (is_end && p <= scaled[size_t(n - 1)] && (int64_t(q) * 65536 / 100) + (raw & 0xFFFF) > 0xFFFF)
          p = scaled[size_t(n - 1)] + 1;
        scaled[size_t(n++)] = int32_t(p > f.count ? f.count : p);
      }
      if (n & 1) scaled[size_t(n++)] = f.count;
      scaled[size_t(n++)] = f.count;
      scaled[size_t(n++)] = f.count;
      if (!f.side) {
        runs_clear_row(scaled.data(), place.pixels + size_t(rows - 1 - i) * size_t(place.stride), f.count);
      } else if (f.angle == 90) {
        runs_to_column_up(scaled.data(), f.count, place.pixels + size_t(f.H - 1) * size_t(place.stride), i,
                          place.stride);
      } else {
        runs_to_column_down(scaled.data(), f.count, place.pixels, i, place.stride);
      }
    }
  }
  return 0;
}

int render_area_average(ImageSlot *slot, BitmapHeaderBlock *target, int rows, int first, int to_24) {
  if (!slot || !slot->dib || !target || rows <= 0) return IMG_ERR_NO_MEMORY;
  const int bits = slot->dib->bits;
  if (bits != 8 && bits != 24 && bits != 32) return IMG_ERR_NO_MEMORY;
  const Frame f = frame_of(slot, target);
  const Placement place = placement_of(f, target, rows);
  const int C = bits / 8;
  const int64_t ch = slot->crop_height, cw = slot->crop_width;
  const int J = int(std::max<int64_t>(2, (ch + f.lines - 1) / f.lines));
  const int K = int(std::max<int64_t>(2, (cw + f.count - 1) / f.count));
  const int64_t v16 = (ch << 16) / f.lines;
  const uint8_t *pixels = dib_pixels(slot->dib);
  std::vector<int64_t> sums(size_t(f.count) * C);
  std::vector<int32_t> counted(size_t(f.count));
  for (int i = 0; i < rows; ++i) {
    int64_t t = int64_t(first) + i;
    if (f.angle == 180 || f.angle == 90) t = f.lines - 1 - t;
    // The box's last row is the crop's last row at most; rows past the
    // image's top are not summed twice.
    const int64_t base = std::min<int64_t>(slot->crop_y + (((t + 1) * v16) >> 16),
                                           int64_t(slot->crop_y) + ch - 1);
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counted.begin(), counted.end(), 0);
    int rows_summed = 0;
    for (int j = 0; j < J; ++j) {
      if (base - j < 0) break;
      ++rows_summed;
      const int32_t top = clamp_index(base - j, slot->height);
      const uint8_t *row = pixels + size_t(slot->height - 1 - top) * size_t(slot->bytes_per_line);
      // box_sum_row
      for (int p = 0; p < f.count; ++p) {
        const int64_t start = std::max<int64_t>(0, slot->crop_x + ((int64_t(p) * ((cw << 16) / f.count)) >> 16));
        const int64_t end = std::min<int64_t>(start + K, int64_t(slot->crop_x) + cw);
        int64_t *s = &sums[size_t(p) * C];
        counted[size_t(p)] = int32_t(std::max<int64_t>(0, end - start));
        for (int64_t x = start; x < end; ++x)
          for (int ch_i = 0; ch_i < C; ++ch_i) s[ch_i] += row[x * C + ch_i];
      }
    }
    for (int p = 0; p < f.count; ++p) {
      const int k = f.angle == 180 ? f.count - 1 - p : p;
      uint8_t avg[4];
      // Divided by the pixels really summed where the box was cut off.
      const int64_t n = std::max<int64_t>(1, int64_t(rows_summed) * counted[size_t(p)]);
      for (int ch_i = 0; ch_i < C; ++ch_i) avg[ch_i] = uint8_t(sums[size_t(p) * C + ch_i] / n);
      uint8_t *o = place.at(i, k);
      if (C == 4 && to_24) {
        cmyk_to_rgb_row(avg, avg, 4, slot->dib->compression);
        std::memcpy(o, avg, 3);
      } else {
        std::memcpy(o, avg, size_t(place.bits / 8));
      }
    }
  }
  return 0;
}
