// IOCA and MO:DCA writers: a bare IOCA segment (save code 24) and a MO:DCA
// document page holding one Group 4 IOCA image (codes 49 and 74, the latter
// with a 0x5A byte before every field). A page saved into an existing
// document takes the place of its End Document field.
#include <cstring>

#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/bilevel/ioca.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

// The image being written, for the Image Picture Data introducers that the
// encoder asks for while it flushes (one save per thread at a time).
struct ModcaImage {
  int width, height, hr, vr;
};
thread_local ModcaImage t_image;

constexpr int kDefaultDpi = 200;

int put(StreamRecord *s, const uint8_t *bytes, int n) {
  return stream_write(s, bytes, n) == n ? 0 : IMG_ERR_WRITE;
}

uint8_t *be16(uint8_t *p, int v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
  return p + 2;
}

// Resolution in pels per ten inches.
int ten_inch(int dpi) { return (dpi > 0 && dpi <= 6553 ? dpi : kDefaultDpi) * 10; }

// The IOCA segment start: Begin Segment, Begin Image Content, Image Size,
// Image Encoding (T.6), IDE size 1. 28 bytes... less the data segment head.
int image_start(uint8_t *p, const ModcaImage &im) {
  static const uint8_t kBegin[] = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  uint8_t *q = p;
  std::memcpy(q, kBegin, sizeof kBegin);
  q += sizeof kBegin;
  q = be16(q, im.hr);
  q = be16(q, im.vr);
  q = be16(q, im.width);
  q = be16(q, im.height);
  static const uint8_t kEncoding[] = {0x95, 0x03, 0x82, 0x01, 0x00, 0x96, 0x01, 0x01};
  std::memcpy(q, kEncoding, sizeof kEncoding);
  q += sizeof kEncoding;
  return int(q - p);
}

const uint8_t kImageEnd[4] = {0x93, 0x00, 0x71, 0x00};

ModcaImage image_of(const BitmapHeaderBlock *h) {
  return ModcaImage{h->width, h->height, ten_inch(h->x_resolution), ten_inch(h->y_resolution)};
}

bool writable(const BitmapHeaderBlock *h) {
  return h->width > 0 && h->height > 0 && h->width <= 0xFFFF && h->height <= 0xFFFF;
}

// One structured field: optional 0x5A, length, identifier, flags and
// sequence number 0, data.
int field(StreamRecord *s, bool with_5a, uint32_t id, const uint8_t *data, int n) {
  uint8_t head[9];
  uint8_t *p = head;
  if (with_5a) *p++ = 0x5A;
  p = be16(p, MODCA_INTRODUCER_BYTES + n);
  *p++ = uint8_t(id >> 16);
  *p++ = uint8_t(id >> 8);
  *p++ = uint8_t(id);
  *p++ = 0;
  *p++ = 0;
  *p++ = 0;
  int rc = put(s, head, int(p - head));
  return rc < 0 || n == 0 ? rc : put(s, data, n);
}

int begin_document(StreamRecord *s, bool with_5a) {
  uint8_t d[77];
  std::memset(d, 0x40, sizeof d);
  uint8_t *p = d + 8;
  *p++ = 0;
  *p++ = 0;
  static const uint8_t kTriplets[] = {0x06, 0x01, 0x02, 0xB9, 0x01, 0xF4, 0x05, 0x18,
                                      0x01, 0x0C, 0x00, 0x34, 0x02, 0x01, 0x00};
  std::memcpy(p, kTriplets, sizeof kTriplets);
  return field(s, with_5a, MODCA_BEGIN_DOCUMENT, d, sizeof d);
}

// Where the new page goes: over the End Document of a document the file
// already holds, else at the start with a Begin Document of its own.
int position_page(StreamRecord *s, bool with_5a) {
  const int64_t lead = with_5a ? 1 : 0;
  uint8_t six[6] = {};
  if (stream_read_full_at(s, lead, six, 6) == 6 && ioca_be24(six + 2) == MODCA_BEGIN_DOCUMENT &&
      stream_seek(s, 0, 0) == 0) {
    ModcaField f;
    while (modca_next_field(s, &f) > 0) {
      if (f.id == MODCA_END_DOCUMENT) {
        const int64_t at = f.at - lead;
        return stream_seek(s, at, 0) == at ? 0 : IMG_ERR_WRITE;
      }
      const int64_t next = f.data_at + f.data_length;
      if (stream_seek(s, next, 0) != next) break;
    }
  }
  if (stream_seek(s, 0, 0) != 0) return IMG_ERR_WRITE;
  return begin_document(s, with_5a);
}

