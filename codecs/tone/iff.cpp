// IFF interleaved bitmaps: content probe and reader. A "FORM" of chunks: the
// bitmap header, a colour map and a body of bit-plane rows, uncompressed or
// ByteRun1-coded. Every field is big-endian.
#include <algorithm>
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/raster_io.h"
#include "codecs/tone/tone_probes.h"
#include "core/slot.h"

using namespace raster_io;

namespace {

constexpr int kBmhdBytes = 20;
constexpr int kCmapBytes = 768;
constexpr int kRunBytes = 128;  // most bytes one ByteRun1 code of 2 bytes gives

struct IffBody {
  int width = 0, height = 0, planes = 0;
  bool masked = false, compressed = false;
  int64_t plane_row = 0;  // bytes of one plane row, even
  int64_t row_bytes() const { return plane_row * (planes + (masked ? 1 : 0)); }
};

// Bit x of a plane row, most significant bit first.
inline int plane_bit(const uint8_t *plane, int64_t x) { return (plane[x >> 3] >> (7 - (x & 7))) & 1; }

// Plane k is bit k of the pixel. 24 planes give red (0-7), green (8-15) and
// blue (16-23), stored blue, green, red.
void iff_planes_to_pixels(const uint8_t *planes, const IffBody &b, int bits, uint8_t *out) {
  const int64_t p = b.plane_row;
  if (bits == 1) {
    std::memcpy(out, planes, size_t((b.width + 7) / 8));
    return;
  }
  for (int64_t x = 0; x < b.width; ++x) {
    uint32_t v = 0;
    for (int k = 0; k < b.planes; ++k) v |= uint32_t(plane_bit(planes + k * p, x)) << k;
    if (bits == 24) {
      uint8_t *o = out + 3 * x;
      o[0] = uint8_t(v >> 16), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v);
    } else if (bits == 8) {
      out[x] = uint8_t(v);
    } else {
      out[x >> 1] |= uint8_t((x & 1) ? v : v << 4);
    }
  }
}

// One row of planes: ByteRun1 codes until the row is full. A run that
// passes the end of a plane row goes on into the next; one that passes the
// end of the row is cut there.
int iff_decode_byterun1(Input *in, uint8_t *row, int64_t n) {
  int64_t at = 0;
  while (at < n) {
    int c = in->next();
    if (c < 0) return IMG_ERR_READ;
    if (c < 128) {
      int64_t take = std::min<int64_t>(c + 1, n - at);
      if (in->read(row + at, take) < take || !in->skip(c + 1 - take)) return IMG_ERR_READ;
      at += take;
    } else if (c > 128) {
      int v = in->next();
      if (v < 0) return IMG_ERR_READ;
      int64_t take = std::min<int64_t>(257 - c, n - at);
      std::memset(row + at, v, size_t(take));
      at += take;
    }
  }
  return 0;
}

int iff_decode_raw(Input *in, uint8_t *row, int64_t n) {
  return in->read(row, n) == n ? 0 : IMG_ERR_READ;
}

// The colour map: 2^planes entries; a map of half as many (extra half-brite)
// fills the second half with the first half's colours at half strength.
void read_cmap(Input *in, int64_t size, int planes, BitmapHeaderBlock *h) {
  uint8_t map[kCmapBytes] = {};
  int64_t keep = std::min<int64_t>(size, kCmapBytes);
  int64_t got = in->read(map, keep);
  in->skip(size - keep);
  const int n = planes >= 1 && planes <= 8 ? 1 << planes : 0;
  const bool half_brite = n >= 2 && size == 3 * n / 2;
  const int read = half_brite ? n / 2 : std::min<int>(n, int(got / 3));
  for (int i = 0; i < read; ++i)
    h->palette[i] = PaletteEntry{map[3 * i + 2], map[3 * i + 1], map[3 * i], 0};
  if (half_brite)
    for (int i = 0; i < n / 2; ++i) {
      const PaletteEntry &e = h->palette[i];
      h->palette[n / 2 + i] = PaletteEntry{uint8_t(e.blue / 2), uint8_t(e.green / 2), uint8_t(e.red / 2), 0};
    }
  if (planes == 8) {
    bool all_black = true;
    for (int i = 32; i < 256 && all_black; ++i)
      all_black = !h->palette[i].red && !h->palette[i].green && !h->palette[i].blue;
    if (all_black) h->palette[255].blue = 1;  // not to be taken as a grey ramp
  }
}

