// Sun raster reader: 1-, 8-, 24- and 32-bit images, plain or byte-encoded
// (type 2), with or without an equal-RGB colour map. Words are big-endian.
#include <algorithm>

#include "codecs/tone/sunras.h"
#include "codecs/tone/tone_io.h"
#include "core/readers.h"
#include "core/slot.h"

namespace {

constexpr int kEscape = 0x80;
constexpr int kLongestRun = 256;  // bytes one three-byte code gives

struct SunHeader {
  uint32_t magic, width, height, depth, length, type, map_type, map_length;
};

SunHeader parse(const uint8_t *b) {
  SunHeader h;
  uint32_t *w[8] = {&h.magic, &h.width, &h.height, &h.depth, &h.length, &h.type, &h.map_type,
                    &h.map_length};
  for (int i = 0; i < 8; ++i) *w[i] = load_be32(b + 4 * i);
  return h;
}

// The byte-encoded stream: runs carry from row to row.
class SunRle {
 public:
  explicit SunRle(ToneByteSource &in) : in_(in) {}
  bool row(uint8_t *out, int64_t n) {
    for (int64_t o = 0; o < n;) {
      if (left_ == 0 && !packet()) return false;
      const int64_t k = std::min<int64_t>(left_, n - o);
      std::memset(out + o, value_, size_t(k));
      o += k;
      left_ -= int(k);
    }
    return true;
  }

 private:
  bool packet() {
    const int b = in_.next();
    if (b < 0) return false;
    left_ = 1;
    value_ = uint8_t(b);
    if (b != kEscape) return true;
    const int n = in_.next();
    if (n < 0) return false;
    if (n == 0) return true;  // 0x80 0x00: one byte 0x80
    const int v = in_.next();
    if (v < 0) return false;
    left_ = n + 1;
    value_ = uint8_t(v);
    return true;
  }
  ToneByteSource &in_;
  int left_ = 0;
  uint8_t value_ = 0;
};

// The palette and whether rows are inverted (a bilevel image without a map
// has 1 = black).
int read_palette(StreamRecord *s, const SunHeader &f, BitmapHeaderBlock *h, bool *invert) {
  *invert = false;
  if (f.map_type == SUNRAS_MAP_EQUAL_RGB && f.map_length > 0) {
    const uint32_t n = f.map_length / 3;
    const uint32_t used = std::min<uint32_t>(n, 256);
    uint8_t map[768];
    for (int plane = 0; plane < 3; ++plane) {
      const int64_t at = stream_seek(s, 0, 1);
      if (stream_read_full(s, map + plane * 256, used) < used) return IMG_ERR_READ;
      if (stream_seek(s, at + n, 0) != at + n) return IMG_ERR_READ;
    }
    for (uint32_t i = 0; i < used; ++i) h->palette[i] = PaletteEntry{map[512 + i], map[256 + i], map[i], 0};
  } else {
    palette_build(h, "tiff");  // black and white for 1 bit
    *invert = f.depth == 1;
  }
  return 0;  // any other map is passed over
}

int decode_rows(StreamRecord *s, const SunHeader &f, const BitmapHeaderBlock *h, bool invert,
                LineSink line, void *user) {
  const int64_t file_row = sunras_file_row_bytes(f.width, f.depth);
  const int32_t row_length = dib_bytes_per_line(h->width, h->bits);
  ZeroedBlock stored, out;
  ToneByteSource in(s);
  if (!stored.allocate(uint64_t(file_row), 1, 8) || !out.allocate(uint64_t(row_length), 1, 8) ||
      !in.ok())
    return IMG_ERR_NO_MEMORY;
  SunRle rle(in);
  const bool rgb = f.type == SUNRAS_TYPE_RGB;
  for (int32_t i = 0; i < h->height; ++i) {
    const bool ok = f.type == SUNRAS_TYPE_BYTE_ENCODED ? rle.row(stored.data(), file_row)
                                                       : in.read(stored.data(), file_row) == file_row;
    if (!ok) return IMG_ERR_READ;
    uint8_t *o = out.data();
    const uint8_t *p = stored.data();
    if (f.depth >= 24) {
      const int step = int(f.depth / 8), skip = f.depth == 32 ? 1 : 0;
      for (uint32_t x = 0; x < f.width; ++x, p += step, o += 3) {
        o[0] = p[skip + (rgb ? 2 : 0)];
        o[1] = p[skip + 1];
        o[2] = p[skip + (rgb ? 0 : 2)];
      }
    } else {
      const int64_t n = std::min<int64_t>(file_row, row_length);
      for (int64_t k = 0; k < n; ++k) o[k] = invert ? uint8_t(~p[k]) : p[k];
    }
    const int rc = line(out.data(), user, i, row_length);
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

int64_t sunras_file_row_bytes(uint32_t width, uint32_t depth) {
  return (int64_t(width) * depth + 15) / 16 * 2;
}

extern "C" KORV_READER(sunras_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = tone_first_offset(first, stream, &offset);
  if (rc < 0) return rc;
  uint8_t b[SUNRAS_HEADER_BYTES];
  if (stream_seek(stream, offset, 0) != offset ||
      stream_read_full(stream, b, SUNRAS_HEADER_BYTES) < SUNRAS_HEADER_BYTES)
    return IMG_ERR_READ;
  const SunHeader f = parse(b);
  if (f.magic != SUNRAS_MAGIC) return IMG_ERR_BAD_DATA;
  if (f.depth != 1 && f.depth != 8 && f.depth != 24 && f.depth != 32) return IMG_ERR_BAD_DATA;
  if (f.width < 1 || f.height < 1 || f.width > INT32_MAX || f.height > INT32_MAX)
    return IMG_ERR_BAD_DATA;
  BitmapHeaderBlock h;
  std::memset(&h, 0, sizeof h);
  h.size = IMG_HEADER_BYTES;
  h.width = int32_t(f.width);
  h.height = int32_t(f.height);
  h.planes = 1;
  h.bits = int16_t(std::min<uint32_t>(f.depth, 24));
  if (dib_bytes_per_line(h.width, h.bits) <= 0) return IMG_ERR_BAD_DATA;
  h.image_size = uint32_t(int64_t(dib_bytes_per_line(h.width, h.bits)) * h.height);
  bool invert = false;
  if (h.bits <= 8 && (rc = read_palette(stream, f, &h, &invert)) < 0) return rc;
  const int64_t data = offset + SUNRAS_HEADER_BYTES + int64_t(f.map_length);
  const int64_t bytes = sunras_file_row_bytes(f.width, f.depth) * h.height;
  const int64_t least =
      f.type == SUNRAS_TYPE_BYTE_ENCODED ? (bytes + kLongestRun - 1) / kLongestRun * 3 : bytes;
  if (!stream_holds(stream, data, least)) return IMG_ERR_READ;
  if ((rc = header(&h, user)) < 0) return rc;
  if (stream_seek(stream, data, 0) != data) return IMG_ERR_READ;
  rc = decode_rows(stream, f, &h, invert, line, user);
  return rc < 0 ? rc : 0;
}
