// The PNG reader: walks the chunks, inflates the image data with the
// library's own inflate, undoes the row filters, places Adam7 passes and
// delivers rows in the core's bitmap forms.
#include "codecs/tone/png_read.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codecs/codec_bytes.h"
#include "codecs/tone/inflate.h"
#include "codecs/tone/png_read_rows.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr size_t kInputPiece = 64 * 1024;

// An owned block from the core allocator, cleared, with 16 bytes to spare.
struct Block {
  ZeroedBlock block;
  bool allocate(uint64_t bytes) { return block.allocate(bytes, 1, 16); }
  uint8_t *data() { return block.data(); }
};

int64_t read_fully(StreamRecord *s, uint8_t *out, int64_t n) {
  int64_t got = 0;
  while (got < n) {
    int ask = int(std::min<int64_t>(n - got, 1 << 30));
    int r = stream_read(s, out + got, ask);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

bool read_exact(StreamRecord *s, uint8_t *out, int64_t n) { return read_fully(s, out, n) == n; }

// ---- Chunk walk ------------------------------------------------------------

int read_ihdr(StreamRecord *s, uint32_t length, PngImage *img) {
  uint8_t b[13];
  if (length < 13 || !read_exact(s, b, 13)) return IMG_ERR_READ;
  img->width = load_be32(b);
  img->height = load_be32(b + 4);
  img->depth = b[8];
  img->colour = b[9];
  img->interlaced = b[12] == 1;
  img->have_header = true;
  if (b[10] != 0 || b[11] != 0 || b[12] > 1) return IMG_ERR_BAD_DATA;
  return 0;
}

int read_plte(StreamRecord *s, uint32_t length, PngImage *img) {
  uint32_t n = length / 3;
  if (n > 256) return IMG_ERR_BAD_DATA;
  if (!read_exact(s, &img->palette[0][0], int64_t(n) * 3)) return IMG_ERR_READ;
  img->palette_entries = int(n);
  img->have_palette = true;
  return 0;
}

int read_trns(StreamRecord *s, uint32_t length, PngImage *img) {
  uint8_t b[256];
  uint32_t n = std::min<uint32_t>(length, 256);
  if (!read_exact(s, b, n)) return IMG_ERR_READ;
  if (img->colour == 3) {
    std::memcpy(img->alpha, b, n);
    img->alpha_entries = int(n);
  } else if (img->colour == 0 && n >= 2) {
    img->key[0] = load_be16(b);
    img->have_key = true;
  } else if (img->colour == 2 && n >= 6) {
    for (int c = 0; c < 3; ++c) img->key[c] = load_be16(b + 2 * c);
    img->have_key = true;
  }
  return 0;
}

int32_t resolution(uint32_t value, int unit) {
  if (unit == 1) return int32_t(double(value) * 0.0254 + 0.5);
  return int32_t(value);
}

int read_phys(StreamRecord *s, uint32_t length, PngImage *img) {
  uint8_t b[9];
  if (length < 9 || !read_exact(s, b, 9)) return IMG_ERR_READ;
  img->x_resolution = resolution(load_be32(b), b[8]);
  img->y_resolution = resolution(load_be32(b + 4), b[8]);
  return 0;
}

// Reads the chunks before the first IDAT; leaves the stream at its data and
// its length in *idat_length.
int walk_chunks(StreamRecord *s, PngImage *img, uint32_t *idat_length) {
  for (;;) {
    uint8_t head[8];
    if (!read_exact(s, head, 8)) return IMG_ERR_READ;
    uint32_t length = load_be32(head);
    if (length > kMaxChunkLength) return IMG_ERR_BAD_DATA;
    int64_t data_at = stream_seek(s, 0, 1);
    int rc = 0;
    if (!std::memcmp(head + 4, "IDAT", 4)) {
      if (!img->have_header) return IMG_ERR_BAD_DATA;
      *idat_length = length;
      return 0;
    }
    if (!std::memcmp(head + 4, "IHDR", 4)) rc = read_ihdr(s, length, img);
    else if (!std::memcmp(head + 4, "PLTE", 4)) rc = read_plte(s, length, img);
    else if (!std::memcmp(head + 4, "tRNS", 4)) rc = read_trns(s, length, img);
    else if (!std::memcmp(head + 4, "pHYs", 4)) rc = read_phys(s, length, img);
    if (rc < 0) return rc;
    stream_seek(s, data_at + int64_t(length) + 4, 0);
  }
}

// ---- Image data input --------------------------------------------------------

// Most bytes one byte of deflate data inflates to: a length of 258 coded in
// as few as two bits.
constexpr uint64_t kInflateRatio = 1032;

// Bytes of image data in the run of IDAT chunks whose data starts at the
// stream position (the first chunk `length` long), no more than the stream
// holds from there; -1 when the stream's extent is unknown. Leaves the
// stream where it was.
int64_t idat_bytes(StreamRecord *s, uint32_t length) {
  const int64_t data_at = stream_seek(s, 0, 1);
  const int64_t held = stream_bytes_from(s, data_at);
  if (held < 0) return -1;
  int64_t total = 0, at = data_at;
  for (;;) {
    total += length;
    if (total >= held) break;
    uint8_t head[8];
    at += int64_t(length) + 4;  // past the data and its CRC
    if (stream_read_full_at(s, at, head, 8) != 8 || std::memcmp(head + 4, "IDAT", 4) != 0) break;
    length = load_be32(head);
    at += 8;
  }
  stream_seek(s, data_at, 0);
  return std::min(total, held);
}

// Gathers the bytes of consecutive IDAT chunks into pieces for the inflate.
struct IdatInput {
  StreamRecord *stream;
  uint32_t left;  // bytes of the current IDAT not yet read
  bool ended;
  uint8_t *buffer;
};

int idat_source(void *context, const uint8_t **data, size_t *length) {
  auto *r = static_cast<IdatInput *>(context);
  size_t fill = 0;
  while (fill < kInputPiece && !r->ended) {
    if (r->left == 0) {
      uint8_t b[12];  // CRC of this chunk, header of the next
      if (!read_exact(r->stream, b, 12) || std::memcmp(b + 8, "IDAT", 4) != 0 ||
          load_be32(b + 4) > kMaxChunkLength) {
        r->ended = true;
        break;
      }
      r->left = load_be32(b + 4);
      continue;
    }
    int64_t want = std::min<int64_t>(r->left, int64_t(kInputPiece - fill));
    int64_t got = read_fully(r->stream, r->buffer + fill, want);
    fill += size_t(got);
    r->left -= uint32_t(got);
    if (got < want) r->ended = true;
  }
  if (!fill) return 0;
  *data = r->buffer;
  *length = fill;
  return 1;
}

// ---- Header ----------------------------------------------------------------

int build_header(PngImage &img, BitmapHeaderBlock *h) {
  if (!img.have_header) return IMG_ERR_BAD_DATA;
  if (img.width == 0 || img.height == 0 || img.width > 0x7FFFFFFFu ||
      img.height > 0x7FFFFFFFu)
    return IMG_ERR_BAD_DATA;
  int bits = png_output_bits(img.colour, img.depth);
  if (bits <= 0) return IMG_ERR_BAD_DATA;
  if (img.colour == 3 && !img.have_palette) return IMG_ERR_BAD_DATA;
  if (uint64_t(img.width) * uint64_t(bits) > 0x7FFFFF00ull) return IMG_ERR_BAD_DATA;
  h->size = IMG_HEADER_BYTES;
  h->width = int32_t(img.width);
  h->height = int32_t(img.height);
  h->planes = 1;
  h->bits = int16_t(bits);
  h->compression = img.colour == 6 ? IMG_COMPRESSION_BGRX : IMG_COMPRESSION_PACKED;
  h->x_resolution = img.x_resolution;
  h->y_resolution = img.y_resolution;
  h->colours_used = h->colours_important = 0;
  h->image_size = uint32_t(uint64_t(dib_bytes_per_line(h->width, bits)) * img.height);
  if (img.colour == 0 || img.colour == 4) palette_build(h, "tiff");
  if (img.colour == 3) png_palette(img, h);
  return 0;
}

// ---- Rows ------------------------------------------------------------------

// The code for image data that ended before the image did: the inflate's
// own error, else bad data (the stream ended cleanly but too soon).
int short_data(int64_t avail) { return avail < 0 ? int(avail) : IMG_ERR_BAD_DATA; }

// The previous and current unfiltered rows (swapped after every row) and
// the converted row.
struct RowBuffers {
  Block a, b, out;
  uint8_t *prev = nullptr, *cur = nullptr;
  bool allocate(uint64_t raw, uint64_t out_bytes) {
    if (!a.allocate(raw + 8) || !b.allocate(raw + 8) || !out.allocate(out_bytes + 8)) return false;
    prev = a.data();
    cur = b.data();
    return true;
  }
};

// Takes the next filtered row of `raw` bytes into rows.cur (unfiltered
// against rows.prev).
int next_row(InflateState *st, RowBuffers &rows, uint64_t raw, int bpp) {
  int64_t avail = inflate_fill(st, size_t(raw + 1));
  if (avail < int64_t(raw + 1)) return short_data(avail);
  const uint8_t *data = inflate_unread(st);
  png_unfilter(data[0], rows.cur, data + 1, rows.prev, size_t(raw), bpp);
  inflate_consume(st, size_t(raw + 1));
  return 0;
}

// Where rows go; the header goes first, once the data has its first row.
struct RowSinks {
  LineSink line;
  HeaderSink header;
  void *user;
};

int read_plain(const PngImage &img, const BitmapHeaderBlock *h, InflateState *st,
               RowSinks sinks) {
  uint64_t raw = png_raw_row_bytes(img, img.width);
  int bpl = dib_bytes_per_line(h->width, h->bits);
  RowBuffers rows;
  if (!rows.allocate(raw, uint64_t(bpl))) return IMG_ERR_NO_MEMORY;
  int bpp = png_filter_bpp(img);
  for (uint32_t y = 0; y < img.height; ++y) {
    int rc = next_row(st, rows, raw, bpp);
    if (rc >= 0 && y == 0) rc = sinks.header(h, sinks.user);
    if (rc < 0) return rc;
    png_convert_row(img, rows.cur, img.width, rows.out.data());
    rc = sinks.line(rows.out.data(), sinks.user, int(y), bpl);
    if (rc < 0) return rc;
    // The row just made is the next row's previous one.
    std::swap(rows.prev, rows.cur);
  }
  return 0;
}

struct Pass {
  int row0, col0, row_step, col_step;
};
const Pass kPasses[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                         {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

uint32_t pass_count(uint32_t size, int first, int step) {
  return size > uint32_t(first) ? (size - uint32_t(first) + uint32_t(step) - 1) / uint32_t(step)
                                : 0;
}

// Places pixel j of a converted pass row at column x of an image row.
void place_pixels(const uint8_t *src, uint32_t count, uint8_t *row, uint32_t x0, int step,
                  int bits) {
  if (bits == 1 || bits == 4) {
    int per = 8 / bits, mask = (1 << bits) - 1;
    for (uint32_t j = 0; j < count; ++j) {
      uint32_t x = x0 + j * uint32_t(step);
      int v = (src[j / per] >> ((per - 1 - int(j % per)) * bits)) & mask;
      int shift = (per - 1 - int(x % per)) * bits;
      uint8_t &b = row[x / per];
      b = uint8_t((b & ~(mask << shift)) | (v << shift));
    }
    return;
  }
  size_t n = size_t(bits / 8);
  for (uint32_t j = 0; j < count; ++j)
    std::memcpy(row + size_t(x0 + j * uint32_t(step)) * n, src + size_t(j) * n, n);
}

// With the first row of the first pass in hand: the header to its sink and
// the whole image to gather the passes in.
int first_pass_row(const BitmapHeaderBlock *h, uint32_t height, int bpl, RowSinks sinks,
                   Block &image) {
  int rc = sinks.header(h, sinks.user);
  if (rc < 0) return rc;
  return image.allocate(uint64_t(bpl) * height) ? 0 : IMG_ERR_NO_MEMORY;
}

int read_interlaced(const PngImage &img, const BitmapHeaderBlock *h, InflateState *st,
                    RowSinks sinks) {
  int bpl = dib_bytes_per_line(h->width, h->bits);
  Block image;
  uint64_t raw = png_raw_row_bytes(img, img.width);
  RowBuffers rows;
  if (!rows.allocate(raw, uint64_t(bpl))) return IMG_ERR_NO_MEMORY;
  int bpp = png_filter_bpp(img);
  for (const Pass &p : kPasses) {
    uint32_t pw = pass_count(img.width, p.col0, p.col_step);
    uint32_t ph = pass_count(img.height, p.row0, p.row_step);
    if (!pw || !ph) continue;
    uint64_t pass_raw = png_raw_row_bytes(img, pw);
    std::memset(rows.prev, 0, size_t(pass_raw));
    for (uint32_t k = 0; k < ph; ++k) {
      int rc = next_row(st, rows, pass_raw, bpp);
      if (rc >= 0 && !image.data()) rc = first_pass_row(h, img.height, bpl, sinks, image);
      if (rc < 0) return rc;
      png_convert_row(img, rows.cur, pw, rows.out.data());
      uint8_t *dst = image.data() + uint64_t(p.row0 + uint64_t(k) * uint32_t(p.row_step)) * bpl;
      place_pixels(rows.out.data(), pw, dst, uint32_t(p.col0), p.col_step, h->bits);
      std::swap(rows.prev, rows.cur);
    }
  }
  for (uint32_t y = 0; y < img.height; ++y) {
    int rc = sinks.line(image.data() + uint64_t(y) * bpl, sinks.user, int(y), bpl);
    if (rc < 0) return rc;
  }
  return 0;
}

// Filtered bytes the whole image takes.
uint64_t inflated_size(const PngImage &img) {
  if (!img.interlaced) return uint64_t(img.height) * (png_raw_row_bytes(img, img.width) + 1);
  uint64_t total = 0;
  for (const Pass &p : kPasses) {
    uint32_t pw = pass_count(img.width, p.col0, p.col_step);
    uint32_t ph = pass_count(img.height, p.row0, p.row_step);
    if (pw && ph) total += uint64_t(ph) * (png_raw_row_bytes(img, pw) + 1);
  }
  return total;
}

// False when the image data cannot inflate to the whole filtered image.
bool data_can_fill(const PngImage &img, StreamRecord *s, uint32_t idat_length) {
  int64_t bytes = idat_bytes(s, idat_length);
  return bytes < 0 || uint64_t(bytes) * kInflateRatio >= inflated_size(img);
}

int decode_image(const PngImage &img, const BitmapHeaderBlock *h, StreamRecord *s,
                 uint32_t idat_length, RowSinks sinks) {
  if (!data_can_fill(img, s, idat_length)) return IMG_ERR_READ;
  Block piece;
  if (!piece.allocate(kInputPiece)) return IMG_ERR_NO_MEMORY;
  IdatInput input{s, idat_length, false, piece.data()};
  uint64_t row = png_raw_row_bytes(img, img.width) + 1;
  InflateState *st = inflate_open(idat_source, &input, INFLATE_ZLIB, size_t(row),
                                  inflated_size(img));
  if (!st) return IMG_ERR_NO_MEMORY;
  int rc = img.interlaced ? read_interlaced(img, h, st, sinks) : read_plain(img, h, st, sinks);
  inflate_close(st);
  return rc;
}

}  // namespace

int png_read(uint32_t first, LineSink line, void *user, HeaderSink header,
             StreamRecord *stream) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  if (first & READER_PAGE_FLAG) {
    if ((first & ~READER_PAGE_FLAG) != 0) return IMG_ERR_PAGE;
    first = uint32_t(stream_seek(stream, 0, 1));
  }
  stream_seek(stream, int64_t(first), 0);
  uint8_t signature[8];
  if (!read_exact(stream, signature, 8)) return IMG_ERR_READ;
  auto *h = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!h) return IMG_ERR_NO_MEMORY;
  std::memset(h, 0, sizeof *h);
  PngImage img;
  uint32_t idat_length = 0;
  int rc = walk_chunks(stream, &img, &idat_length);
  if (rc >= 0) rc = build_header(img, h);
  // The header goes to its sink once the first row is inflated.
  if (rc >= 0) rc = decode_image(img, h, stream, idat_length, RowSinks{line, header, user});
  mem_free(h);
  return rc < 0 ? rc : 0;
}

void *png_get_icc_profile(StreamRecord *, int, int *) { return nullptr; }
