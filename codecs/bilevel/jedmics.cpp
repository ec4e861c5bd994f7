// JEDMICS C4: a 128-byte header, an index of tiles and the image cut into
// tiles of 512 x 512 pels, each a Group 4 (T.6) stream of its own. The
// reader decodes one tile a call; the tiled decode asks for each in turn.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/bilevel/ccitt_decode_internal.h"
#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/tone/probe_read.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

constexpr int kEdge = JEDMICS_TILE_EDGE;
constexpr int kEdgeBytes = kEdge / 8;
constexpr int kHeaderBytes = 128;
constexpr int kManyTiles = 253;  // from here on the count byte is 0
constexpr size_t kMaxTileCode = 0xFFFF;  // the index keeps 16 bits of size
constexpr char kIdentification[] = "Corvane Software - JEDMICS C4 writer.";

inline int le16(const uint8_t *p) { return p[0] | p[1] << 8; }
inline int be16(const uint8_t *p) { return p[0] << 8 | p[1]; }

struct Geometry {
  int width, height, across, down, tiles;
};

Geometry geometry_of(int width, int height) {
  Geometry g{width, height, (width + kEdge - 1) / kEdge, (height + kEdge - 1) / kEdge, 0};
  g.tiles = g.across * g.down;
  return g;
}

// The resolution field, stored big-endian and read as little-endian.
int resolution_of(int stored) {
  switch (stored) {
    case 0x0000: case 0xC800: return 200;
    case 0x2C01: return 300;
    case 0x5802: return 600;
    case 0x6400: return 100;
    case 0x9001: return 400;
    case 0xF000: return 240;
    case 0xB004: return 1200;
    default: return stored;
  }
}

class Block {
 public:
  ~Block() { mem_free(data_); }
  uint8_t *allocate(size_t n) {
    data_ = static_cast<uint8_t *>(mem_alloc(n ? n : 1));
    return data_;
  }
  uint8_t *data() const { return data_; }

 private:
  uint8_t *data_ = nullptr;
};

// Offset of tile `tile`'s data from the header: the sizes of the entries
// stored before the entry that carries its number (the low eight bits),
// or before the tile's own place when no entry carries it.
int64_t tile_offset(const uint8_t *index, int tiles, int tile) {
  const uint8_t wanted = uint8_t(tile);
  int entry = tile;
  if (index[4 * tile] != wanted) {
    for (int i = 0; i < tiles; ++i)
      if (index[4 * i] == wanted) {
        entry = i;
        break;
      }
  }
  int64_t at = kHeaderBytes + 4 * int64_t(tiles);
  for (int i = 0; i < entry; ++i) at += be16(index + 4 * i + 2);
  return at;
}

void tile_header(BitmapHeaderBlock *h, int dpi_x, int dpi_y) {
  std::memset(h, 0, sizeof *h);
  h->size = IMG_HEADER_BYTES;
  h->width = kEdge;
  h->height = kEdge;
  h->planes = 1;
  h->bits = 1;
  h->image_size = uint32_t(dib_bytes_per_line(kEdge, 1) * kEdge);
  h->x_resolution = dpi_x;
  h->y_resolution = dpi_y;
  h->palette[0] = PaletteEntry{0, 0, 0, 0};
  h->palette[1] = PaletteEntry{255, 255, 255, 0};
}

}  // namespace

bool jedmics_detect(const ProbeInput &in) {
  static const uint8_t kStart[4] = {0x80, 0x00, 0x00, 0x00};
  return probe_begins_with(in, kStart, sizeof kStart);
}

extern "C" {

int jedmics_tile_info(StreamRecord *stream, int *width, int *height) {
  if (!stream || !width || !height) return IMG_ERR_BAD_DATA;
  uint8_t head[8];
  if (stream_read_full(stream, head, sizeof head) != int64_t(sizeof head)) return IMG_ERR_READ;
  *width = 8 * le16(head + 6);
  *height = le16(head + 4);
  return 0;
}

KORV_READER(jedmics_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int tile = 0;
  int64_t base;
  if (first & READER_PAGE_FLAG) {
    tile = int((first >> 16) & 0x7FFF);
    base = stream_seek(stream, 0, 1);
  } else {
    base = int64_t(first);
  }
  uint8_t head[kHeaderBytes];
  if (base < 0 || stream_read_full_at(stream, base, head, kHeaderBytes) != kHeaderBytes)
    return IMG_ERR_READ;
  const Geometry g = geometry_of(8 * le16(head + 6), le16(head + 4));
  if (g.tiles <= 0) return IMG_ERR_BAD_DATA;
  if (tile >= g.tiles) return IMG_ERR_PAGE;
  const int dpi = resolution_of(le16(head + 38));

  Block index;
  if (!index.allocate(size_t(4) * g.tiles)) return IMG_ERR_NO_MEMORY;
  if (stream_read_full(stream, index.data(), 4 * int64_t(g.tiles)) != 4 * int64_t(g.tiles))
    return IMG_ERR_READ;
  const int64_t at = base + tile_offset(index.data(), g.tiles, tile);
  if (stream_seek(stream, at, 0) != at) return IMG_ERR_READ;

  BitmapHeaderBlock h;
  tile_header(&h, dpi, dpi);
  int rc = header(&h, user);
  if (rc < 0) return rc;

  TiffPageInfo page{};
  page.width = kEdge;
  page.height = kEdge;
  page.compression = 4;
  page.fill_order = 1;
  page.photometric = 1;
  Block io;
  if (!io.allocate(IO_BLOCK_SIZE + 100)) return IMG_ERR_NO_MEMORY;
  int decoded = 0;
  rc = ccitt_run_g4(io.data(), kEdge, 0, &page, stream, line, user, &decoded);
  if (rc < 0) return rc;
  // A cut or damaged tile is no tile: its missing rows would pass as white.
  return decoded < kEdge ? IMG_ERR_BAD_DATA : 0;
}

}  // extern "C"