int page_fields(StreamRecord *s, bool z, const ModcaImage &im) {
  static const uint8_t kPageDescriptor[15] = {0, 0, 0x38, 0x40, 0x38, 0x40, 0x00, 0x2F, 0xD0,
                                              0x00, 0x3D, 0xE0, 0, 0, 0};
  static const uint8_t kAreaDescriptor[20] = {0x03, 0x43, 0x01, 0x08, 0x4B, 0x00, 0x00,
                                              0x38, 0x40, 0x38, 0x40, 0x09, 0x4C, 0x02,
                                              0x00, 0x2F, 0xD0, 0x00, 0x3D, 0xE0};
  static const uint8_t kAreaPosition[24] = {0x01, 0x17, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x2D, 0x00,
                                            0,    0,    0, 0, 0, 0, 0, 0, 0x2D, 0x00, 0x00, 0x00};
  // The descriptor carries the image's own resolution.
  uint8_t descriptor[13] = {0};
  uint8_t *p = be16(descriptor + 1, im.hr);
  p = be16(p, im.vr);
  p = be16(p, im.width);
  p = be16(p, im.height);
  static const uint8_t kFunctionSet[4] = {0xF7, 0x02, 0x01, 0x0B};
  std::memcpy(p, kFunctionSet, sizeof kFunctionSet);
  int rc = field(s, z, MODCA_BEGIN_PAGE, nullptr, 0);
  if (rc >= 0) rc = field(s, z, MODCA_BEGIN_ACTIVE_ENV, nullptr, 0);
  if (rc >= 0) rc = field(s, z, MODCA_PAGE_DESCRIPTOR, kPageDescriptor, sizeof kPageDescriptor);
  if (rc >= 0) rc = field(s, z, MODCA_END_ACTIVE_ENV, nullptr, 0);
  if (rc >= 0) rc = field(s, z, MODCA_BEGIN_IMAGE, nullptr, 0);
  if (rc >= 0) rc = field(s, z, MODCA_BEGIN_OBJECT_ENV, nullptr, 0);
  if (rc >= 0) rc = field(s, z, MODCA_OBJECT_AREA_DESCRIPTOR, kAreaDescriptor, sizeof kAreaDescriptor);
  if (rc >= 0) rc = field(s, z, MODCA_OBJECT_AREA_POSITION, kAreaPosition, sizeof kAreaPosition);
  if (rc >= 0) rc = field(s, z, MODCA_IMAGE_DATA_DESCRIPTOR, descriptor, sizeof descriptor);
  if (rc >= 0) rc = field(s, z, MODCA_END_OBJECT_ENV, nullptr, 0);
  return rc;
}

int page_end(StreamRecord *s, bool z) {
  static const uint8_t kName[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  int rc = field(s, z, MODCA_END_IMAGE, nullptr, 0);
  if (rc >= 0) rc = field(s, z, MODCA_END_PAGE, nullptr, 0);
  if (rc >= 0) rc = field(s, z, MODCA_END_DOCUMENT, kName, sizeof kName);
  return rc;
}

}  // namespace

extern "C" {

KORV_WRITER(ioca_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  if (header->bits != 1) return IMG_ERR_DEPTH;
  if (!writable(header)) return IMG_ERR_BAD_DATA;
  uint8_t start[32];
  int rc = put(stream, start, image_start(start, image_of(header)));
  if (rc >= 0) rc = ccitt_encode_g4(stream, header, source, frame, 0, CCITT_OUTPUT_IOCA);
  if (rc >= 0) rc = put(stream, kImageEnd, sizeof kImageEnd);
  return rc < 0 ? rc : 0;
}

KORV_WRITER_VARIANT(modca_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  if (header->bits != 1) return IMG_ERR_DEPTH;
  if (!writable(header)) return IMG_ERR_BAD_DATA;
  const bool z = variant == 1;
  t_image = image_of(header);
  int rc = position_page(stream, z);
  if (rc >= 0) rc = page_fields(stream, z, t_image);
  if (rc >= 0)
    rc = ccitt_encode_g4(stream, header, source, frame, 0, z ? CCITT_OUTPUT_MODCA_5A : CCITT_OUTPUT_MODCA);
  if (rc >= 0) rc = put(stream, kImageEnd, sizeof kImageEnd);
  if (rc >= 0) rc = page_end(stream, z);
  return rc < 0 ? (rc == IMG_ERR_NO_MEMORY ? rc : IMG_ERR_WRITE) : 0;
}

}  // extern "C"

int modca_write_ipd_header(StreamRecord *stream, int length, int last, int with_5a, int first) {
  if (!stream || length < 0) return IMG_ERR_WRITE;
  uint8_t content[32];
  int n = first ? image_start(content, t_image) : 0;
  content[n++] = 0xFE;
  content[n++] = 0x92;
  be16(content + n, length);
  n += 2;
  const int total = n + length + (last ? int(sizeof kImageEnd) : 0);
  uint8_t head[9];
  uint8_t *p = head;
  if (with_5a) *p++ = 0x5A;
  p = be16(p, MODCA_INTRODUCER_BYTES + total);
  const uint8_t id[6] = {0xD3, 0xEE, 0xFB, 0, 0, 0};
  std::memcpy(p, id, sizeof id);
  p += sizeof id;
  int rc = put(stream, head, int(p - head));
  return rc < 0 ? rc : put(stream, content, n);
}
