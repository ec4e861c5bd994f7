// CALS raster reading: the pel count and density from the 128-byte header
// records, the Group 4 page at byte 2048, the orientation query, and the
// type 2 files that carry a TIFF.
#include <cstring>

#include "codecs/bilevel/cals.h"
#include "codecs/bilevel/doc_raster.h"
#include "core/image_info.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int kWindow = 30;
// Where the value of the seventh, eighth and ninth record begins: the pel
// count is looked for in the ninth first.
constexpr int64_t kPelCountWindows[3] = {1033, 905, 777};
constexpr int64_t kDensityWindow = 1160;
constexpr int64_t kOrientationValue = 905;

// A 30-byte window of the header, NUL-terminated; bytes past the data are NUL.
bool read_window(StreamRecord *s, int64_t at, char (&out)[kWindow + 1]) {
  std::memset(out, 0, sizeof out);
  return stream_read_full_at(s, at, out, kWindow) >= 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Width and height from the first window holding a ",": 0, or
// IMG_ERR_BAD_DATA when none does or the height runs to the window's end.
int read_pel_count(StreamRecord *s, int64_t offset, int64_t *width, int64_t *height) {
  char w[kWindow + 1];
  const char *comma = nullptr;
  for (int64_t at : kPelCountWindows) {
    read_window(s, offset + at, w);
    comma = static_cast<const char *>(std::memchr(w, ',', kWindow));
    if (comma) break;
  }
  if (!comma) return IMG_ERR_BAD_DATA;
  const char *p = comma + 1;
  const char *end = w + kWindow;
  while (p < end && *p == ' ') ++p;
  while (p < end && is_digit(*p)) ++p;
  if (p >= end) return IMG_ERR_BAD_DATA;
  char text[kWindow + 1] = {};
  std::memcpy(text, w, size_t(comma - w));
  *width = cals_parse_number(text);
  std::memset(text, 0, sizeof text);
  std::memcpy(text, comma + 1, size_t(p - comma - 1));
  *height = cals_parse_number(text);
  return 0;
}

// The density: the first digit of the window and the three characters
// after it; 0 without a digit.
int32_t read_density(StreamRecord *s, int64_t offset) {
  char w[kWindow + 1];
  read_window(s, offset + kDensityWindow, w);
  for (int i = 0; i < kWindow; ++i) {
    if (!is_digit(w[i])) continue;
    char text[5] = {};
    std::memcpy(text, w + i, size_t(kWindow - i < 4 ? kWindow - i : 4));
    return int32_t(cals_parse_number(text));
  }
  return 0;
}

}  // namespace

int64_t cals_parse_number(const char *text) {
  // Not a digit check: every character but a blank counts as a digit, as
  // the format's writers have always been read. The value is held below
  // 2^31 so that a long field cannot wrap.
  int64_t value = 0;
  for (const char *p = text; *p; ++p) {
    if (*p == ' ') continue;
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX || value < -int64_t(INT32_MAX)) return -1;
  }
  return value;
}

extern "C" KORV_READER(cals_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  const int64_t offset = raster_start_offset(first, stream);
  if (offset < 0) return int(offset);
  char tag[2] = {};
  if (stream_read_full_at(stream, offset + CALS_EMBEDDED_TIFF_OFFSET, tag, 2) == 2 &&
      tag[0] == 'I' && tag[1] == 'I') {
    if (stream_seek(stream, offset + CALS_EMBEDDED_TIFF_OFFSET, 0) < 0) return IMG_ERR_READ;
    return tiff_read(uint32_t(offset + CALS_EMBEDDED_TIFF_OFFSET), line, user, header, stream);
  }
  int64_t width = 0, height = 0;
  int rc = read_pel_count(stream, offset, &width, &height);
  if (rc < 0) return rc;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return IMG_ERR_BAD_DATA;
  int32_t density = read_density(stream, offset);
  if (density < 0) density = 0;
  return raster_read_ccitt_page(stream, offset + CALS_PAGE_OFFSET, int32_t(width), int32_t(height),
                                density, density, 4, 1, line, user, header);
}

extern "C" int cals_orientation(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  char text[4] = {};
  if (stream_read_full_at(stream, kOrientationValue, text, 3) != 3) return IMG_ERR_READ;
  const int64_t degrees = cals_parse_number(text);
  if (degrees == 90) return 270;
  if (degrees == 270) return 90;
  return int(degrees);
}
