// The raster PDF writer (save codes 59, 79 and 92): the image of a slot as
// one page, the image filling the page, as a new document or as a further
// page of the document written earlier into the same stream, whichever of
// our PDF writers began it.
//
// Variants: 0 writes PDF 1.4 with Group 4 or baseline JPEG images and claims
// PDF/A-1b; 1 writes PDF 1.5 with JBIG2 or JPEG 2000 images (plug-ins); 2
// writes PDF 1.6 with the images of 0 and asks viewers to print unscaled.
// Only variant 0 claims PDF/A-1b, and only while no page holds CMYK: the
// document's output intent is sRGB, which answers for grey and RGB images
// alone, and JPEG 2000 and the later versions lie outside PDF/A-1.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/tone/jpeg_encode.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/slot.h"
#include "core/slot_coded.h"
#include "core/stream.h"
#include "core/writers.h"
#include "documents/pdf/pdf_objects.h"
#include "documents/pdf/pdf_tail.h"
#include "korvex.h"

namespace {

// The page size the writer last used or was given, in points.
double g_page_width = 612;
double g_page_height = 792;

struct Variant {
  const char *header;
  int version;  // minor version of the header
  bool bilevel_jbig2, tone_jpx, print_unscaled;
};
const Variant kVariants[] = {
    {"%PDF-1.4", 4, false, false, false},
    {"%PDF-1.5", 5, true, true, false},
    {"%PDF-1.6", 6, false, false, true},
};

// A number as the page box and the placement both write it, so that the
// image meets the box exactly.
std::string number(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.4f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Points of `pixels` at `dpi`, `other` standing in for a missing resolution.
double points(int32_t pixels, int32_t dpi, int32_t other) {
  const int32_t r = dpi > 0 ? dpi : other;
  return r > 0 ? double(pixels) * 72.0 / double(r) : double(pixels);
}

struct Placement {
  double width, height, x, y;
};

// An image of fewer pixels than the page has points on both axes is drawn
// at one point per pixel in the page's middle; any other image fills the
// page box, which the resolutions made its own size.
Placement place(int32_t w, int32_t h, double page_w, double page_h) {
  if (w < page_w && h < page_h) return {double(w), double(h), (page_w - w) / 2, (page_h - h) / 2};
  return {page_w, page_h, 0, 0};
}

// The image's colour as the dictionary declares it, from what its encoder
// codes: grey (the one-component JPEG of a grey palette), CMYK or RGB. A
// bilevel image keeps its two palette entries: grey with a decode range,
// or indexed colours.
struct ImageColour {
  std::string space;
  std::string decode;  // "" or the "/Decode [...]" entry
  bool cmyk = false;
  bool bilevel = false;
};

std::string hex_rgb(const PaletteEntry &e) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", e.red, e.green, e.blue);
  return text;
}

int image_colour(const BitmapHeaderBlock *h, ImageColour *c) {
  if (h->bits == 1) {
    c->bilevel = true;
    const PaletteEntry &p0 = h->palette[0], &p1 = h->palette[1];
    const bool grey = p0.red == p0.green && p0.green == p0.blue && p1.red == p1.green && p1.green == p1.blue;
    if (!grey) {
      c->space = "[/Indexed /DeviceRGB 1 <" + hex_rgb(p0) + hex_rgb(p1) + ">]";
      return 0;
    }
    c->space = "/DeviceGray";
    if (p0.blue != 0 || p1.blue != 255)
      c->decode = "/Decode [" + number(p0.blue / 255.0) + " " + number(p1.blue / 255.0) + "]";
    return 0;
  }
  int components = 0, sh = 0, sv = 0;
  int rc = jpeg_write_layout(h, &components, &sh, &sv);
  if (rc < 0) return rc;
  c->cmyk = components == 4;
  c->space = components == 1 ? "/DeviceGray" : components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
  // The coder stores four components inverted, as its APP14 marker
  // says: 0 is full ink.
  if (c->cmyk) c->decode = "/Decode [1 0 1 0 1 0 1 0]";
  return 0;
}

// The image data, coded into memory by the encoder the variant names; a
// bilevel image stored as T.6 takes the code its slot kept when that code
// still answers for the pixels (*black_is_1 then gives its sense).
int encode_image(const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame, const Variant &v,
                 std::string *out, bool *black_is_1) {
  *black_is_1 = false;
  if (h->bits == 1 && !v.bilevel_jbig2 && slot_kept_t6(frame, out, black_is_1)) return 0;
  const int64_t raw = int64_t(dib_bytes_per_line(h->width, h->bits)) * h->height;
  const int64_t initial = raw / (h->bits == 1 ? 16 : 6) + 4096;
  const int64_t first = initial < (64 << 20) ? initial : (64 << 20);
  StreamRecord *s = stream_open_growable(size_t(first), first);
  if (s == nullptr) return IMG_ERR_NO_MEMORY;
  int rc;
  if (h->bits == 1) {
    rc = v.bilevel_jbig2 ? plugin_encode_jb2(s, h, source, frame)
                         : ccitt_encode_g4(s, h, source, frame, 0, CCITT_OUTPUT_G4);
  } else {
    rc = v.tone_jpx ? plugin_encode_jp2(s, h, source, frame) : jpeg_write(s, h, source, frame);
  }
  if (rc >= 0) {
    const int64_t n = s->high_water;
    if (n <= 0 || n > 0x7FFFFFFF) rc = n <= 0 ? IMG_ERR_WRITE : IMG_ERR_NO_MEMORY;
    else {
      try {
        out->assign(reinterpret_cast<const char *>(s->block), size_t(n));
      } catch (const std::bad_alloc &) {
        rc = IMG_ERR_NO_MEMORY;
      }
    }
  }
  mem_free(s->block);
  stream_open(s, 0, 0);
  return rc < 0 ? rc : 0;
}

// The minor version of the earlier document's header, 0 when unreadable.
int earlier_version(StreamRecord *stream) {
  char head[8] = {};
  if (stream_read_full_at(stream, 0, head, 8) != 8 || std::memcmp(head, "%PDF-1.", 7) != 0) return 0;
  return head[7] >= '0' && head[7] <= '9' ? head[7] - '0' : 0;
}

// Object numbers of a page: objects 1 to 4 come with the first page; a
// page's own objects follow the earlier table's entries.
struct Objects {
  int N;  // entries of the earlier table, 0 for a new document
  int page, image, length, procset, content;
  bool new_catalog, new_packet, claimed, later_version;
  int catalog, metadata;
  int last;  // the highest object number
};

// A page that breaks the earlier document's claim, or needs a later
// version than its header, brings a catalog of its own (with a packet
// without the claim when it breaks it).
Objects number_objects(const PdfEarlierDocument &earlier, int pages, int version, const Variant &v,
                       bool claim) {
  Objects o{};
  o.N = pages > 0 ? earlier.entries : 0;
  const int b = pages > 0 ? o.N : 5;
  o.page = b, o.image = b + 1, o.length = b + 2, o.procset = b + 3, o.content = b + 4;
  const bool breaks_claim = pages > 0 && earlier.pdfa && !claim;
  o.later_version = pages > 0 && v.version > version;
  o.new_catalog = pages == 0 || breaks_claim || o.later_version;
  o.new_packet = pages == 0 || breaks_claim || (o.new_catalog && earlier.metadata == 0);
  o.claimed = pages == 0 ? claim : earlier.pdfa && claim;
  o.catalog = pages == 0 ? 1 : o.new_catalog ? o.content + 1 : earlier.root;
  o.metadata = pages == 0 ? 2 : o.new_packet ? o.content + 2 : earlier.metadata;
  o.last = pages == 0 ? o.content : o.content + (o.new_catalog ? 1 : 0) + (o.new_packet ? 1 : 0);
  return o;
}

// The image XObject and its length object.
void image_objects(PdfTail &t, const BitmapHeaderBlock *h, const ImageColour &colour, const Variant &v,
                   const std::string &name, const std::string &data, bool black_is_1,
                   const Objects &o, std::vector<int64_t> *offsets) {
  t.object_start(o.image, offsets);
  t.line("<<");
  t.line("/Type /XObject");
  t.line("/Subtype /Image");
  t.line("/Name /" + name);
  t.line("/Width " + std::to_string(h->width));
  t.line("/Height " + std::to_string(h->height));
  t.line(colour.bilevel ? "/BitsPerComponent 1" : "/BitsPerComponent 8");
  t.line("/ColorSpace " + colour.space);
  if (!colour.decode.empty()) t.line(colour.decode);
  if (colour.bilevel && v.bilevel_jbig2) {
    t.line("/Filter /JBIG2Decode");
  } else if (colour.bilevel) {
    t.line("/Filter /CCITTFaxDecode");
    t.line("/DecodeParms <<");
    t.line("/K -1");
    t.line("/Columns " + std::to_string(h->width) + " /Rows " + std::to_string(h->height));
    if (black_is_1) t.line("/BlackIs1 true");
    t.line("/EndOfBlock false");
    t.line(">>");
  } else {
    t.line(v.tone_jpx ? "/Filter /JPXDecode" : "/Filter /DCTDecode");
  }
  t.line("/Length " + std::to_string(o.length) + " 0 R");
  t.line(">>");
  t.line("stream");
  t.put(data);
  t.line("");
  t.line("endstream");
  t.line("endobj");
  t.object_start(o.length, offsets);
  t.line(std::to_string(data.size()));
  t.line("endobj");
}

// The procedure set, the content stream drawing the image and the page.
void page_objects(PdfTail &t, const BitmapHeaderBlock *h, const ImageColour &colour, double page_w,
                  double page_h, const std::string &name, const Objects &o, std::vector<int64_t> *offsets) {
  t.object_start(o.procset, offsets);
  t.line(colour.bilevel && colour.space == "/DeviceGray" ? "[/PDF /ImageB]" : "[/PDF /ImageB /ImageC /ImageI]");
  t.line("endobj");

  const Placement at = place(h->width, h->height, page_w, page_h);
  const std::string draw = "q " + number(at.width) + " 0 0 " + number(at.height) + " " + number(at.x) +
                           " " + number(at.y) + " cm\r\n/" + name + " Do Q\r\n";
  t.object_start(o.content, offsets);
  // the line end in front of "endstream" belongs to the keyword
  t.line("<< /Length " + std::to_string(draw.size() - 2) + " >>");
  t.line("stream");
  t.put(draw);
  t.line("endstream");
  t.line("endobj");

  t.object_start(o.page, offsets);
  t.line("<<");
  t.line("/Type /Page");
  t.line("/Parent 3 0 R");
  t.line("/Resources <<");
  t.line("/XObject <<");
  t.line("/" + name + " " + std::to_string(o.image) + " 0 R");
  t.line(">>");
  t.line("/ProcSet " + std::to_string(o.procset) + " 0 R");
  t.line(">>");
  t.line("/MediaBox [0 0 " + number(page_w) + " " + number(page_h) + "]");
  t.line("/Contents " + std::to_string(o.content) + " 0 R");
  t.line(">>");
  t.line("endobj");
}

int write_page(StreamRecord *stream, const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame,
               const Variant &v) {
  const double page_w = points(h->width, h->x_resolution, h->y_resolution);
  const double page_h = points(h->height, h->y_resolution, h->x_resolution);
  pdf_set_page_size(page_w, page_h);

  ImageColour colour;
  int rc = image_colour(h, &colour);
  if (rc < 0) return rc;

  PdfEarlierDocument earlier;
  const int pages = pdf_read_earlier_document(stream, &earlier);
  if (pages < 0) return pages;
  const int version = pages > 0 ? earlier_version(stream) : 0;
  const bool claim = !v.tone_jpx && !v.bilevel_jbig2 && !v.print_unscaled && !colour.cmyk;
  const Objects o = number_objects(earlier, pages, version, v, claim);

  std::string data;
  // the image is coded before anything is written: a failing encoder
  // leaves the stream as it was
  bool black_is_1 = false;
  rc = encode_image(h, source, frame, v, &data, &black_is_1);
  if (rc < 0) return rc;

  const int64_t base = pages > 0 ? earlier.page_tree_offset : 0;
  const std::string name = "S" + std::to_string(pages);
  std::string memory;
  PdfTail t(&memory, base);
  std::vector<int64_t> offsets(size_t(o.last) + 2, 0);
  if (pages == 0) {
    t.line(v.header);
    t.line("\x25\x81\x82\x83\x84");
  }
  image_objects(t, h, colour, v, name, data, black_is_1, o, &offsets);
  std::string().swap(data);

  std::string extra = "/StructTreeRoot << /Type /StructTreeRoot >>\r\n";
  if (v.print_unscaled) extra += "/ViewerPreferences<</PrintScaling/None>>\r\n";
  if (o.later_version) extra += "/Version /1." + std::to_string(v.version) + "\r\n";
  if (pages == 0 && claim) pdf_tail_profile(t, &offsets);
  if (o.new_packet) pdf_tail_metadata(t, o.metadata, o.claimed, &offsets);
  if (o.new_catalog) pdf_tail_catalog(t, o.catalog, o.claimed, o.metadata, extra, &offsets);
  page_objects(t, h, colour, page_w, page_h, name, o, &offsets);

  const int64_t tree = pdf_tail_page_tree(t, earlier, o.page, pages + 1);
  pdf_tail_trailer(t, pages > 0 ? &earlier : nullptr, offsets, o.last, o.N, tree, o.catalog);
  return pdf_tail_commit(stream, memory, base, earlier.size, nullptr);
}

}  // namespace

int pdf_set_page_size(double width, double height) {
  g_page_width = width;
  g_page_height = height;
  return 0;
}

extern "C" KORV_WRITER_VARIANT(pdf_write_raster) {
  if (stream == nullptr || header == nullptr || source == nullptr) return IMG_ERR_BAD_DATA;
  if (header->bits == 16) return IMG_ERR_DEPTH;
  if (header->bits != 1 && header->bits != 4 && header->bits != 8 && header->bits != 24 && header->bits != 32)
    return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0) return IMG_ERR_BAD_DATA;
  if (variant < 0 || variant > 2) variant = 0;
  try {
    return write_page(stream, header, source, frame, kVariants[variant]);
  } catch (const std::bad_alloc &) {
    return IMG_ERR_NO_MEMORY;
  }
}
