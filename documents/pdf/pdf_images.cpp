// Page images: collected from the page text, re-encoded where they come as
// an encoded file, and written as image XObjects.
#include "documents/pdf/pdf_images.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "codecs/bilevel/ccitt_encode.h"
#include "core/stream.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pagetext/writer_state.h"
#include "korvex.h"

namespace {

constexpr int CODE_G4 = 52;  // headerless Group 4
constexpr int CODE_JPEG = 13;
constexpr int MAX_SIDE = 1 << 20;

void put(VectorWriterState *s, const std::string &text) { vector_put(s, text.data(), text.size()); }

void put_line(VectorWriterState *s, const std::string &text) {
  put(s, text);
  put(s, s->line_end);
}

int compression_of(const char *name) {
  if (!std::strcmp(name, "CCITT_G4")) return PDF_IMAGE_G4;
  if (!std::strcmp(name, "JPEG")) return PDF_IMAGE_JPEG;
  if (!std::strcmp(name, "IMAGE")) return PDF_IMAGE_ENCODED;
  return PDF_IMAGE_NONE;  // also the names no reader here decodes
}

// Components, width and height of a JPEG stream's frame header; false when
// there is none.
bool jpeg_frame(const std::vector<uint8_t> &d, int *components, int *width, int *height) {
  size_t p = 2;
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  while (p + 4 <= d.size()) {
    if (d[p] != 0xFF) return false;
    uint8_t m = d[p + 1];
    if (m == 0xFF) {
      ++p;
      continue;
    }
    size_t len = size_t(d[p + 2]) << 8 | d[p + 3];
    bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof && p + 10 <= d.size()) {
      *height = d[p + 5] << 8 | d[p + 6];
      *width = d[p + 7] << 8 | d[p + 8];
      *components = d[p + 9];
      return true;
    }
    if (m == 0xD9 || m == 0xDA) return false;
    p += 2 + len;
  }
  return false;
}

bool grey_palette(const BitmapHeaderBlock *h, int bits) {
  int n = 1 << bits;
  for (int i = 0; i < n; ++i) {
    const PaletteEntry &e = h->palette[i];
    int level = i * 255 / (n - 1);
    if (e.red != e.green || e.green != e.blue || e.red != level) return false;
  }
  return true;
}

// Rows of a 1-bit slot, 1 bits white, for the Group 4 encoder.
struct G4Rows {
  SaveFrame frame;  // first member: the encoder hands it back
  std::vector<uint8_t> rows;
  size_t stride = 0;
};

int g4_row(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  const G4Rows *g = reinterpret_cast<const G4Rows *>(frame);
  size_t n = size_t(length) < g->stride ? size_t(length) : g->stride;
  std::memcpy(buffer, g->rows.data() + size_t(row) * g->stride, n);
  return 0;
}

// A 1-bit slot as one T.6 stream (most significant bit first, K -1).
int encode_g4(int slot, std::vector<uint8_t> *out) {
  int w = 0, h = 0, bits = 0;
  const BitmapHeaderBlock *dib =
      reinterpret_cast<const BitmapHeaderBlock *>(IMG_bitmap_info(slot, &w, &h, &bits));
  if (bits != 1 || w <= 0 || h <= 0) return IMG_ERR_NO_MEMORY;
  const PaletteEntry &p0 = dib->palette[0], &p1 = dib->palette[1];
  bool one_is_dark = p1.red + p1.green + p1.blue < p0.red + p0.green + p0.blue;
  G4Rows g;
  g.stride = size_t(dib_bytes_per_line(w, 1));
  g.rows.resize(g.stride * size_t(h));
  for (int y = 0; y < h; ++y) {
    uint8_t *row = g.rows.data() + size_t(y) * g.stride;
    if (IMGLOW_get_raster(slot, row, y, int(g.stride)) < 0) return IMG_ERR_NO_MEMORY;
    if (one_is_dark)
      for (size_t i = 0; i < g.stride; ++i) row[i] = uint8_t(~row[i]);
  }
  BitmapHeaderBlock header{};
  header.size = 40;
  header.width = w;
  header.height = h;
  header.planes = 1;
  header.bits = 1;
  StreamRecord *s = stream_open_growable(0x10000, 0x10000);
  if (s == nullptr) return IMG_ERR_NO_MEMORY;
  int rc = ccitt_encode_g4(s, &header, g4_row, &g.frame, 0, CCITT_OUTPUT_G4);
  if (rc == 0) {
    int64_t n = stream_seek(s, 0, 1);
    out->assign(s->block, s->block + n);
  }
  mem_free(s->block);
  stream_open(s, 0, 0);
  return rc < 0 ? IMG_ERR_NO_MEMORY : 0;
}

