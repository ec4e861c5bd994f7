// The TIFF reader: finds the page through the page index or the directory
// chain, announces its header and runs the decoder of its compression.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/jbig.h"
#include "codecs/bilevel/tiff_read.h"
#include "codecs/tone/jpeg_decode.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

#pragma weak jp2_read

namespace {

constexpr uint32_t kSelectorFlag = 0x40000000u;
constexpr TiffWalkBounds kBounds{3, TIFF_MAX_ENTRIES, 5, 500};

// What the page argument asks for.
struct Request {
  uint32_t page = 0;
  uint32_t tile = 0;
  int32_t selector = 0;
  int64_t base = 0;
};

Request decode_argument(uint32_t first, StreamRecord *stream) {
  Request q;
  if (!(first & READER_PAGE_FLAG)) {
    q.base = first;
    return q;
  }
  q.base = stream_seek(stream, 0, 1);
  if (first & kSelectorFlag) {
    q.selector = -int32_t(first);
    return q;
  }
  q.page = first & 0xFFFF;
  // Any of bits 16-29: tile numbers that are multiples of 4096 count too.
  if (first & 0x3FFF0000u) q.tile = (first >> 16) & 0x3FFF;
  return q;
}

// Owned pieces of one read, released on every return.
struct ReadState {
  TiffPageInfo *page = nullptr;
  BitmapHeaderBlock *header = nullptr;
  TiffIfdEntry *entries = nullptr;
  uint8_t *scratch = nullptr;
  char temp_path[1024] = {};
  ~ReadState() {
    if (page) {
      if (page->planar_stream) {
        stream_close_file(page->planar_stream);
        plat_file_delete(temp_path);
      }
      mem_free(page->strip_offsets);
      mem_free(page->strip_counts);
    }
    mem_free(page);
    mem_free(header);
    mem_free(entries);
    mem_free(scratch);
  }
};

inline bool read_at(StreamRecord *s, const TiffPageInfo *p, uint64_t offset, void *out, size_t n) {
  return tiff_read_at(s, p, offset, out, n);
}

// The single JPEG stream of a page.
int read_jpeg_stream(TiffPageInfo *p, StreamRecord *s, LineSink line, void *user,
                     HeaderSink header) {
  uint8_t word[2] = {0, 0};
  const uint32_t jif = uint32_t(p->jpeg_stream_offset);
  read_at(s, p, jif, word, 2);
  const bool soi_there = word[0] == 0xFF && word[1] == 0xD8;
  if (p->rows_per_strip < p->height) jpeg_set_strip_rows(int(p->rows_per_strip));
  if (p->jpeg_tables_offset) {
    uint32_t tables = p->base_offset + (p->jpeg_tables_offset & 0x7FFFFFFFu);
    if (p->photometric == 2 && p->compression == 7) tables |= 0x80000000u;
    jpeg_set_tables_offset(tables);
  }
  int64_t start = int64_t(p->base_offset) + jif;
  if (!(soi_there && jif != 768)) {
    int64_t strip = tiff_strip_seek(s, 0, p);
    uint8_t first[2] = {0, 0};
    if (strip >= 0 && read_at(s, p, uint64_t(strip), first, 2) && first[0] == 0xFF &&
        first[1] == 0xD8)
      start = int64_t(p->base_offset) + strip;
  }
  int rc = jpeg_read(uint32_t(start), line, user, header, s);
  // The slot takes the page's resolution, which the JPEG stream may lack.
  if (rc >= 0 && user && header == decode_header_to_slot)
    slot_set_resolution(static_cast<DecodeFrame *>(user)->slot, int(p->x_resolution),
                        int(p->y_resolution));
  jpeg_set_strip_rows(0);
  return rc;
}

// Joins the planes gathered in the temporary stream into bitmap rows.
int deliver_planes(TiffPageInfo *p, LineSink line, void *user) {
  const int32_t plane_row = dib_bytes_per_line(int32_t(p->width), int32_t(p->bits_per_sample));
  const int64_t plane_size = int64_t(p->height) * plane_row;
  const int planes = p->samples_per_pixel;
  size_t bytes;
  if (!mem_size_product(uint64_t(plane_row), 4, uint64_t(p->row_size) + 64, &bytes))
    return IMG_ERR_NO_MEMORY;
  auto *block = static_cast<uint8_t *>(mem_alloc(bytes));
  if (!block) return IMG_ERR_NO_MEMORY;
  std::memset(block, 0, bytes);
  uint8_t *plane[4] = {block, block + plane_row, block + 2 * size_t(plane_row),
                       block + 3 * size_t(plane_row)};
  uint8_t *out = block + 4 * size_t(plane_row);
  int rc = 0;
  for (uint32_t r = 0; r < p->height && rc >= 0; ++r) {
    for (int k = 0; k < 4; ++k) {
      if (k < planes)
        stream_read_full_at(p->planar_stream, k * plane_size + int64_t(r) * plane_row, plane[k],
                            plane_row);
    }
    tiff_planar_interleave(p, out, plane[2], plane[1], plane[0], plane[3]);
    rc = line(out, user, int(r), p->row_size);
  }
  mem_free(block);
  return rc < 0 ? rc : 0;
}

int run_decoder(TiffPageInfo *p, StreamRecord *s, TiffRowSink *sink) {
  switch (p->compression) {
    case 1: return tiff_decode_raw_strips(p, s, sink);
    case 2: case 3: case 4: case TIFF_COMPRESSION_T4_2D: return tiff_decode_ccitt_strips(p, s, sink);
    case 5: return tiff_decode_lzw_strips(p, s, sink);
    case 6: case 7: return tiff_decode_jpeg_strips(p, s, sink);
    case 32773: return tiff_decode_packbits_strips(p, s, sink);
    case 8: case 32946: return tiff_decode_deflate_strips(p, s, sink);
    case 9: case 32780: case 34661: return tiff_decode_jbig(p, s, sink);
    default: return IMG_ERR_FALLBACK;
  }
}

// The sample selector serves uncompressed chunky 8-bit pages only, and one
// of their samples.
bool selector_fits(const TiffPageInfo *p) {
  return p->compression == 1 && p->planar_configuration != 2 && p->bits_per_sample == 8 &&
         p->sample_selector < p->samples_per_pixel;
}

// YCbCr subsampling factors: the tag's, else the format's default 2 x 2.
bool set_subsampling(TiffPageInfo *p) {
  uint32_t h = uint32_t(p->ycbcr_subsampling) & 0xFFFF, v = uint32_t(p->ycbcr_subsampling) >> 16;
  if (p->ycbcr_subsampling == 0) h = v = 2;
  auto ok = [](uint32_t f) { return f == 1 || f == 2 || f == 4; };
  if (p->photometric == 6 && (!ok(h) || !ok(v))) return false;
  p->ycbcr_h = ok(h) ? int32_t(h) : 1;
  p->ycbcr_v = ok(v) ? int32_t(v) : 1;
  return true;
}

}  // namespace

