// Targa reader: colour-mapped, true-colour and grey images, raw or
// run-length, and JPEG streams behind a Targa header (image type 156).
#include <algorithm>

#include "codecs/tone/tone_io.h"
#include "core/readers.h"
#include "core/slot.h"

#pragma weak jpeg_read

namespace {

constexpr int kHeaderBytes = 18;
constexpr int kTypeJpeg = 156;
constexpr int kTopDown = 0x20;  // descriptor bit 5
constexpr int kPacketPixels = 128;

struct TgaHeader {
  int id_length, map_type, type;
  int map_first, map_length, map_entry_bits;
  int32_t width, height;
  int depth, descriptor;
};

TgaHeader parse(const uint8_t *b) {
  TgaHeader t;
  t.id_length = b[0];
  t.map_type = b[1];
  t.type = b[2];
  t.map_first = load_le16(b + 3);
  t.map_length = load_le16(b + 5);
  t.map_entry_bits = b[7];
  t.width = load_le16(b + 12);
  t.height = load_le16(b + 14);
  t.depth = b[16];
  t.descriptor = b[17];
  return t;
}

bool run_length(int type) { return type >= 9 && type <= 11; }
bool colour_mapped(int type) { return type == 1 || type == 9; }
int pixel_bytes(int depth) {
  switch (depth) {
    case 8: return 1;
    case 15: case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}
int entry_bytes(int bits) { return bits == 24 ? 3 : bits == 32 ? 4 : bits == 15 || bits == 16 ? 2 : 0; }

// x RRRRR GGGGG BBBBB to blue, green, red.
void from_555(const uint8_t *p, uint8_t *bgr) {
  const uint32_t v = load_le16(p);
  bgr[0] = uint8_t((v & 31) << 3);
  bgr[1] = uint8_t(((v >> 5) & 31) << 3);
  bgr[2] = uint8_t(((v >> 10) & 31) << 3);
}

int check_layout(const TgaHeader &t) {
  const int type = t.type & ~8;
  if (type != 1 && type != 2 && type != 3) return IMG_ERR_BAD_DATA;
  if (t.width <= 0 || t.height <= 0 || !pixel_bytes(t.depth)) return IMG_ERR_BAD_DATA;
  if ((type == 1 || type == 3) && t.depth != 8) return IMG_ERR_BAD_DATA;
  if (type == 1 && (t.map_type != 1 || !entry_bytes(t.map_entry_bits))) return IMG_ERR_BAD_DATA;
  return 0;
}

// The colour map (after the ID field): entry j is the colour of pixel value
// first + j; values outside 0-255 are dropped.
int read_colour_map(StreamRecord *s, const TgaHeader &t, BitmapHeaderBlock *h) {
  const int size = entry_bytes(t.map_entry_bits);
  uint8_t entry[4];
  for (int j = 0; j < t.map_length; ++j) {
    const int index = t.map_first + j;
    if (index > 255) {  // the rest of the map is passed over
      const int64_t rest = int64_t(t.map_length - j) * size;
      const int64_t at = stream_seek(s, 0, 1);
      if (!stream_holds(s, at, rest) || stream_seek(s, at + rest, 0) != at + rest)
        return IMG_ERR_READ;
      return 0;
    }
    if (stream_read_full(s, entry, size) < size) return IMG_ERR_READ;
    PaletteEntry &p = h->palette[index];
    if (size == 2) {
      uint8_t bgr[3];
      from_555(entry, bgr);
      p = PaletteEntry{bgr[0], bgr[1], bgr[2], 0};
    } else {
      p = PaletteEntry{entry[0], entry[1], entry[2], uint8_t(size == 4 ? entry[3] : 0)};
    }
  }
  return 0;
}

void fill_header(const TgaHeader &t, BitmapHeaderBlock *h) {
  std::memset(h, 0, sizeof *h);
  h->size = IMG_HEADER_BYTES;
  h->width = t.width;
  h->height = t.height;
  h->planes = 1;
  h->bits = int16_t(t.depth == 8 ? 8 : t.depth == 32 ? 32 : 24);
  h->compression = t.depth == 32 ? IMG_COMPRESSION_BGRX : 0;
  h->image_size = uint32_t(int64_t(dib_bytes_per_line(h->width, h->bits)) * h->height);
}

// Run-length packets, carried from row to row.
struct RleState {
  int left = 0;
  bool run = false;
  uint8_t value[4] = {};
};

bool rle_row(ToneByteSource &in, RleState &st, uint8_t *out, int32_t width, int size) {
  for (int32_t x = 0; x < width;) {
    if (st.left == 0) {
      const int h = in.next();
      if (h < 0) return false;
      st.left = (h & 0x7F) + 1;
      st.run = (h & 0x80) != 0;
      if (st.run && in.read(st.value, size) < size) return false;
    }
    const int n = int(std::min<int64_t>(st.left, width - x));
    uint8_t *o = out + int64_t(x) * size;
    if (st.run) {
      for (int k = 0; k < n; ++k) std::memcpy(o + k * size, st.value, size_t(size));
    } else if (in.read(o, int64_t(n) * size) < int64_t(n) * size) {
      return false;
    }
    x += n;
    st.left -= n;
  }
  return true;
}

void convert_row(const uint8_t *file_row, int32_t width, int size, uint8_t *out) {
  if (size == 2) {
    for (int32_t x = 0; x < width; ++x) from_555(file_row + 2 * int64_t(x), out + 3 * int64_t(x));
  } else {
    std::memcpy(out, file_row, size_t(int64_t(width) * size));
  }
}

int decode_rows(StreamRecord *s, const TgaHeader &t, const BitmapHeaderBlock *h, LineSink line,
                void *user) {
  const int size = pixel_bytes(t.depth);
  const int32_t row_length = dib_bytes_per_line(t.width, h->bits);
  ZeroedBlock file_row, out;
  ToneByteSource in(s);
  if (!file_row.allocate(uint64_t(t.width), uint64_t(size), 8) ||
      !out.allocate(uint64_t(row_length), 1, 8) || !in.ok())
    return IMG_ERR_NO_MEMORY;
  const int64_t file_length = int64_t(t.width) * size;
  RleState st;
  const bool top_down = (t.descriptor & kTopDown) != 0;
  for (int32_t i = 0; i < t.height; ++i) {
    const bool ok = run_length(t.type) ? rle_row(in, st, file_row.data(), t.width, size)
                                       : in.read(file_row.data(), file_length) == file_length;
    if (!ok) return IMG_ERR_READ;
    const uint8_t *give = file_row.data();
    if (size == 2 || row_length != file_length) {
      convert_row(file_row.data(), t.width, size, out.data());
      give = out.data();
    }
    const int rc = line(give, user, top_down ? i : t.height - 1 - i, row_length);
    if (rc < 0) return rc;
  }
  return 0;
}

// The fewest bytes the pixel data can take: every pixel stored, or every
// packet a header and one pixel for 128 pixels.
int64_t least_data(const TgaHeader &t) {
  const int64_t pixels = int64_t(t.width) * t.height;
  const int size = pixel_bytes(t.depth);
  if (!run_length(t.type)) return pixels * size;
  return (pixels + kPacketPixels - 1) / kPacketPixels * (1 + size);
}

}  // namespace

extern "C" KORV_READER(tga_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = tone_first_offset(first, stream, &offset);
  if (rc < 0) return rc;
  uint8_t b[kHeaderBytes];
  if (stream_seek(stream, offset, 0) != offset || stream_read_full(stream, b, kHeaderBytes) < kHeaderBytes)
    return IMG_ERR_READ;
  const TgaHeader t = parse(b);
  if (t.type == kTypeJpeg) {
    if (!jpeg_read) return IMG_ERR_UNKNOWN;
    if (offset + kHeaderBytes >= int64_t(READER_PAGE_FLAG)) return IMG_ERR_BAD_DATA;
    return jpeg_read(uint32_t(offset + kHeaderBytes), line, user, header, stream);
  }
  if ((rc = check_layout(t)) < 0) return rc;
  BitmapHeaderBlock h;
  fill_header(t, &h);
  if (h.bits == 8 && !colour_mapped(t.type)) palette_build(&h, "tiff");
  int64_t at = offset + kHeaderBytes + t.id_length;
  if (stream_seek(stream, at, 0) != at) return IMG_ERR_READ;
  if (t.map_type != 0) {
    const int size = entry_bytes(t.map_entry_bits);
    if (!size) return IMG_ERR_BAD_DATA;
    if (colour_mapped(t.type) && (rc = read_colour_map(stream, t, &h)) < 0) return rc;
    at += int64_t(t.map_length) * size;
  }
  if (!stream_holds(stream, at, least_data(t))) return IMG_ERR_READ;
  if ((rc = header(&h, user)) < 0) return rc;
  if (stream_seek(stream, at, 0) != at) return IMG_ERR_READ;
  rc = decode_rows(stream, t, &h, line, user);
  return rc < 0 ? rc : 0;
}
