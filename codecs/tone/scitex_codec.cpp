// Scitex CT continuous-tone files: the reader and the writer (save code 60).
// A 2048-byte header of texts, then rows of one plane per separation, each
// plane the width rounded up to even bytes; CMYK planes hold 255 - ink.
#include <algorithm>
#include <cstdio>

#include "codecs/tone/tone_io.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/writers.h"

namespace {

constexpr int64_t kParameterOffset = 1024;
constexpr int64_t kDataOffset = 2048;
constexpr int kParameterBytes = 80;  // units up to the width in pixels
constexpr int kCountBytes = 12;
constexpr int kSizeBytes = 14;
// The name field's text: who made the file.
constexpr char kMakerText[] = "Corvane korvex32, corvane.example";
static_assert(sizeof kMakerText - 1 == 33, "the name text fills 33 bytes");

int64_t plane_bytes(int32_t width) { return (int64_t(width) + 1) & ~int64_t(1); }

// A pixel count "+%011d": the digits after the sign, blanks skipped; -1 for
// any other character or a count past the largest width.
int64_t parse_count(const uint8_t *text) {
  int64_t v = 0;
  bool digits = false;
  for (int i = 1; i < kCountBytes; ++i) {
    const uint8_t c = text[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    digits = true;
    if (v > INT32_MAX) return -1;
  }
  return digits ? v : -1;
}

// One row of planes to pixels: RGB planes to blue, green, red; CMYK planes
// back to inks; one plane as it is.
void planes_to_pixels(const uint8_t *planes, int separations, int32_t width, uint8_t *out) {
  const int64_t stride = plane_bytes(width);
  for (int32_t x = 0; x < width; ++x) {
    if (separations == 4) {
      for (int k = 0; k < 4; ++k) out[4 * int64_t(x) + k] = uint8_t(255 - planes[k * stride + x]);
    } else if (separations == 3) {
      for (int k = 0; k < 3; ++k) out[3 * int64_t(x) + 2 - k] = planes[k * stride + x];
    } else {
      out[x] = planes[x];
    }
  }
}

// pixels / resolution as +.ddddddddE+0n: the first eight digits of the
// value over 10^n with n the digits before the point (0 below 1).
void format_size(int64_t pixels, int64_t resolution, char *out, size_t room) {
  int exponent = 0;
  int64_t scale = resolution;
  while (pixels >= scale && exponent < 9) {
    scale *= 10;
    ++exponent;
  }
  const int64_t digits = std::min<int64_t>(pixels * 100000000 / scale, 99999999);
  std::snprintf(out, room, "+.%08lldE+0%d", static_cast<long long>(digits), exponent);
}

}  // namespace

extern "C" {

KORV_READER(scitex_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = tone_first_offset(first, stream, &offset);
  if (rc < 0) return rc;
  uint8_t p[kParameterBytes];
  if (stream_read_full_at(stream, offset + kParameterOffset, p, sizeof p) < int64_t(sizeof p))
    return IMG_ERR_READ;
  const int separations = p[1];
  const int64_t height = parse_count(p + 32), width = parse_count(p + 44);
  if (separations != 1 && separations != 3 && separations != 4) return IMG_ERR_BAD_DATA;
  if (width < 1 || height < 1) return IMG_ERR_BAD_DATA;
  BitmapHeaderBlock h;
  std::memset(&h, 0, sizeof h);
  h.size = IMG_HEADER_BYTES;
  h.width = int32_t(width);
  h.height = int32_t(height);
  h.planes = 1;
  h.bits = int16_t(separations * 8);
  const int32_t row_length = dib_bytes_per_line(h.width, h.bits);
  if (row_length <= 0) return IMG_ERR_BAD_DATA;
  h.image_size = uint32_t(int64_t(row_length) * h.height);
  if (h.bits == 8) palette_build(&h, "tiff");
  const int64_t stored = plane_bytes(h.width) * separations;
  const int64_t data = offset + kDataOffset;
  if (!stream_holds(stream, data, stored * height)) return IMG_ERR_READ;
  if ((rc = header(&h, user)) < 0) return rc;
  ZeroedBlock in, out;
  ToneByteSource bytes(stream);
  if (!in.allocate(uint64_t(stored), 1, 8) || !out.allocate(uint64_t(row_length), 1, 8) ||
      !bytes.ok())
    return IMG_ERR_NO_MEMORY;
  if (stream_seek(stream, data, 0) != data) return IMG_ERR_READ;
  for (int32_t i = 0; i < h.height; ++i) {
    if (bytes.read(in.data(), stored) < stored) return IMG_ERR_READ;
    planes_to_pixels(in.data(), separations, h.width, out.data());
    if ((rc = line(out.data(), user, i, row_length)) < 0) return rc;
  }
  return 0;
}

KORV_WRITER(scitex_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  if (header->bits != 24 && header->bits != 32) return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0) return IMG_ERR_BAD_DATA;
  // Blue, green, red and a fourth byte go out as RGB; only CMYK has four.
  const bool cmyk = header->bits == 32 && header->compression != IMG_COMPRESSION_BGRX;
  const int separations = cmyk ? 4 : 3;
  const int32_t resolution = header->x_resolution > 0 ? header->x_resolution : 72;
  ZeroedBlock head;
  if (!head.allocate(kDataOffset)) return IMG_ERR_NO_MEMORY;
  uint8_t *b = head.data();
  std::memcpy(b + 1, kMakerText, sizeof kMakerText - 1);
  b[80] = 'C';
  b[81] = 'T';
  uint8_t *q = b + kParameterOffset;
  q[0] = 1;  // inches
  q[1] = uint8_t(separations);
  tone_put_be16(q + 2, cmyk ? 15 : 7);
  char text[32];
  format_size(header->height, resolution, text, sizeof text);
  std::memcpy(q + 4, text, kSizeBytes);
  format_size(header->width, resolution, text, sizeof text);
  std::memcpy(q + 18, text, kSizeBytes);
  char count[kCountBytes + 1];
  std::snprintf(count, sizeof count, "+%011d", header->height);
  std::memcpy(q + 32, count, kCountBytes);
  std::snprintf(count, sizeof count, "+%011d", header->width);
  std::memcpy(q + 44, count, kCountBytes);
  if (!tone_write_all(stream, b, kDataOffset)) return IMG_ERR_WRITE;

  const int32_t row_length = dib_bytes_per_line(header->width, header->bits);
  const int64_t stride = plane_bytes(header->width);
  const int step = header->bits / 8;
  ZeroedBlock row, planes;
  if (row_length <= 0 || !row.allocate(uint64_t(row_length), 1, 8) ||
      !planes.allocate(uint64_t(stride), uint64_t(separations), 8))
    return IMG_ERR_NO_MEMORY;
  for (int32_t i = 0; i < header->height; ++i) {
    int rc = source(frame, row.data(), i, row_length);
    if (rc < 0) return rc;
    for (int32_t x = 0; x < header->width; ++x) {
      const uint8_t *px = row.data() + int64_t(x) * step;
      for (int k = 0; k < separations; ++k)
        planes.data()[k * stride + x] = cmyk ? uint8_t(255 - px[k]) : px[2 - k];
    }
    if (!tone_write_all(stream, planes.data(), stride * separations)) return IMG_ERR_WRITE;
  }
  return 0;
}

}  // extern "C"