// An encoded image decoded and re-encoded (or turned into rows) in place.
struct Prepared {
  std::vector<uint8_t> data;
  int width = 0, height = 0, bits = 0, compression = PDF_IMAGE_NONE;
  bool invert_decode = false;  // 1-bit rows whose 0 is white
};

// Whether the encoded image's header names sides this writer takes: asked
// of the reader before it decodes, since a few bytes of header (and of deflate
// or fax code) can declare millions of rows that would be decoded, held and
// coded again only to be refused.
int stop_at_header(const BitmapHeaderBlock *header, void *user) {
  *static_cast<BitmapHeaderBlock *>(user) = *header;
  return IMG_ERR_BAD_DATA;
}
int no_rows(const uint8_t *, void *, int, int) { return IMG_ERR_BAD_DATA; }

}  // namespace

bool pdf_encoded_image_fits(void *block) {
  BitmapHeaderBlock header{};
  IMGLOW_decompress_bitmap_mem(block, 0, no_rows, &header, stop_at_header);
  int64_t h = header.height < 0 ? -int64_t(header.height) : int64_t(header.height);
  return header.width <= MAX_SIDE && h <= MAX_SIDE;
}

namespace {

// 1-bit images stay bilevel and are coded as Group 4 (a mask is inverted
// for the writer that draws masks); `promote` turns the other images below
// 24 bits into colour (the CR LF writer's rule).
int prepare_encoded(const PdfImageRecord &im, Prepared *out, bool promote = false) {
  void *block = mem_alloc(size_t(im.length) + 100);
  if (block == nullptr) return IMG_ERR_NO_MEMORY;
  std::memset(block, 0, size_t(im.length) + 100);
  if (im.length > 0) std::memcpy(block, im.data.data(), size_t(im.length));
  int slot = pdf_encoded_image_fits(block) ? IMG_decompress_bitmap_mem(block, 0) : IMG_ERR_BAD_DATA;
  mem_free(block);
  if (slot < 0) return IMG_ERR_NO_MEMORY;
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  int rc = 0;
  if (im.bits != 0) {
    int code = CODE_G4;
    if (bits == 1) {
      if (im.mask && !promote) IMG_invert_bitmap(slot);
      out->compression = PDF_IMAGE_G4;
      out->bits = 1;
      rc = encode_g4(slot, &out->data);
      out->width = w;
      out->height = h;
      IMG_delete_bitmap(slot);
      return rc;
    } else {
      if (bits != 24) rc = IMG_promote_24(slot);
      code = CODE_JPEG;
      out->compression = PDF_IMAGE_JPEG;
      out->bits = 24;
    }
    // the scratch block holds any encoding of the image: its rows plus room
    const BitmapHeaderBlock *header = reinterpret_cast<const BitmapHeaderBlock *>(
        IMG_bitmap_info(slot, &w, &h, &bits));
    int64_t raw = int64_t(dib_bytes_per_line(w, header->bits)) * h;
    size_t scratch_size = size_t((raw < 2000 ? 5000 : raw) + 50000);
    void *scratch = rc < 0 ? nullptr : mem_alloc(scratch_size);
    int length = scratch ? IMG_save_bitmap_mem(slot, scratch, code) : IMG_ERR_NO_MEMORY;
    if (length <= 0) rc = IMG_ERR_NO_MEMORY;
    else out->data.assign(static_cast<uint8_t *>(scratch), static_cast<uint8_t *>(scratch) + length);
    mem_free(scratch);
  } else {
    // rows as they stand: 1-bit, grey levels or RGB
    const BitmapHeaderBlock *header = reinterpret_cast<const BitmapHeaderBlock *>(
        IMG_bitmap_info(slot, &w, &h, &bits));
    if (bits == 1) {
      const PaletteEntry &zero = header->palette[0];
      out->invert_decode = zero.red + zero.green + zero.blue > 3 * 127;
    } else if ((bits == 4 || bits == 8) && grey_palette(header, bits)) {
    } else if (bits != 24) {
      rc = IMG_promote_24(slot);
      IMG_bitmap_info(slot, &w, &h, &bits);
    }
    size_t row_bytes = (size_t(w) * size_t(bits) + 7) / 8;
    std::vector<uint8_t> row(size_t(dib_bytes_per_line(w, bits)) + 4);
    if (rc == 0) out->data.reserve(row_bytes * size_t(h));
    for (int y = 0; rc == 0 && y < h; ++y) {
      if (IMGLOW_get_raster(slot, row.data(), y, 0) < 0) rc = IMG_ERR_NO_MEMORY;
      if (bits == 24)
        for (int x = 0; x < w; ++x) std::swap(row[size_t(x) * 3], row[size_t(x) * 3 + 2]);
      out->data.insert(out->data.end(), row.begin(), row.begin() + long(row_bytes));
    }
    out->bits = bits;
    out->compression = PDF_IMAGE_NONE;
  }
  out->width = w;
  out->height = h;
  IMG_delete_bitmap(slot);
  return rc;
}

}  // namespace

