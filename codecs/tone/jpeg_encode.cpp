// Baseline JPEG writer (save code 13, and the JPEG data of the TIFF, EPS and
// PDF writers): one JFIF stream, SOI to EOI, at the stream's position.
#include "codecs/tone/jpeg_encode.h"

#include <cstring>
#include <new>

#include "codecs/tone/jpeg_encode_colour.h"
#include "codecs/tone/jpeg_encode_huffman.h"
#include "codecs/tone/jpeg_fdct.h"
#include "core/memory.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

const uint8_t kLuminanceBase[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const uint8_t kChrominanceBase[64] = {
    18, 17, 24, 47, 66, 99, 99, 99, 17, 21, 36, 66, 99, 99, 99, 99,
    24, 36, 66, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

JpegEncodeParams initial_params() {
  JpegEncodeParams p{};
  std::memcpy(p.luminance, kLuminanceBase, 64);
  std::memcpy(p.chrominance, kChrominanceBase, 64);
  // The table in force at start differs from the quality-50 table in its
  // first row.
  const uint8_t first_row[8] = {17, 18, 24, 46, 66, 99, 99, 99};
  std::memcpy(p.chrominance, first_row, 8);
  p.reserved[0] = p.reserved[1] = 100;
  p.sampling[0][0] = 2;
  p.sampling[0][1] = 1;
  for (int c = 1; c < 4; ++c) p.sampling[c][0] = p.sampling[c][1] = 1;
  return p;
}

JpegEncodeParams g_params = initial_params();

void scale_table(const uint8_t *base, int s, uint8_t *out) {
  for (int i = 0; i < 64; ++i) {
    int v = (s * base[i] + 50) / 100;
    out[i] = uint8_t(v < 1 ? 1 : (v > 255 ? 255 : v));
  }
}

// ---- Input kinds ------------------------------------------------------------

enum class Kind { Grey, Colour, Cmyk };

constexpr int kMaxBlocksPerMcu = 10;  // what baseline decoders accept
constexpr int kFlushBytes = 30000;
constexpr int kOutputBytes = 35000;  // a flush point plus one coding unit's worst case

struct Plan {
  Kind kind;
  int components;
  int h, v;            // sampling factors of component 1
  int pixel_bytes;     // bytes per expanded pixel (1 grey, 3 or 4 colour)
  bool expand;         // palette rows: indices to grey bytes or B, G, R
  int row_bytes;       // bytes asked of the row source
  int padded_width;    // a multiple of 8 * h
  int mcus_x, mcu_rows;
};

bool depth_is_coded(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// At most 8 bits with a grey palette: entry 0 dark, the last entry light
// (any for 1-bit images) and every entry with equal blue, green and red.
bool palette_is_grey(const BitmapHeaderBlock *h) {
  int n = 1 << h->bits;
  if (h->palette[0].blue > 40) return false;
  if (h->bits != 1 && h->palette[n - 1].blue < 128) return false;
  for (int i = 0; i < n; ++i) {
    const PaletteEntry &e = h->palette[i];
    if (e.blue != e.green || e.blue != e.red) return false;
  }
  return true;
}

int clamp_factor(int f) { return f < 1 ? 1 : (f > 4 ? 4 : f); }

// Stored factors brought within 1..4 and within the blocks a coding unit
// may hold next to the other components' single blocks.
void choose_sampling(Plan *p) {
  p->h = p->kind == Kind::Colour ? clamp_factor(g_params.sampling[0][0]) : 1;
  p->v = p->kind == Kind::Grey ? 1 : clamp_factor(g_params.sampling[0][1]);
  int others = p->components - 1;
  while (p->h * p->v + others > kMaxBlocksPerMcu && p->v > 1) --p->v;
  while (p->h * p->v + others > kMaxBlocksPerMcu) --p->h;
}

int make_plan(const BitmapHeaderBlock *h, Plan *p) {
  if (h->bits == 16) return IMG_ERR_DEPTH;
  if (!depth_is_coded(h->bits)) return IMG_ERR_DEPTH;
  if (h->width <= 0 || h->height <= 0 || h->width > 65535 || h->height > 65535)
    return IMG_ERR_BAD_DATA;
  std::memset(p, 0, sizeof *p);
  if (h->bits <= 8 && palette_is_grey(h)) {
    p->kind = Kind::Grey;
    p->components = 1;
    p->pixel_bytes = 1;
  } else if (h->bits == 32 && h->compression != IMG_COMPRESSION_BGRX) {
    p->kind = Kind::Cmyk;
    p->components = 4;
    p->pixel_bytes = 4;
  } else {
    p->kind = Kind::Colour;
    p->components = 3;
    p->pixel_bytes = h->bits == 32 ? 4 : 3;
  }
  p->expand = h->bits <= 8;
  choose_sampling(p);
  p->row_bytes = dib_bytes_per_line(h->width, h->bits);
  int mcu_w = 8 * p->h, mcu_h = 8 * p->v;
  p->mcus_x = (h->width + mcu_w - 1) / mcu_w;
  p->mcu_rows = (h->height + mcu_h - 1) / mcu_h;
  p->padded_width = p->mcus_x * mcu_w;
  return p->row_bytes > 0 ? 0 : IMG_ERR_BAD_DATA;
}

// ---- Marker segments ---------------------------------------------------------

struct Segment {
  uint8_t b[400];
  int n = 0;
  void byte(int v) { b[n++] = uint8_t(v); }
  void word(int v) {
    byte(v >> 8);
    byte(v);
  }
  void bytes(const void *src, int count) {
    std::memcpy(b + n, src, size_t(count));
    n += count;
  }
};

int put_segment(StreamRecord *s, const Segment &seg) {
  return stream_write(s, seg.b, seg.n) == seg.n ? 0 : IMG_ERR_WRITE;
}

void adobe_segment(Segment *g) {
  static const uint8_t kBody[] = {'A', 'd', 'o', 'b', 'e', 1, 0, 0x40, 0, 0, 0, 2};
  g->word(0xFFEE);
  g->word(14);
  g->bytes(kBody, sizeof kBody);
}

void jfif_segment(const BitmapHeaderBlock *h, Segment *g) {
  static const uint8_t kBody[] = {'J', 'F', 'I', 'F', 0, 1, 0, 1};
  int x = 96, y = 96;
  if (h->x_resolution != 0) {
    x = h->x_resolution & 0xFFFF;
    // A zero density is invalid; an image with one resolution is square.
    y = h->y_resolution != 0 ? (h->y_resolution & 0xFFFF) : x;
  }
  g->word(0xFFE0);
  g->word(16);
  g->bytes(kBody, sizeof kBody);
  g->word(x);
  g->word(y);
  g->byte(0);
  g->byte(0);
}

void quant_segment(Segment *g) {
  g->word(0xFFDB);
  g->word(132);
  g->byte(0);
  for (int i = 0; i < 64; ++i) g->byte(g_params.luminance[kJpegZigzag[i]]);
  g->byte(1);
  for (int i = 0; i < 64; ++i) g->byte(g_params.chrominance[kJpegZigzag[i]]);
}

void frame_segment(const BitmapHeaderBlock *h, const Plan &p, Segment *g) {
  g->word(0xFFC0);
  g->word(8 + 3 * p.components);
  g->byte(8);
  g->word(h->height);
  g->word(h->width);
  g->byte(p.components);
  for (int c = 1; c <= p.components; ++c) {
    g->byte(c);
    g->byte(c == 1 ? (p.h << 4 | p.v) : 0x11);
    g->byte(c == 1 ? 0 : 1);
  }
}

void huffman_segment(int class_id, int kind, Segment *g) {
  const JpegHuffmanSpec &spec = jpeg_standard_huffman(kind);
  g->word(0xFFC4);
  g->word(3 + 16 + spec.symbol_count);
  g->byte(class_id);
  g->bytes(spec.counts, 16);
  g->bytes(spec.symbols, spec.symbol_count);
}

void scan_segment(const Plan &p, Segment *g) {
  g->word(0xFFDA);
  g->word(6 + 2 * p.components);
  g->byte(p.components);
  for (int c = 1; c <= p.components; ++c) {
    g->byte(c);
    g->byte(c == 1 ? 0x00 : 0x11);
  }
  g->byte(0);
  g->byte(63);
  g->byte(0);
}

int write_headers(StreamRecord *s, const BitmapHeaderBlock *h, const Plan &p) {
  Segment g;
  g.word(0xFFD8);
  if (p.kind == Kind::Cmyk) adobe_segment(&g);
  jfif_segment(h, &g);
  quant_segment(&g);
  int rc = put_segment(s, g);
  if (rc < 0) return rc;
  g.n = 0;
  frame_segment(h, p, &g);
  huffman_segment(0x00, 0, &g);
  huffman_segment(0x10, 1, &g);
  if (p.components > 1) {
    rc = put_segment(s, g);
    if (rc < 0) return rc;
    g.n = 0;
    huffman_segment(0x01, 2, &g);
    huffman_segment(0x11, 3, &g);
  }
  scan_segment(p, &g);
  return put_segment(s, g);
}

// ---- The encoder's state ----------------------------------------------------

struct Encoder {
  const BitmapHeaderBlock *header;
  Plan plan;
  uint8_t *raw = nullptr;       // one row from the row source
  uint8_t *pixels = nullptr;    // palette rows expanded (grey bytes or B, G, R)
  int16_t *planes = nullptr;    // Y, then Cb, Cr and K
  int16_t *plane[4] = {};
  int plane_width[4] = {};
  uint8_t *output = nullptr;
  int16_t *coefs = nullptr;     // quantised blocks of one coding-unit row
  int16_t *coef_plane[4] = {};  // each component's blocks, row by row
  uint8_t grey_map[256];        // palette index to grey byte
  JpegColourTables colour;
  JpegQuantTable quant[2];
  JpegHuffmanCodes dc[2], ac[2];
  int predictor[4] = {};
  JpegBitWriter bits;
  bool view_rows = false;            // colour rows read in place from the slot
  const uint8_t *viewed = nullptr;   // the last row so read, null when fetched
};

void release(Encoder *e) {
  mem_free(e->raw);
  mem_free(e->pixels);
  mem_free(e->planes);
  mem_free(e->output);
  mem_free(e->coefs);
}

int allocate(Encoder *e) {
  const Plan &p = e->plan;
  size_t padded = size_t(p.padded_width);
  size_t raw_bytes = size_t(p.row_bytes) > padded * 4 ? size_t(p.row_bytes) : padded * 4;
  e->raw = static_cast<uint8_t *>(mem_alloc(raw_bytes + 16));
  if (p.expand) e->pixels = static_cast<uint8_t *>(mem_alloc(padded * 3 + 16));
  size_t luma = padded * 8 * size_t(p.v);
  size_t chroma = padded / size_t(p.h) * 8;
  size_t total = luma + chroma * size_t(p.components - 1);
  e->planes = static_cast<int16_t *>(mem_alloc(total * sizeof(int16_t) + 16));
  e->output = static_cast<uint8_t *>(mem_alloc(kOutputBytes));
  size_t blocks = luma / 64 + chroma / 64 * size_t(p.components - 1);
  e->coefs = static_cast<int16_t *>(mem_alloc(blocks * 64 * sizeof(int16_t)));
  if (!e->raw || (p.expand && !e->pixels) || !e->planes || !e->output || !e->coefs)
    return IMG_ERR_NO_MEMORY;
  std::memset(e->raw, 0, raw_bytes + 16);
  e->plane[0] = e->planes;
  e->plane_width[0] = p.padded_width;
  e->coef_plane[0] = e->coefs;
  for (int c = 1; c < p.components; ++c) {
    e->plane[c] = e->planes + luma + chroma * size_t(c - 1);
    e->plane_width[c] = p.padded_width / p.h;
    e->coef_plane[c] = e->coefs + luma + chroma * size_t(c - 1);
  }
  return 0;
}

void prepare_tables(Encoder *e) {
  jpeg_quant_prepare(g_params.luminance, &e->quant[0]);
  jpeg_quant_prepare(g_params.chrominance, &e->quant[1]);
  for (int t = 0; t < 2; ++t) {
    jpeg_huffman_build(jpeg_standard_huffman(2 * t), &e->dc[t]);
    jpeg_huffman_build(jpeg_standard_huffman(2 * t + 1), &e->ac[t]);
  }
  // CMYK pixels keep their byte order through YCCK: cyan, magenta and
  // yellow take the places of red, green and blue, so that a decoder's
  // first byte is cyan again.
  if (e->plan.kind != Kind::Grey) jpeg_colour_tables_build(&e->colour, e->plan.kind == Kind::Cmyk);
  for (int i = 0; i < 256; ++i) e->grey_map[i] = e->header->palette[i].blue;
  e->bits.out = e->output;
}

// Pixel x of the last row fetched, expanded: grey bytes or `pixel_bytes`
// bytes starting with blue, green, red. Columns past the width repeat the
// last column.
const uint8_t *expand_row(Encoder *e) {
  const Plan &p = e->plan;
  const PaletteEntry *pal = e->header->palette;
  int w = e->header->width, bits = e->header->bits;
  uint8_t *out = p.expand ? e->pixels : e->raw;
  if (p.expand) {
    for (int x = 0; x < w; ++x) {
      int index = bits == 8 ? e->raw[x]
                  : bits == 4 ? (e->raw[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                              : (e->raw[x >> 3] >> (7 - (x & 7))) & 1;
      if (p.kind == Kind::Grey) {
        out[x] = e->grey_map[index];
      } else {
        out[3 * x] = pal[index].blue;
        out[3 * x + 1] = pal[index].green;
        out[3 * x + 2] = pal[index].red;
      }
    }
  }
  int n = p.pixel_bytes;
  for (int x = w; x < p.padded_width; ++x) std::memcpy(out + x * n, out + (w - 1) * n, size_t(n));
  return out;
}

// Converts `count` expanded pixels into line `line` of the coding-unit
// row from column `from` (a multiple of the luminance factor) on.
void convert_pixels(Encoder *e, const uint8_t *px, int line, int from, int count) {
  const Plan &p = e->plan;
  int16_t *y = e->plane[0] + size_t(line) * size_t(p.padded_width) + from;
  if (p.kind == Kind::Grey) {
    jpeg_convert_grey_row(px, count, y);
    return;
  }
  bool chroma_line = line % p.v == 0;
  int16_t *cb = nullptr, *cr = nullptr;
  if (chroma_line) {
    size_t at = size_t(line / p.v) * size_t(e->plane_width[1]) + size_t(from / p.h);
    cb = e->plane[1] + at;
    cr = e->plane[2] + at;
    if (p.kind == Kind::Cmyk) jpeg_convert_k_row(px, count, p.h, e->plane[3] + at);
  }
  jpeg_convert_bgr_row(e->colour, px, p.pixel_bytes, count, p.h, y, cb, cr);
}

// Converts the last row fetched into line `line` of the coding-unit row.
void convert_row(Encoder *e, int line) {
  const Plan &p = e->plan;
  if (!e->viewed) {
    convert_pixels(e, expand_row(e), line, 0, p.padded_width);
    return;
  }
  // A row read in place: the bulk straight from the slot, the last columns
  // and the padding (the last column repeated) through the row buffer.
  int w = e->header->width, n = p.pixel_bytes;
  int bulk = w / 64 * 64;
  convert_pixels(e, e->viewed, line, 0, bulk);
  for (int x = bulk; x < p.padded_width; ++x)
    std::memcpy(e->raw + size_t(x - bulk) * n, e->viewed + size_t(x < w ? x : w - 1) * n,
                size_t(n));
  convert_pixels(e, e->raw, line, bulk, p.padded_width - bulk);
}

// Fetches and converts the rows of coding-unit row `mcu_row`; rows past the
// image height repeat the last row fetched.
int load_mcu_row(Encoder *e, RowSource source, SaveFrame *frame, int mcu_row) {
  const Plan &p = e->plan;
  for (int line = 0; line < 8 * p.v; ++line) {
    int row = mcu_row * 8 * p.v + line;
    if (row < e->header->height) {
      e->viewed = nullptr;
      if (e->view_rows) {
        int rc = save_row_view(frame, row, p.row_bytes, &e->viewed);
        if (rc < 0) return rc;
      }
      if (!e->viewed) {
        int rc = source(frame, e->raw, row, p.row_bytes);
        if (rc < 0) return rc;
      }
    }
    convert_row(e, line);
  }
  return 0;
}

// Transforms and quantises every block of the coding-unit row, component
// by component and block row by block row.
void transform_mcu_row(Encoder *e) {
  const Plan &p = e->plan;
  for (int c = 0; c < p.components; ++c) {
    int width = e->plane_width[c], across = width / 8;
    for (int by = 0; by < (c == 0 ? p.v : 1); ++by)
      jpeg_fdct_quantise_blocks(e->plane[c] + size_t(by) * 8 * size_t(width), width, across,
                                &e->quant[c == 0 ? 0 : 1],
                                e->coef_plane[c] + size_t(by) * size_t(across) * 64);
  }
}

void encode_block(Encoder *e, int component, const int16_t *coef) {
  int t = component == 0 ? 0 : 1;
  jpeg_encode_block(&e->bits, coef, &e->predictor[component], e->dc[t], e->ac[t]);
}

int flush_output(Encoder *e, StreamRecord *s) {
  int used = int(e->bits.out - e->output);
  if (used < kFlushBytes) return 0;
  if (stream_write(s, e->output, kFlushBytes) != kFlushBytes) return IMG_ERR_WRITE;
  std::memmove(e->output, e->output + kFlushBytes, size_t(used - kFlushBytes));
  e->bits.out = e->output + (used - kFlushBytes);
  return 0;
}

int encode_mcu_row(Encoder *e, StreamRecord *s) {
  const Plan &p = e->plan;
  transform_mcu_row(e);
  size_t across = size_t(p.padded_width) / 8;
  for (int mx = 0; mx < p.mcus_x; ++mx) {
    for (int by = 0; by < p.v; ++by)
      for (int bx = 0; bx < p.h; ++bx)
        encode_block(e, 0, e->coef_plane[0] + (by * across + size_t(mx * p.h + bx)) * 64);
    for (int c = 1; c < p.components; ++c) encode_block(e, c, e->coef_plane[c] + size_t(mx) * 64);
    int rc = flush_output(e, s);
    if (rc < 0) return rc;
  }
  return 0;
}

int finish(Encoder *e, StreamRecord *s) {
  jpeg_flush_bits(&e->bits);
  int used = int(e->bits.out - e->output);
  if (stream_write(s, e->output, used) != used) return IMG_ERR_WRITE;
  static const uint8_t kEoi[2] = {0xFF, 0xD9};
  return stream_write(s, kEoi, 2) == 2 ? 0 : IMG_ERR_WRITE;
}

int encode(Encoder *e, StreamRecord *s, RowSource source, SaveFrame *frame) {
  int rc = allocate(e);
  if (rc < 0) return rc;
  prepare_tables(e);
  // The save road's own rows need no copy.
  e->view_rows = source == save_row_fetch && e->plan.kind == Kind::Colour && !e->plan.expand;
  rc = write_headers(s, e->header, e->plan);
  for (int r = 0; rc == 0 && r < e->plan.mcu_rows; ++r) {
    rc = load_mcu_row(e, source, frame, r);
    if (rc == 0) rc = encode_mcu_row(e, s);
  }
  return rc < 0 ? rc : finish(e, s);
}

}  // namespace

JpegEncodeParams *jpeg_encode_params() { return &g_params; }

const uint8_t *jpeg_quality_base_table(int chroma) { return chroma ? kChrominanceBase : kLuminanceBase; }

int jpeg_set_quality(int quality) {
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  int s = 200 - 2 * quality;
  scale_table(kLuminanceBase, s, g_params.luminance);
  scale_table(kChrominanceBase, s, g_params.chrominance);
  return 0;
}

int jpeg_set_sampling(int horizontal, int vertical) {
  g_params.sampling[0][0] = horizontal;
  g_params.sampling[0][1] = vertical;
  return 0;
}

void jpeg_encode_params_reset() { g_params = initial_params(); }

int jpeg_write_layout(const BitmapHeaderBlock *header, int *components, int *h, int *v) {
  if (!header) return IMG_ERR_BAD_DATA;
  Plan p;
  int rc = make_plan(header, &p);
  if (rc < 0) return rc;
  *components = p.components;
  *h = p.h;
  *v = p.v;
  return 0;
}

extern "C" KORV_WRITER(jpeg_write) {
  if (stream == nullptr || header == nullptr || source == nullptr) return IMG_ERR_BAD_DATA;
  Encoder *e = static_cast<Encoder *>(mem_alloc(sizeof(Encoder)));
  if (e == nullptr) return IMG_ERR_NO_MEMORY;
  new (e) Encoder();
  e->header = header;
  int rc = make_plan(header, &e->plan);
  if (rc == 0) rc = encode(e, stream, source, frame);
  release(e);
  mem_free(e);
  return rc;
}