namespace {

// Rows of one tile of the band for the encoder.
struct TileSource {
  SaveFrame frame;  // first: the encoder hands its address back
  const uint8_t *band;
  int64_t band_row;
  int column;
};

int tile_row(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  auto *t = reinterpret_cast<TileSource *>(frame);
  if (row < 0 || row >= kEdge) return IMG_ERR_BAD_DATA;
  std::memcpy(buffer, t->band + row * t->band_row + int64_t(t->column) * kEdgeBytes,
              size_t(std::min(length, kEdgeBytes)));
  if (length > kEdgeBytes) std::memset(buffer + kEdgeBytes, 0xFF, size_t(length - kEdgeBytes));
  return 0;
}

int write_all(StreamRecord *s, const void *data, int n) {
  return stream_write(s, data, n) == n ? 0 : IMG_ERR_WRITE;
}

int write_header(StreamRecord *s, const Geometry &g, int x_dpi) {
  uint8_t h[kHeaderBytes] = {};
  h[0] = 0x80;
  h[4] = uint8_t(g.height);
  h[5] = uint8_t(g.height >> 8);
  const int row_bytes = (g.width + 7) / 8;
  h[6] = uint8_t(row_bytes);
  h[7] = uint8_t(row_bytes >> 8);
  const uint32_t data = uint32_t(kHeaderBytes + 4 * g.tiles);
  h[8] = uint8_t(data >> 24);
  h[9] = uint8_t(data >> 16);
  h[10] = uint8_t(data >> 8);
  h[11] = uint8_t(data);
  h[12] = g.tiles < kManyTiles ? uint8_t(g.tiles) : 0;
  h[29] = 1;
  h[36] = g.tiles < kManyTiles ? 4 : 6;
  const int dpi = x_dpi == 300 || x_dpi == 100 || x_dpi == 400 ? x_dpi : 200;
  h[38] = uint8_t(dpi >> 8);
  h[39] = uint8_t(dpi);
  std::memcpy(h + 41, kIdentification, sizeof kIdentification - 1);
  return write_all(s, h, kHeaderBytes);
}

// Fills the band of rows [top, top + 512) with the image rows, white beyond.
int fill_band(uint8_t *band, int64_t band_row, const Geometry &g, int top, RowSource source,
              SaveFrame *frame) {
  std::memset(band, 0xFF, size_t(band_row * kEdge));
  const int packed = (g.width + 7) / 8;
  for (int r = 0; r < kEdge && top + r < g.height; ++r) {
    uint8_t *at = band + r * band_row;
    int rc = source(frame, at, top + r, packed);
    if (rc < 0) return rc;
    if (g.width & 7) at[packed - 1] |= uint8_t(0xFF >> (g.width & 7));
  }
  return 0;
}

}  // namespace

extern "C" KORV_WRITER(jedmics_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  if (header->bits != 1) return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0 || header->height > 0xFFFF ||
      (header->width + 7) / 8 > 0xFFFF)
    return IMG_ERR_BAD_DATA;
  const Geometry g = geometry_of(header->width, header->height);
  const int64_t start = stream_seek(stream, 0, 1);
  int rc = write_header(stream, g, header->x_resolution);
  Block index, band;
  const int64_t band_row = int64_t(g.across) * kEdgeBytes;
  if (!index.allocate(size_t(4) * g.tiles) || !band.allocate(size_t(band_row * kEdge)))
    return IMG_ERR_NO_MEMORY;
  std::memset(index.data(), 0, size_t(4) * g.tiles);
  if (rc >= 0) rc = write_all(stream, index.data(), 4 * g.tiles);

  BitmapHeaderBlock tile_h = *header;
  tile_h.width = kEdge;
  tile_h.height = kEdge;
  tile_h.compression = IMG_COMPRESSION_PACKED;
  TileSource tile{};
  tile.band = band.data();
  tile.band_row = band_row;
  for (int down = 0; down < g.down && rc >= 0; ++down) {
    rc = fill_band(band.data(), band_row, g, down * kEdge, source, frame);
    for (int across = 0; across < g.across && rc >= 0; ++across) {
      tile.column = across;
      const int64_t before = stream_seek(stream, 0, 1);
      rc = ccitt_encode_g4(stream, &tile_h, tile_row, &tile.frame, 0, CCITT_OUTPUT_G4);
      const int64_t size = stream_seek(stream, 0, 1) - before;
      // A size the index cannot hold would misplace every later tile.
      if (rc >= 0 && (size < 0 || uint64_t(size) > kMaxTileCode)) rc = IMG_ERR_WRITE;
      const int n = down * g.across + across;
      uint8_t *entry = index.data() + 4 * n;
      entry[0] = uint8_t(n);
      entry[2] = uint8_t(size >> 8);
      entry[3] = uint8_t(size);
    }
  }
  if (rc < 0) return rc;
  if (stream_seek(stream, start + kHeaderBytes, 0) != start + kHeaderBytes) return IMG_ERR_WRITE;
  return write_all(stream, index.data(), 4 * g.tiles);
}
