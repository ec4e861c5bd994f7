// Output helpers of the PostScript, EPS and PCL writers.
#include "documents/postscript/ps_out.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/stream.h"

// Sends page text, hex digits and raw data to a stream, with bytes() as the one place that writes.
// A short write or a failed seek in patch() clears ok_, and nothing here sets it again, so later
// writes do nothing and one check at the end is enough. bytes() goes out in pieces of at most 2^30
// so that each count fits an int. The free functions derive page size and palette tone from a
// bitmap header.
void PsOut::bytes(const void *data, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  while (ok_ && n > 0) {
    const int piece = n > (1u << 30) ? (1 << 30) : int(n);
    if (stream_write(s_, p, piece) != piece) ok_ = false;
    p += piece;
    n -= size_t(piece);
  }
}

void PsOut::line(const char *text) {
  bytes(text, std::strlen(text));
  bytes("\r\n", 2);
}

void PsOut::linef(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) {
    ok_ = false;
    return;
  }
  // vsnprintf returns the full length even when the text was cut, so the count is held to the 511
  // characters really in the buffer.
  bytes(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
  bytes("\r\n", 2);
}

void PsOut::hex(const uint8_t *data, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buffer[4096];
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    buffer[used++] = kDigits[data[i] >> 4];
    buffer[used++] = kDigits[data[i] & 15];
    // Digits go in by pairs and the buffer size is even, so the fill meets 4096 exactly, after
    // 2048 input bytes.
    if (used == sizeof buffer) {
      bytes(buffer, used);
      used = 0;
    }
  }
  bytes(buffer, used);
}

int64_t PsOut::tell() { return stream_seek(s_, 0, 1); }

void PsOut::patch(int64_t at, int width, const char *text) {
  if (!ok_) return;
  char field[64];
  if (width <= 0 || width > int(sizeof field)) {
    ok_ = false;
    return;
  }
  std::memset(field, ' ', sizeof field);
  size_t n = std::strlen(text);
  std::memcpy(field, text, n < size_t(width) ? n : size_t(width));
  // Taken before seeking away, so that output can resume where it stood.
  const int64_t back = tell();
  if (at < 0 || back < 0 || stream_seek(s_, at, 0) != at) {
    ok_ = false;
    return;
  }
  bytes(field, size_t(width));
  if (stream_seek(s_, back, 0) != back) ok_ = false;
}

// The small allowance keeps rounding noise from adding a point: 612.0000000001 gives 612, while
// 612.3 gives 613.
int PointSize::box_width() const { return int(std::ceil(width - 1e-9)); }
int PointSize::box_height() const { return int(std::ceil(height - 1e-9)); }

PointSize ps_point_size(const BitmapHeaderBlock *h) {
  int x = h->x_resolution > 0 ? h->x_resolution : 0;
  int y = h->y_resolution > 0 ? h->y_resolution : 0;
  if (x == 0) x = y;
  if (y == 0) y = x;
  const int32_t rows = h->height < 0 ? -h->height : h->height;
  if (x == 0) return PointSize{double(h->width), double(rows)};
  // 1700 pixels at 200 dpi give 1700 * 72 / 200 = 612 points.
  return PointSize{h->width * 72.0 / x, rows * 72.0 / y};
}

void ps_bounding_box(PsOut &out, const PointSize &size) {
  out.linef("%%%%BoundingBox: 0 0 %d %d", size.box_width(), size.box_height());
  out.linef("%%%%HiResBoundingBox: 0 0 %.6f %.6f", size.width, size.height);
}

bool ps_palette_is_ramp(const BitmapHeaderBlock *h) {
  if (h->bits != 1 && h->bits != 4 && h->bits != 8) return false;
  const int n = 1 << h->bits;
  for (int i = 0; i < n; ++i) {
    const PaletteEntry &e = h->palette[i];
    if (e.blue != e.green || e.blue != e.red) return false;
    // With 4 bits the step is 255 / 15 = 17, so entry 3 must be 51.
    if (e.blue != i * 255 / (n - 1)) return false;
  }
  return true;
}

bool ps_one_bit_inverted(const BitmapHeaderBlock *h) {
  auto level = [](const PaletteEntry &e) { return 299 * e.red + 587 * e.green + 114 * e.blue; };
  return h->bits == 1 && level(h->palette[0]) > level(h->palette[1]);
}
