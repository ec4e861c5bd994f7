// Images of the SVG document writer: each image block becomes an <image>
// whose data is a PNG (or the JPEG as given) in base64.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/memory.h"
#include "core/slot.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pagetext/svg_writer.h"
#include "documents/pdf/pdf_images.h"
#include "korvex.h"

namespace {

constexpr size_t DATA_SLACK = 50000;
constexpr int CODE_PNG = 43;
constexpr int MAX_SIDE = 1 << 20;
constexpr size_t BASE64_GROUPS = 1900;
// Packed bytes of the largest image decoded here to be coded again as PNG:
// the coding takes time by the pixel, and a few bytes of Group 4 data (one
// bit a row) or of a compressed file can stand for any number of them.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int64_t MAX_PACKED = int64_t(1) << 22;
#else
constexpr int64_t MAX_PACKED = int64_t(1) << 25;
#endif

bool packed_fits(int width, int rows, int bits) {
  return width > 0 && rows > 0 && int64_t(dib_bytes_per_line(width, bits)) * rows <= MAX_PACKED;
}

enum Kind { KIND_NONE, KIND_JPEG, KIND_G4, KIND_IMAGE };

Kind kind_of(const char *name) {
  if (!std::strcmp(name, "CCITT_G4")) return KIND_G4;
  if (!std::strcmp(name, "JPEG")) return KIND_JPEG;
  if (!std::strcmp(name, "IMAGE")) return KIND_IMAGE;
  return KIND_NONE;
}

struct ImageBlock {
  int width = 0, height = 0, bits = 0, mask = 0;
  double angle = 0, opacity = 0;
  Kind kind = KIND_NONE;
  int length = 0;
};

// A data block of our own (zeroed past the data), so that the decoders may
// read it as a memory block.
struct DataBlock {
  unsigned char *bytes = nullptr;
  size_t length = 0;
  bool png = false;
  ~DataBlock() { mem_free(bytes); }
  void take(void *block, size_t n) {
    mem_free(bytes);
    bytes = static_cast<unsigned char *>(block);
    length = n;
  }
};

// The slot as PNG in place of the data; the data stays when it cannot be
// saved. 32-bit slots are promoted first, 4-bit ones too.
void slot_to_png(int slot, DataBlock *data) {
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  if (!packed_fits(w, h, bits == 4 ? 8 : bits == 32 ? 24 : bits)) return;
  int rc = 0;
  if (bits == 32) rc = IMG_promote_24(slot);
  else if (bits == 4) rc = IMG_promote_8(slot);
  if (rc < 0) return;
  int n = 0, error = 0;
  void *png = IMG_save_mem(slot, 0, 0, CODE_PNG, &n, &error);
  if (png == nullptr || n <= 0) {
    mem_free(png);
    return;
  }
  data->take(png, size_t(n));
  data->png = true;
}

void header_palette(BitmapHeaderBlock *h, int bits) {
  if (bits > 8) return;
  int n = 1 << bits;
  for (int i = 0; i < n; ++i) {
    auto level = static_cast<uint8_t>(i * 255 / (n - 1));
    h->palette[i] = PaletteEntry{level, level, level, 0};
  }
}

// Packed rows, top row first, as a slot: black and white for 1 bit, grey
// levels for 4 and 8 bits, red, green, blue for 24 bits. The slot has the
// rows its data holds; -1 when it holds no whole row.
int rows_to_slot(const ImageBlock &im, const DataBlock &data) {
  int bits = im.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return -1;
  if (im.width <= 0 || im.height <= 0 || im.width > MAX_SIDE || im.height > MAX_SIDE) return -1;
  size_t row_bytes = (size_t(im.width) * size_t(bits) + 7) / 8;
  if (data.length < row_bytes) return -1;
  size_t rows = (data.length + row_bytes - 1) / row_bytes;
  int height = rows < size_t(im.height) ? int(rows) : im.height;
  BitmapHeaderBlock header{};
  header.size = 40;
  header.width = im.width;
  header.height = height;
  header.planes = 1;
  header.bits = int16_t(bits);
  header.x_resolution = header.y_resolution = 200;
  header_palette(&header, bits);
  int slot = IMG_create_handle_shell(&header);
  if (slot < 0) return -1;
  std::string row(size_t(dib_bytes_per_line(im.width, bits)), '\0');
  for (int y = 0; y < height; ++y) {
    size_t at = size_t(y) * row_bytes;
    size_t n = at + row_bytes <= data.length ? row_bytes : data.length - at;
    std::fill(row.begin(), row.end(), '\0');
    std::memcpy(&row[0], data.bytes + at, n);
    if (bits >= 24) {
      size_t step = size_t(bits / 8);
      for (size_t x = 0; x + 2 < row_bytes; x += step) std::swap(row[x], row[x + 2]);
    }
    if (IMGLOW_put_raster(slot, row.data(), y, int(row.size())) < 0) {
      IMG_delete_bitmap(slot);
      return -1;
    }
  }
  return slot;
}

// The data as an image file for the document: false when there is nothing
// to draw.
bool prepare_data(const ImageBlock &im, DataBlock *data) {
  int slot = -1;
  switch (im.kind) {
    case KIND_JPEG: return true;
    case KIND_IMAGE:
      if (!pdf_encoded_image_fits(data->bytes)) return true;
      slot = IMG_decompress_bitmap_mem(data->bytes, 0);
      if (slot < 0) return true;  // embedded as it is
      break;
    case KIND_G4: {
      if (im.width <= 0 || im.height <= 0) return false;
      // every coded row takes at least one bit
      int64_t most = int64_t(data->length) * 8 + 1;
      int rows = im.height < most ? im.height : int(most);
      if (!packed_fits(im.width, rows, 1)) return false;
      slot = IMG_decompress_fax_mem(data->bytes, im.width, rows, 4, 0);
      if (slot < 0) return false;
      break;
    }
    case KIND_NONE:
      slot = rows_to_slot(im, *data);
      if (slot < 0) return false;
      break;
  }
  slot_to_png(slot, data);
  IMG_delete_bitmap(slot);
  return im.kind == KIND_IMAGE || data->png;
}

ImageBlock read_block(const VectorWriterState *s, size_t from, size_t soi) {
  ImageBlock im;
  char value[64];
  auto look = [&](const char *key) {
    int found;
    pagetext_find_value(s->text, soi, key, from, value, sizeof value, &found);
    return found == 0;
  };
  // the lines of this block only: a block without "/Mask" does not take the
  // mask of a later one
  im.width = look("/ImageWidth") ? pagetext_parse_int(value) : 0;
  im.height = look("/ImageHeight") ? pagetext_parse_int(value) : 0;
  im.bits = look("/Bitsperpixel") ? pagetext_parse_int(value) : 0;
  im.mask = look("/Mask") ? pagetext_parse_int(value) : 0;
  im.angle = look("/ImageAngle") ? pagetext_parse_real(value) : 0;
  im.opacity = look("/ImageOpacity") ? pagetext_parse_real(value) : 0;
  im.kind = look("/Compression") ? kind_of(value) : KIND_NONE;
  im.length = look("/Length") ? pagetext_parse_int(value) : 0;
  return im;
}

// An opacity given as a percentage becomes the fraction SVG takes.
double opacity_fraction(double v) {
  if (v >= 1) v /= 100;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

void write_image(SvgWriter *w, const ImageBlock &im, const DataBlock &data, size_t mask_id) {
  VectorWriterState *s = w->s;
  char id[64];
  std::snprintf(id, sizeof id, "mask%zu", mask_id);
  if (im.mask) {
    svg_put_line(w, "<defs>");
    std::string m = std::string("<mask id=\"") + id + "\" x=";
    svg_append_quoted_number(&m, 0);
    m += " y=";
    svg_append_quoted_number(&m, 0);
    m += " width=";
    svg_append_quoted_number(&m, s->w);
    m += " height=";
    svg_append_quoted_number(&m, s->h);
    svg_put_line(w, m + ">");
  }
  // the image fills its box, as in the PDF documents
  std::string e = "<image" + svg_box_attributes(s) + " preserveAspectRatio=\"none\"";
  if (im.opacity != 0) {
    e += " opacity=";
    svg_append_quoted_number(&e, opacity_fraction(im.opacity));
  }
  if (im.angle != 0) {
    e += " transform=\"rotate(";
    svg_append_number(&e, im.angle);
    e += ',';
    svg_append_number(&e, s->x + s->w / 2);
    e += ',';
    svg_append_number(&e, s->y + s->h / 2);
    e += ")\" ";
  }
  e += " xlink:href=\"data:image/";
  e += im.kind == KIND_JPEG ? "jpeg;base64," : "png;base64,";
  svg_put(w, e);
  svg_write_base64(w, data.bytes, data.length);
  svg_put_line(w, "\"/>");
  if (im.mask) {
    svg_put_line(w, "</mask>");
    svg_put_line(w, "</defs>");
    svg_put_line(w, "<g>");
    svg_put_line(w, "<rect" + svg_box_attributes(s) + " mask=\"url(#" + id +
                        ")\" style=\"fill: rgb(0,0,0)\"/>");
    svg_put_line(w, "</g>");
  }
}

size_t line_after(const char *t, size_t end, size_t pos) {
  while (pos < end && t[pos] != '\r' && t[pos] != '\n') ++pos;
  return pos;
}

}  // namespace

void svg_write_base64(SvgWriter *w, const unsigned char *bytes, size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char out[7620];
  size_t used = 0;
  for (size_t i = 0; i < length; i += 3) {
    unsigned a = bytes[i], b = i + 1 < length ? bytes[i + 1] : 0, c = i + 2 < length ? bytes[i + 2] : 0;
    unsigned group = a << 16 | b << 8 | c;
    out[used++] = kAlphabet[group >> 18 & 63];
    out[used++] = kAlphabet[group >> 12 & 63];
    out[used++] = i + 1 < length ? kAlphabet[group >> 6 & 63] : '=';
    out[used++] = i + 2 < length ? kAlphabet[group & 63] : '=';
    if (used == BASE64_GROUPS * 4) {
      vector_put(w->s, out, used);
      used = 0;
    }
  }
  if (used) vector_put(w->s, out, used);
}

long long svg_emit_image(SvgWriter *w, size_t pos) {
  VectorWriterState *s = w->s;
  const char *t = s->text;
  const size_t end = s->page_length;
  svg_close_group(w);
  size_t soi = pagetext_find(t, end, pos, "%%SOI");
  if (soi >= end) return (long long)line_after(t, end, pos);
  ImageBlock im = read_block(s, pos, soi);
  size_t data_at = line_after(t, end, soi);
  while (data_at < end && (t[data_at] == '\r' || t[data_at] == '\n')) ++data_at;
  // data that would run past the page is no image
  if (im.length < 0 || size_t(im.length) > end - data_at) return (long long)data_at;
  size_t length = size_t(im.length);
  DataBlock data;
  data.bytes = static_cast<unsigned char *>(mem_alloc(length + DATA_SLACK));
  if (data.bytes == nullptr) return -1;
  std::memset(data.bytes, 0, length + DATA_SLACK);
  std::memcpy(data.bytes, t + data_at, length);
  data.length = length;
  size_t after = data_at + length;
  size_t draw = pagetext_find(t, end, after, "DrawImage");
  if (draw >= end) return (long long)after;
  double v[4] = {0, 0, 0, 0};
  size_t next = pagetext_scan_values(t, end, draw, v, 4);
  if (!prepare_data(im, &data)) return (long long)next;
  s->x = v[0], s->y = v[1], s->w = v[2], s->h = v[3];
  write_image(w, im, data, next);
  return (long long)next;
}