int pdf_collect_images(VectorWriterState *s) {
  char value[64];
  int found;
  size_t pos = 0;
  while (pos < s->page_length) {
    size_t at = pagetext_find_state_value(s, "/Image", pos, value, sizeof value, &found);
    if (found != 0) break;
    pos = at;
    // every property line is looked for within the block itself: a block
    // without "/ImageAngle" must not take the angle of a later image
    size_t soi = pagetext_find(s->text, s->page_length, pos, "%%SOI");
    if (soi >= s->page_length) return IMG_ERR_NO_MEMORY;
    auto int_of = [&](const char *key, int *present) {
      int f;
      pagetext_find_value(s->text, soi, key, pos, value, sizeof value, &f);
      if (present) *present = f == 0;
      return f == 0 ? pagetext_parse_int(value) : 0;
    };
    auto real_of = [&](const char *key) {
      int f;
      pagetext_find_value(s->text, soi, key, pos, value, sizeof value, &f);
      return f == 0 ? pagetext_parse_real(value) : 0.0;
    };
    PdfImageRecord im;
    im.width = int_of("/ImageWidth", nullptr);
    im.height = int_of("/ImageHeight", nullptr);
    im.bits = int_of("/Bitsperpixel", nullptr);
    im.mask = int_of("/Mask", nullptr);
    double angle = real_of("/ImageAngle");
    if (angle < 0) angle = -angle;
    im.angle = angle > 1e6 ? 0 : int(angle);
    double opacity = real_of("/ImageOpacity");
    if (opacity > 0 && opacity < 1) opacity *= 100;
    im.opacity = opacity > 100 ? 100 : opacity < 0 ? 0 : int(opacity);
    int fc;
    pagetext_find_value(s->text, soi, "/Compression", pos, value, sizeof value, &fc);
    im.compression = fc == 0 ? compression_of(value) : PDF_IMAGE_NONE;
    int has_length = 0;
    int length_at_found;
    pagetext_find_value(s->text, soi, "/Length", pos, value, sizeof value, &length_at_found);
    has_length = length_at_found == 0;
    im.length = has_length ? pagetext_parse_int(value) : 0;
    if (im.length < 0) return IMG_ERR_BAD_DATA;
    size_t data = soi + 5;
    while (data < s->page_length && s->text[data] != '\r' && s->text[data] != '\n') ++data;
    while (data < s->page_length && (s->text[data] == '\r' || s->text[data] == '\n')) ++data;
    if (size_t(im.length) > s->text_length - data) return IMG_ERR_BAD_DATA;
    im.data.assign(s->text + data, s->text + data + im.length);
    im.number = int(s->images.size());
    im.resource = "IM" + std::to_string(s->pages_before * 10000 + im.number);
    s->images.push_back(std::move(im));
    pos = data + size_t(im.length);
  }
  return 0;
}

namespace {

// The image's pixels as they go into the PDF: encoded images decoded and
// coded again, others checked and cut to the rows their data holds.
int prepare_image(PdfImageRecord &im, Prepared *p, bool promote) {
  if (im.compression == PDF_IMAGE_ENCODED) {
    if (prepare_encoded(im, p, promote) < 0) return IMG_ERR_NO_MEMORY;
  } else {
    p->width = im.width;
    p->height = im.height;
    p->bits = im.bits;
    p->compression = im.compression;
    p->data = im.data;
    if (p->compression == PDF_IMAGE_JPEG) {
      int components = 0, w = 0, h = 0;
      if (!jpeg_frame(p->data, &components, &w, &h)) return IMG_ERR_NO_MEMORY;
      p->width = w;
      p->height = h;
      p->bits = components == 1 ? 8 : components == 4 ? 32 : 24;
    } else if (p->compression == PDF_IMAGE_G4) {
      p->bits = 1;
    } else {
      if (p->bits != 1 && p->bits != 8 && p->bits != 24) return IMG_ERR_NO_MEMORY;
      if (p->width <= 0 || p->height <= 0 || p->width > MAX_SIDE || p->height > MAX_SIDE)
        return IMG_ERR_NO_MEMORY;
      // the image has the rows its data holds (a short last row is padded);
      // longer data is cut
      uint64_t row_bytes = (uint64_t(p->width) * uint64_t(p->bits) + 7) / 8;
      uint64_t rows = (p->data.size() + row_bytes - 1) / row_bytes;
      if (rows == 0) rows = 1;
      if (rows < uint64_t(p->height)) p->height = int(rows);
      p->data.resize(size_t(row_bytes * uint64_t(p->height)), 0);
    }
  }
  if (p->width <= 0 || p->height <= 0 || p->width > MAX_SIDE || p->height > MAX_SIDE)
    return IMG_ERR_NO_MEMORY;
  im.width = p->width;
  im.height = p->height;
  return 0;
}

}  // namespace

