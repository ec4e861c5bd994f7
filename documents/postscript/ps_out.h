// Output helpers of the PostScript, EPS and PCL writers: text lines ended by
// CR LF, hexadecimal rows, fixed-width fields patched after the data, page
// sizes in points, and the tone of a palette.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvex.h"

struct StreamRecord;

// Writes through a stream and remembers the first failure, so that a
// writer can emit a page and check once.
class PsOut {
 public:
  explicit PsOut(StreamRecord *stream) : s_(stream) {}
  // `text` and CR LF.
  void line(const char *text);
  // A printf-formatted line, CR LF added.
  void linef(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void bytes(const void *data, size_t n);
  // Uppercase hexadecimal digits of n bytes (no line end).
  void hex(const uint8_t *data, size_t n);
  // The stream position, -1 when it cannot be told.
  int64_t tell();
  // Writes `text` at `at`, padded with blanks to `width` characters (longer
  // text is cut), and comes back to where the stream stood.
  void patch(int64_t at, int width, const char *text);
  bool ok() const { return ok_; }
  StreamRecord *stream() const { return s_; }

 private:
  StreamRecord *s_;
  bool ok_ = true;
};

// Size of the image in points on each axis from that axis's own resolution
// (the other axis's when one is 0, one point a pixel when both are).
struct PointSize {
  double width, height;
  // The bounding box: the size rounded up, so that no row is cut.
  int box_width() const;
  int box_height() const;
};
PointSize ps_point_size(const BitmapHeaderBlock *header);

// The "%%BoundingBox" and "%%HiResBoundingBox" lines of a page.
void ps_bounding_box(PsOut &out, const PointSize &size);

// True when palette entry i of a 1-, 4- or 8-bit image is the grey level
// i * 255 / (2^bits - 1): the samples are grey levels as they stand.
bool ps_palette_is_ramp(const BitmapHeaderBlock *header);
// For 1-bit images: true when entry 0 is lighter than entry 1.
bool ps_one_bit_inverted(const BitmapHeaderBlock *header);
