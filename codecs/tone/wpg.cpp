// WPG version 1 reader: the records up to the end record, the bitmap record
// met on the way and its colour map; little-endian.
#include <algorithm>
#include <cstring>

#include "codecs/tone/raster_io.h"
#include "core/slot.h"

using namespace raster_io;

namespace {

constexpr int kWpgHeaderBytes = 16;
constexpr int kBitmap1 = 0x0B, kColourMap = 0x0E, kStart = 0x0F, kEnd = 0x10, kBitmap2 = 0x14;
constexpr int kMapEntries = 256;
constexpr int64_t kRunBytes = 127;  // most row bytes one 2-byte packet gives

struct WpgBitmap {
  bool found = false;
  int64_t data_at = 0;  // first row byte
  int width = 0, height = 0, depth = 0;
};

// Record length after the type byte: one byte below 0xFF, else 0xFF and a
// word w: w itself, or with bit 15 set (w & 0x7FFF) << 16 | the next word.
// The bytes taken go to *used.
int64_t record_length(const uint8_t *b, int *used) {
  if (b[0] != 0xFF) {
    *used = 1;
    return b[0];
  }
  uint32_t w = load_le16(b + 1);
  if (!(w & 0x8000)) {
    *used = 3;
    return w;
  }
  *used = 5;
  return int64_t(w & 0x7FFF) << 16 | load_le16(b + 3);
}

// Walks the records to the end record.
int walk_records(StreamRecord *s, int64_t at, WpgBitmap *bm, BitmapHeaderBlock *h, bool *have_map) {
  for (;;) {
    uint8_t b[6] = {};
    if (stream_read_full_at(s, at, b, 6) < 2) return IMG_ERR_BAD_DATA;
    int used;
    const int64_t length = record_length(b + 1, &used);
    const int64_t data = at + 1 + used;
    const int type = b[0];
    if (type == kEnd) return 0;
    if (type == kBitmap1 || type == kBitmap2) {
      const int fixed = type == kBitmap1 ? 10 : 20;
      uint8_t f[20];
      if (stream_read_full_at(s, data, f, fixed) < fixed) return IMG_ERR_BAD_DATA;
      const uint8_t *size = f + (type == kBitmap1 ? 0 : 10);
      *bm = WpgBitmap{true, data + fixed, load_le16(size), load_le16(size + 2), load_le16(size + 4)};
    } else if (type == kColourMap) {
      uint8_t map[4 + 3 * kMapEntries];
      const int64_t got = stream_read_full_at(s, data, map, std::min<int64_t>(length, sizeof map));
      if (got >= 4) {
        const int count = std::min<int>({load_le16(map + 2), kMapEntries, int((got - 4) / 3)});
        for (int i = 0; i < count; ++i) {
          const uint8_t *e = map + 4 + 3 * i;
          h->palette[i] = PaletteEntry{e[2], e[1], e[0], 0};
        }
        *have_map = true;
      }
    }
    at = data + length;
  }
}

// Run-length packets into rows of `length` bytes: c & 0x80 with n = c & 0x7F
// repeats the next byte n times (n = 0: the next byte gives n and 0xFF is
// repeated); c from 1 to 0x7F copies c bytes; c = 0: the next byte gives n
// and the row is delivered n times. Runs stop at the end of the row.
int wpg_read_rows(Input *in, const BitmapHeaderBlock &h, int64_t length, LineSink line, void *user) {
  const int64_t stride = dib_bytes_per_line(h.width, h.bits);
  Block row;
  if (!row.allocate(uint64_t(std::max(stride, length)) + 4)) return IMG_ERR_NO_MEMORY;
  uint8_t *r = row.data();
  int64_t at = 0;
  int y = 0;
  auto deliver = [&](int times) {
    for (int i = 0; i < times && y < h.height; ++i, ++y) {
      int rc = line(r, user, y, int(stride));
      if (rc < 0) return rc;
    }
    return 0;
  };
  while (y < h.height) {
    int c = in->next();
    if (c < 0) return IMG_ERR_READ;
    int rc = 0;
    if (c & 0x80) {
      int n = c & 0x7F, v = in->next();
      if (v < 0) return IMG_ERR_READ;
      if (n == 0) {
        n = v;
        v = 0xFF;
      }
      int64_t take = std::min<int64_t>(n, length - at);
      std::memset(r + at, v, size_t(take));
      at += take;
    } else if (c != 0) {
      int64_t take = std::min<int64_t>(c, length - at);
      if (in->read(r + at, take) < take || !in->skip(c - take)) return IMG_ERR_READ;
      at += take;
    } else {
      int n = in->next();
      if (n < 0) return IMG_ERR_READ;
      rc = deliver(n);
    }
    if (rc >= 0 && at == length) {
      rc = deliver(1);
      at = 0;
    }
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

extern "C" KORV_READER(wpg_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  uint8_t head[kWpgHeaderBytes];
  if (stream_read_full(stream, head, kWpgHeaderBytes) < kWpgHeaderBytes) return IMG_ERR_BAD_DATA;
  BitmapHeaderBlock h;
  header_init(&h, 1, 1, 8);
  WpgBitmap bm;
  bool have_map = false;
  if ((rc = walk_records(stream, offset + kWpgHeaderBytes, &bm, &h, &have_map)) < 0) return rc;
  if (!bm.found) return IMG_ERR_STRUCTURE;
  if (bm.depth != 1 && bm.depth != 4 && bm.depth != 8 && bm.depth != 24) return IMG_ERR_BAD_DATA;
  PaletteEntry palette[256];
  std::memcpy(palette, h.palette, sizeof palette);
  header_init(&h, bm.width, bm.height, bm.depth);
  if (bm.depth <= 8) {
    if (have_map) std::memcpy(h.palette, palette, sizeof palette);
    else palette_build(&h, bm.depth == 4 ? "pcx" : "tiff");
  }
  const int64_t length = bm.depth == 24 ? 3 * int64_t(bm.width) : (int64_t(bm.width) * bm.depth + 7) / 8;
  // A row takes 2 bytes per kRunBytes, a repeat packet serves 255 rows.
  const int64_t need = (int64_t(bm.height) + 255) / 256 * (2 + 2 * ((length + kRunBytes - 1) / kRunBytes));
  if (h.width > 0 && !stream_holds(stream, bm.data_at, need)) return IMG_ERR_READ;
  if ((rc = header(&h, user)) < 0) return rc;
  if (stream_seek(stream, bm.data_at, 0) != bm.data_at) return IMG_ERR_READ;
  Input in(stream);
  if (!in.ok()) return IMG_ERR_NO_MEMORY;
  return wpg_read_rows(&in, h, length, line, user);
}
