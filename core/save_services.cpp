// Lookup tables and run-row windows that saving shares with display and
// image processing.
#include <cmath>

#include "core/run_rows.h"
#include "core/save_frame.h"
#include "core/slot.h"

namespace {

uint8_t clamp_byte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

void slot_build_display_lut(const ImageSlot *slot, uint8_t table[256]) {
  int gamma = slot->gamma > 0 ? slot->gamma : 100;
  int64_t b = slot->brightness;
  int64_t c = slot->contrast;
  double exponent = 100.0 / gamma;
  for (int i = 0; i < 256; ++i) {
    double x = std::pow(i / 255.0, exponent);
    double scaled = (x * 255.0 + double(b)) * double(256 + 2 * c) / 255.0;
    table[i] = clamp_byte(static_cast<int64_t>(std::trunc(scaled)) - c);
  }
}

void palette_apply_lut(PaletteEntry *palette, int count, const uint8_t table[256]) {
  for (int i = 0; i < count; ++i) {
    palette[i].blue = table[palette[i].blue];
    palette[i].green = table[palette[i].green];
    palette[i].red = table[palette[i].red];
  }
}

void scale_runs_row_window(int32_t out_width, const int32_t *positions, int32_t *scratch,
                           uint8_t *row, int64_t step, int32_t window_width,
                           int32_t window_start) {
  if (window_width <= 0 || out_width <= 0) return;
  const int64_t window_end = int64_t(window_start) + window_width;
  if (positions[0] >= window_end) return;
  int32_t n = 0;
  size_t i = 0;
  int32_t skipped = 0;
  while (positions[i] < window_start) {
    ++skipped;
    ++i;
  }
  if (skipped & 1) scratch[n++] = 0;
  // The output holds at most window_width + 1 positions before its closers.
  for (; positions[i] < window_end && n <= window_width; ++i) {
    int64_t p = ((int64_t(positions[i]) - window_start) * step) >> 16;
    scratch[n++] = static_cast<int32_t>(p > out_width ? out_width : p);
  }
  scratch[n++] = out_width;
  scratch[n++] = out_width;
  runs_clear_row(scratch, row, out_width);
}