bool pdf_image_is_cmyk(const PdfImageRecord &im) {
  int components = 0, w = 0, h = 0;
  if (im.compression == PDF_IMAGE_JPEG) return jpeg_frame(im.data, &components, &w, &h) && components == 4;
  return im.compression == PDF_IMAGE_NONE && im.bits == 32;
}

int pdf_write_image_xobject(VectorWriterState *s, int n) {
  if (n < 0 || size_t(n) >= s->images.size()) return IMG_ERR_NO_MEMORY;
  PdfImageRecord &im = s->images[size_t(n)];
  Prepared p;
  if (prepare_image(im, &p, false) < 0) return IMG_ERR_NO_MEMORY;
  put_line(s, "/Type /XObject");
  put_line(s, "/Subtype /Image");
  put_line(s, "/Width " + std::to_string(p.width));
  put_line(s, "/Height " + std::to_string(p.height));
  bool mask = p.bits == 1 && im.mask;
  if (!mask) put_line(s, "/BitsPerComponent " + std::to_string(p.bits >= 24 ? 8 : p.bits));
  else put_line(s, "/BitsPerComponent 1");
  if (mask) put_line(s, "/ImageMask true");
  else if (p.bits <= 8) put_line(s, "/ColorSpace /DeviceGray");
  else if (p.bits == 32) put_line(s, "/ColorSpace /DeviceCMYK");
  else put_line(s, "/ColorSpace /DeviceRGB");
  if (p.invert_decode && !mask) put_line(s, "/Decode [1 0]");
  if (p.compression == PDF_IMAGE_JPEG) put_line(s, "/Filter /DCTDecode");
  else if (p.compression == PDF_IMAGE_G4) {
    put_line(s, "/Filter /CCITTFaxDecode");
    put_line(s, "/DecodeParms << /K -1 /Columns " + std::to_string(p.width) + " /Rows " +
                    std::to_string(p.height) + " >>");
  }
  put_line(s, "/Length " + std::to_string(p.data.size()));
  put_line(s, ">>");
  put_line(s, "stream");
  int wrote = vector_put(s, p.data.data(), p.data.size());
  put_line(s, "");
  put_line(s, "endstream");
  return wrote == int(p.data.size()) ? 0 : IMG_ERR_NO_MEMORY;
}

int pdf_write_image_xobject_crlf(VectorWriterState *s, int n, std::vector<int64_t> *table, int object) {
  if (!table || object <= 0 || n < 0 || size_t(n) >= s->images.size()) return IMG_ERR_NO_MEMORY;
  PdfImageRecord &im = s->images[size_t(n)];
  Prepared p;
  if (prepare_image(im, &p, true) < 0) return IMG_ERR_NO_MEMORY;
  // The object starts here: its position goes into the table.
  const int64_t at = s->tail ? int64_t(s->tail->size()) : stream_seek(s->out, 0, 1);
  if (size_t(object) >= table->size()) table->resize(size_t(object) + 1, 0);
  (*table)[size_t(object)] = at;
  im.object = object;
  std::string head = std::to_string(object) + " 0 obj\r\n<< ";
  head += "/Type /XObject\r\n/Subtype /Image\r\n";
  head += "/Width " + std::to_string(p.width) + "\r\n/Height " + std::to_string(p.height) + "\r\n";
  head += "/BitsPerComponent " + std::to_string(p.bits >= 24 ? 8 : p.bits) + "\r\n";
  // No masks and no inverted decoding here: a 1-bit image is grey.
  if (p.bits <= 8) head += "/ColorSpace /DeviceGray\r\n";
  else if (p.bits == 32) head += "/ColorSpace /DeviceCMYK\r\n";
  else head += "/ColorSpace /DeviceRGB\r\n";
  if (p.compression == PDF_IMAGE_JPEG) {
    head += "/Filter /DCTDecode\r\n";
  } else if (p.compression == PDF_IMAGE_G4) {
    head += "/Filter /CCITTFaxDecode\r\n/DecodeParms << /K -1 /Columns " + std::to_string(p.width) + " >>\r\n";
  }
  head += "/Length " + std::to_string(p.data.size()) + "\r\n>>\r\nstream\r\n";
  put(s, head);
  const int wrote = vector_put(s, p.data.data(), p.data.size());
  put(s, "\r\nendstream\r\nendobj\r\n");
  return wrote == int(p.data.size()) ? 0 : IMG_ERR_NO_MEMORY;
}