// Chunks up to the body: its header fields and the palette.
int walk_chunks(Input *in, IffBody *b, BitmapHeaderBlock *h, bool *have_map) {
  bool have_header = false;
  for (;;) {
    uint8_t chunk[8];
    if (in->read(chunk, 8) < 8) return IMG_ERR_READ;
    const int64_t size = load_be32(chunk + 4);
    if (std::memcmp(chunk, "BMHD", 4) == 0) {
      uint8_t f[kBmhdBytes];
      if (size < kBmhdBytes || in->read(f, kBmhdBytes) < kBmhdBytes) return IMG_ERR_READ;
      b->width = load_be16(f), b->height = load_be16(f + 2), b->planes = f[8];
      b->masked = f[9] == 1, b->compressed = f[10] == 1;
      have_header = true;
      if (!in->skip((size - kBmhdBytes) + (size & 1))) return IMG_ERR_READ;
    } else if (std::memcmp(chunk, "BODY", 4) == 0) {
      return have_header ? 0 : IMG_ERR_BAD_DATA;
    } else if (std::memcmp(chunk, "CMAP", 4) == 0 && have_header) {
      read_cmap(in, size, b->planes, h);
      *have_map = true;
      if (!in->skip(size & 1)) return IMG_ERR_READ;
    } else if (!in->skip(size + (size & 1))) {
      return IMG_ERR_READ;
    }
  }
}

int deliver_rows(Input *in, const IffBody &b, const BitmapHeaderBlock &h, bool invert, LineSink line,
                 void *user) {
  const int64_t n = b.row_bytes(), stride = dib_bytes_per_line(h.width, h.bits);
  Block planes, row;
  if (!planes.allocate(uint64_t(n)) || !row.allocate(uint64_t(stride) + 4)) return IMG_ERR_NO_MEMORY;
  for (int y = 0; y < h.height; ++y) {
    int rc = b.compressed ? iff_decode_byterun1(in, planes.data(), n) : iff_decode_raw(in, planes.data(), n);
    if (rc < 0) return rc;
    std::memset(row.data(), 0, size_t(stride));
    iff_planes_to_pixels(planes.data(), b, h.bits, row.data());
    if (invert)
      for (int64_t i = 0; i < stride; ++i) row.data()[i] = uint8_t(~row.data()[i]);
    if ((rc = line(row.data(), user, y, int(stride))) < 0) return rc;
  }
  return 0;
}

}  // namespace

// Every IFF file is one "FORM" chunk.
bool iff_detect(const ProbeInput &in) { return probe_begins_with(in, "FORM"); }

extern "C" KORV_READER(iff_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  Input in(stream);
  if (!in.ok()) return IMG_ERR_NO_MEMORY;
  if (!in.skip(12)) return IMG_ERR_READ;
  BitmapHeaderBlock h;
  header_init(&h, 1, 1, 8);
  IffBody b;
  bool have_map = false;
  if ((rc = walk_chunks(&in, &b, &h, &have_map)) < 0) return rc;
  if (b.planes < 1 || (b.planes > 8 && b.planes != 24)) return IMG_ERR_BAD_DATA;
  const int bits = b.planes == 1 || b.planes == 4 || b.planes == 8 || b.planes == 24 ? b.planes : 8;
  PaletteEntry palette[256];
  std::memcpy(palette, h.palette, sizeof palette);
  header_init(&h, b.width, b.height, bits);
  if (bits <= 8) {
    std::memcpy(h.palette, palette, sizeof palette);
    if (!have_map) palette_build(&h, "tiff");
  }
  bool invert = bits == 1 && bilevel_normalise(&h);
  b.plane_row = ((int64_t(b.width) + 15) / 16) * 2;
  // What the body must hold at least: the rows themselves, or their codes.
  int64_t need = b.height * (b.compressed ? (b.row_bytes() + kRunBytes - 1) / kRunBytes * 2 : b.row_bytes());
  if (h.width > 0 && !stream_holds(stream, offset + in.consumed(), need)) return IMG_ERR_READ;
  if ((rc = header(&h, user)) < 0) return rc;
  return deliver_rows(&in, b, h, invert, line, user);
}
