// PCX writing (save code 2): the header, run-length plane rows, and the
// 256-entry palette behind 8-bit images.
#include <cstring>

#include "codecs/bilevel/doc_raster.h"
#include "codecs/bilevel/pcx.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

// The count sits in the low six bits of a run byte, so 63 is the longest run: 100 equal bytes
// become runs of 63 and 37.
constexpr int kRunMax = 63;
constexpr uint8_t kRunFlag = 0xC0;
constexpr uint8_t kPaletteMark = 0x0C;

// Stores the low byte first whatever the host's order. Bits above 16 are dropped; the size limits
// in pcx_write keep the width, height and plane row length within 0xFFFF.
void put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The file's planes for an image depth.
struct PcxPlanes {
  int plane_bits, planes;
  uint32_t plane_bytes;
};

// Splits 4-bit pixels into four 1-bit planes and 24-bit pixels into three byte planes; other
// depths stay one plane of their own depth. The row length rounds up to whole bytes: 10 pixels at
// 4 bits give (10 * 1 + 7) / 8 = 2 bytes a plane.
PcxPlanes planes_of(const BitmapHeaderBlock *h) {
  PcxPlanes p{h->bits, 1, 0};
  if (h->bits == 4) p = {1, 4, 0};
  if (h->bits == 24) p = {8, 3, 0};
  p.plane_bytes = uint32_t((int64_t(h->width) * p.plane_bits + 7) / 8);
  return p;
}

// An empty write succeeds without touching the stream, and a short write counts as a failure.
bool write_all(StreamRecord *s, const void *data, int64_t n) {
  return n == 0 || stream_write(s, data, int(n)) == n;
}

int write_header(StreamRecord *s, const BitmapHeaderBlock *h, const PcxPlanes &p) {
  uint8_t b[PCX_HEADER_BYTES] = {};
  b[0] = 0x0A;
  b[1] = h->bits <= 4 ? 2 : 5;
  b[2] = 1;
  b[3] = uint8_t(p.plane_bits);
  // The corners are inclusive, so a width of 640 is stored as 639; a width or height of 0 must be
  // refused before this call.
  put16(b + 8, uint32_t(h->width - 1));
  put16(b + 10, uint32_t(h->height - 1));
  put16(b + 12, uint32_t(h->x_resolution));
  put16(b + 14, uint32_t(h->y_resolution));
  // Sixteen entries fill bytes 16 to 63, all the room there is before byte 65, so the 256 entries
  // of an 8-bit image follow the rows instead.
  if (h->bits <= 4) {
    for (int i = 0; i < (1 << h->bits); ++i) {
      b[16 + 3 * i] = h->palette[i].red;
      b[17 + 3 * i] = h->palette[i].green;
      b[18 + 3 * i] = h->palette[i].blue;
    }
  }
  b[65] = uint8_t(p.planes);
  put16(b + 66, p.plane_bytes);
  put16(b + 68, h->bits == 24 ? 0 : 1);
  return write_all(s, b, PCX_HEADER_BYTES) ? 0 : IMG_ERR_WRITE;
}

// One plane row of the image row: bit `bit` of every 4-bit pixel, or one
// colour of the blue, green, red pixels.
void take_plane(const BitmapHeaderBlock *h, const uint8_t *row, int plane, uint8_t *out,
                uint32_t length) {
  std::memset(out, 0, length);
  for (int32_t x = 0; x < h->width; ++x) {
    if (h->bits == 24) {
      out[x] = row[3 * x + 2 - plane];
    } else {
      // The even pixel is in the high nibble. A byte 0xA3 holds pixels 10 and 3: plane 0 gets bits
      // 0 and 1, which is 0x40, and plane 1 gets 1 and 1, which is 0xC0.
      const int v = (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
      if ((v >> plane) & 1) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
}

}  // namespace

// The caller must give `out` room for 2 * length bytes, reached when no two neighbours are equal
// and every value is 0xC0 or more. The bytes 05 05 05 C1 become C3 05 C1 C1.
int64_t pcx_encode_line(const uint8_t *line, int64_t length, uint8_t *out) {
  int64_t n = 0;
  for (int64_t i = 0; i < length;) {
    const uint8_t v = line[i];
    int run = 1;
    while (run < kRunMax && i + run < length && line[i + run] == v) ++run;
    // A lone value of 0xC0 or more would read back as a run byte, so it is written as a run of
    // one.
    if (run == 1 && v < kRunFlag) {
      out[n++] = v;
    } else {
      out[n++] = uint8_t(kRunFlag | run);
      out[n++] = v;
    }
    i += run;
  }
  return n;
}

extern "C" KORV_WRITER(pcx_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24) return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0 || header->width > 0xFFFF ||
      header->height > 0xFFFF)
    return IMG_ERR_BAD_DATA;
  const PcxPlanes p = planes_of(header);
  int rc = write_header(stream, header, p);
  if (rc < 0) return rc;
  const int32_t fetch = dib_bytes_per_line(header->width, bits);
  ZeroedBlock row, plane, coded;
  // A coded line is at most twice as long as the line.
  if (!row.allocate(uint64_t(fetch) + 8) || !plane.allocate(uint64_t(p.plane_bytes) + 8) ||
      !coded.allocate(2 * uint64_t(p.plane_bytes) + 8))
    return IMG_ERR_NO_MEMORY;
  // Rows of 1, 2 and 8 bits already have the file's layout and are coded straight from the source
  // row.
  const bool split = bits == 4 || bits == 24;
  for (int32_t r = 0; r < header->height; ++r) {
    rc = source(frame, row.data(), r, fetch);
    if (rc < 0) return rc;
    for (int k = 0; k < p.planes; ++k) {
      const uint8_t *line = row.data();
      if (split) {
        take_plane(header, row.data(), k, plane.data(), p.plane_bytes);
        line = plane.data();
      }
      // Each plane row is coded by itself, so no run crosses into the next plane or row, and the
      // padding of the fetched row is left out.
      const int64_t n = pcx_encode_line(line, p.plane_bytes, coded.data());
      if (!write_all(stream, coded.data(), n)) return IMG_ERR_WRITE;
    }
  }
  if (bits == 8) {
    uint8_t tail[1 + 768];
    tail[0] = kPaletteMark;
    for (int i = 0; i < 256; ++i) {
      tail[1 + 3 * i] = header->palette[i].red;
      tail[2 + 3 * i] = header->palette[i].green;
      tail[3 + 3 * i] = header->palette[i].blue;
    }
    if (!write_all(stream, tail, sizeof tail)) return IMG_ERR_WRITE;
  }
  return 0;
}