extern "C" KORV_READER(tiff_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  ReadState st;
  st.page = static_cast<TiffPageInfo *>(mem_alloc(sizeof(TiffPageInfo)));
  if (!st.page) return IMG_ERR_NO_MEMORY;
  std::memset(st.page, 0, sizeof(TiffPageInfo));
  TiffPageInfo *p = st.page;
  const Request q = decode_argument(first, stream);
  if (q.base < 0) return IMG_ERR_READ;
  const int64_t size = stream_extent(stream);
  if (size < q.base + 8) return IMG_ERR_BAD_DATA;
  p->base_offset = uint32_t(q.base);
  p->file_size = uint64_t(size - q.base);
  p->sample_selector = q.selector;

  uint8_t head[16] = {};
  if (!read_at(stream, p, 0, head, 8)) return IMG_ERR_BAD_DATA;
  const uint16_t mark = uint16_t(head[0] << 8 | head[1]);
  if (mark != TIFF_MARK_II && mark != TIFF_MARK_MM) return IMG_ERR_UNKNOWN;
  p->byte_order = mark;
  uint32_t ifd;
  std::memcpy(&ifd, head + 4, 4);
  tiff_swap32_if_mm(&ifd, p->byte_order, 1);

  st.entries = static_cast<TiffIfdEntry *>(mem_alloc(sizeof(TiffIfdEntry) * TIFF_MAX_ENTRIES));
  if (!st.entries) return IMG_ERR_NO_MEMORY;
  uint32_t counter = 0;
  if (read_at(stream, p, 8, head + 8, 8) && std::memcmp(head + 8, TIFF_INDEX_SIGNATURE, 4) == 0) {
    // The page index: one slot per page after the page count.
    uint32_t pages = 0, slot = 0;
    if (!read_at(stream, p, 16, &pages, 4)) return IMG_ERR_BAD_DATA;
    tiff_swap32_if_mm(&pages, p->byte_order, 1);
    if (pages == 0) return IMG_ERR_PAGE;
    // Pages past the index's slots are reached through the chain from the
    // last page it holds.
    const uint32_t indexed = std::min<uint32_t>(q.page, pages - 1);
    if (!read_at(stream, p, 20 + 4ull * indexed, &slot, 4)) return IMG_ERR_PAGE;
    tiff_swap32_if_mm(&slot, p->byte_order, 1);
    if (slot == 0) return IMG_ERR_PAGE;
    ifd = slot;
    counter = indexed;
  }
  int entries = 0;
  // A chain that ends before the page is no page, tiled or not: a tiled file
  // must not answer every later page number with its last page.
  int rc = tiff_walk(stream, p, st.entries, ifd, counter, q.page, kBounds, &entries);
  if (rc < 0) return rc;
  // Bits 16-29 name a tile; on a page without tiles they are a page number
  // past the 16 bits of the page field.
  if (q.tile && !p->tile_selector) return IMG_ERR_PAGE;

  if (!set_subsampling(p)) return IMG_ERR_BAD_DATA;
  if (p->tile_selector) {
    const uint32_t planes =
        p->planar_configuration == 2 && p->samples_per_pixel > 1 ? uint32_t(p->samples_per_pixel) : 1;
    if (q.tile >= tiff_strip_count(p) / planes) return IMG_ERR_BAD_DATA;
    p->tile_selector = int32_t(q.tile) + 1;
  }
  if (p->sample_selector > 0 && !selector_fits(p)) return IMG_ERR_BAD_DATA;

  const int32_t c = p->compression;
  const bool jpeg_stream = (c == 7 && p->rows_per_strip >= p->height) ||
                           (c == 6 && p->jpeg_dc_tables_offset == 0) ||
                           (p->jpeg_stream_offset != 0 && c != 4 && c != 5);
  if (jpeg_stream && !(c == 7 && tiff_strip_count(p) > 1))
    return read_jpeg_stream(p, stream, line, user, header);
  if (c == 32008 || c == 32010) {
    stream_seek(stream, p->base_offset, 0);
    return IMG_ERR_FALLBACK;
  }
  if (c == 33003 || c == 34712) {
    if (!jp2_read) return IMG_ERR_JP2_PLUGIN;
    const int64_t at = tiff_strip_seek(stream, 0, p);
    if (at < 0) return int(at);
    return jp2_read(uint32_t(int64_t(p->base_offset) + at), line, user, header, stream);
  }

  st.header = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!st.header) return IMG_ERR_NO_MEMORY;
  std::memset(st.header, 0, sizeof(BitmapHeaderBlock));
  BitmapHeaderBlock *h = st.header;
  tiff_page_header(p, h);
  TiffRowLayout layout;
  if (tiff_row_layout(p, &layout) < 0 || p->row_size <= 0) return IMG_ERR_BAD_DATA;
  // Before the slot is made: every strip in the file and able to hold its rows.
  rc = tiff_check_strips(p, stream, layout);
  if (rc < 0) return rc;
  if (p->photometric == 3 && p->colour_map_offset) {
    if (tiff_read_colormap(p->colour_map_offset, h, stream, p) < 0) return IMG_ERR_NO_MEMORY;
  } else if (p->samples_per_pixel == 4 && p->bits_per_sample == 1) {
    palette_build(h, "dither");
  } else if (h->bits <= 8 || h->bits == 16) {
    palette_build(h, "tiff");
    // Shallow greys on an even ramp; two-bit greys arrive as 0, 4, 8 and 12.
    const bool grey = p->photometric <= 1 && p->samples_per_pixel == 1 && h->bits == 4;
    if (grey && p->bits_per_sample == 4)
      for (int v = 0; v < 16; ++v)
        h->palette[v].red = h->palette[v].green = h->palette[v].blue = uint8_t(17 * v);
    if (grey && p->bits_per_sample == 2)
      for (int v = 0; v < 4; ++v)
        h->palette[4 * v].red = h->palette[4 * v].green = h->palette[4 * v].blue = uint8_t(85 * v);
  }
  if (p->sample_selector > 0) {
    BitmapHeaderBlock shown = *h;
    shown.bits = 8;
    shown.compression = 0;
    shown.image_size = uint32_t(int64_t(dib_bytes_per_line(h->width, 8)) * h->height);
    palette_build(&shown, "tiff");
    rc = header(&shown, user);
  } else {
    rc = header(h, user);
  }
  if (rc < 0) return rc;
  // A page the reader does not decode goes to the fallback decoder: it needs
  // no conversion room, which its width alone would size.
  if (!tiff_decodes_compression(p->compression)) return IMG_ERR_FALLBACK;

  // Conversion room of the row sink: a coded row and two bitmap rows.
  const uint64_t half = uint64_t(std::max<int64_t>(
                            {layout.row_bytes, int64_t(p->row_size),
                             int64_t(dib_bytes_per_line(h->width, 32)) * 2,
                             int64_t(p->width) * p->samples_per_pixel * 4})) +
                        64;
  size_t scratch_bytes;
  if (!mem_size_product(half, 2, 0, &scratch_bytes)) return IMG_ERR_NO_MEMORY;
  st.scratch = static_cast<uint8_t *>(mem_alloc(scratch_bytes));
  if (!st.scratch) return IMG_ERR_NO_MEMORY;
  TiffRowSink sink{line, user, p, st.scratch, scratch_bytes, layout, 1};

  if (layout.planes > 1) {
    int error = 0;
    p->planar_stream = stream_open_temp(st.temp_path, sizeof st.temp_path, 0, &error);
    if (!p->planar_stream) return IMG_ERR_CREATE;
  }
  rc = run_decoder(p, stream, &sink);
  if (rc < 0) return rc;
  if (layout.planes > 1) rc = deliver_planes(p, line, user);
  return rc < 0 ? rc : 0;
}
