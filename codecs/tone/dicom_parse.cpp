// DICOM element headers, the file meta group, the data-set walk and the
// single-tag query.
#include <cstring>

#include "codecs/tone/dicom.h"
#include "core/image_info.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int64_t kPreamble = 128;
constexpr uint16_t kMetaGroup = 0x0002;
constexpr uint16_t kItemDelimiter = 0xE00D;
constexpr uint16_t kSequenceDelimiter = 0xE0DD;
constexpr int kUidRoom = 64;

bool long_length_vr(const char *vr) {
  static const char *const kLong[] = {"OB", "OW", "OF", "OD", "OL", "OV", "SQ",
                                      "UN", "UC", "UR", "UT", "SV", "UV"};
  for (const char *v : kLong)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

struct SyntaxRow {
  const char *uid;
  bool big_endian, explicit_vr;
  DicomPixels pixels;
};

// Transfer syntaxes by UID; any other is read as implicit little-endian.
const SyntaxRow *syntax_of(const char *uid) {
  static const SyntaxRow kRows[] = {
      {"1.2.840.10008.1.2", false, false, DICOM_NATIVE},
      {"1.2.840.10008.1.2.1", false, true, DICOM_NATIVE},
      {"1.2.840.10008.1.3", true, false, DICOM_NATIVE},
      {"1.2.840.10008.1.2.2", true, true, DICOM_NATIVE},
      {"1.2.840.10008.1.2.5", false, true, DICOM_RLE},
      {"1.2.840.10008.1.2.4.50", false, true, DICOM_JPEG},
      {"1.2.840.10008.1.2.4.51", false, true, DICOM_JPEG},
      {"1.2.840.10008.1.2.4.57", false, true, DICOM_FALLBACK},
      {"1.2.840.10008.1.2.4.70", false, true, DICOM_JPEG_LOSSLESS},
      {"1.2.840.10008.1.2.4.90", false, true, DICOM_JPEG2000},
      {"1.2.840.10008.1.2.4.91", false, true, DICOM_JPEG2000},
  };
  for (const SyntaxRow &row : kRows)
    if (std::strcmp(uid, row.uid) == 0) return &row;
  return nullptr;
}

// A text value without its padding (NULs and blanks at the end).
void trim(char *text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) text[--n] = '\0';
}

bool read_at(DicomCursor *c, int64_t at, uint8_t *out, int n) {
  return stream_read_full_at(c->stream, at, out, n) == n;
}

// An implicit little-endian element at `at`: its group and the offset of
// the element after it (-1 when unreadable).
int64_t bare_element(DicomCursor *c, int64_t at, uint16_t *group) {
  uint8_t h[8];
  if (!read_at(c, at, h, 8)) return -1;
  *group = uint16_t(h[0] | h[1] << 8);
  uint32_t length = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 |
                    uint32_t(h[7]) << 24;
  if (length > uint64_t(c->extent)) return -1;
  return at + 8 + int64_t(length);
}

// Two leading implicit elements of the same non-zero group.
bool bare_data_set(DicomCursor *c, int64_t at) {
  uint16_t first = 0, second = 0;
  int64_t next = bare_element(c, at, &first);
  return next >= 0 && bare_element(c, next, &second) >= 0 && first == second && first != 0;
}

}  // namespace

uint16_t dicom_u16(const DicomCursor &c, const uint8_t *p) {
  return c.big_endian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8);
}

uint32_t dicom_u32(const DicomCursor &c, const uint8_t *p) {
  if (c.big_endian)
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int dicom_read_element_header(DicomCursor *c, DicomElement *e) {
  uint8_t h[12];
  if (!read_at(c, c->pos, h, 8)) return IMG_ERR_READ;
  e->group = dicom_u16(*c, h);
  e->element = dicom_u16(*c, h + 2);
  e->vr[0] = e->vr[1] = 0;
  int size = 8;
  bool explicit_form = (c->explicit_vr || e->group == kMetaGroup) && e->group != DICOM_GROUP_ITEM;
  if (explicit_form && h[4] != 0 && h[5] != 0) {
    e->vr[0] = char(h[4]);
    e->vr[1] = char(h[5]);
    if (long_length_vr(e->vr)) {
      if (!read_at(c, c->pos + 8, h + 8, 4)) return IMG_ERR_READ;
      e->length = dicom_u32(*c, h + 8);
      size = 12;
    } else {
      e->length = dicom_u16(*c, h + 6);
    }
  } else if (explicit_form) {
    // A zero VR byte: the element is implicit after all.
    e->length = uint32_t(h[4] | h[5] << 8) | uint32_t(h[6] | h[7] << 8) << 16;
  } else {
    e->length = dicom_u32(*c, h + 4);
  }
  c->pos += size;
  e->value_at = c->pos;
  return 0;
}

int dicom_skip_value(DicomCursor *c, const DicomElement &e) {
  if (e.undefined() || int64_t(e.length) > c->extent - e.value_at) return IMG_ERR_READ;
  c->pos = e.value_at + int64_t(e.length);
  return 0;
}

int dicom_read_value(DicomCursor *c, const DicomElement &e, uint8_t *out, int room) {
  if (dicom_skip_value(c, e) < 0) return IMG_ERR_READ;
  int n = int64_t(e.length) < room ? int(e.length) : room;
  if (n > 0 && !read_at(c, e.value_at, out, n)) return IMG_ERR_READ;
  return n;
}

bool DicomWalk::step(const DicomElement &e) {
  if (e.group == DICOM_GROUP_ITEM) {
    if (e.element == kItemDelimiter || e.element == kSequenceDelimiter) {
      if (depth > 0) --depth;
      return false;
    }
    if (e.undefined()) {
      ++depth;
      return false;
    }
    return true;  // an item of defined length: skipped whole
  }
  if (e.undefined() && (e.tag() != DICOM_TAG_PIXEL_DATA || depth > 0)) {
    ++depth;  // a sequence (or nested pixel data) of undefined length: walked into
    return false;
  }
  return true;
}

int dicom_open(StreamRecord *s, int64_t offset, DicomCursor *c, DicomEncoding *enc, uint32_t want,
               DicomElement *found, bool *hit) {
  if (hit) *hit = false;
  *c = DicomCursor{s, offset, stream_extent(s), false, false};
  *enc = DicomEncoding{false, false, DICOM_NATIVE, false};
  if (c->extent <= 0) return IMG_ERR_READ;
  uint8_t mark[4];
  int64_t meta = -1;
  if (read_at(c, kPreamble, mark, 4) && std::memcmp(mark, "DICM", 4) == 0)
    meta = kPreamble + 4;
  else if (read_at(c, offset, mark, 4) && std::memcmp(mark, "DICM", 4) == 0)
    meta = offset + 4;
  if (meta < 0 && bare_data_set(c, 0)) {
    c->pos = 0;
    return 0;
  }
  if (meta < 0) meta = offset;
  // The meta group: explicit little-endian whatever follows it.
  c->pos = meta;
  c->explicit_vr = true;
  char uid[kUidRoom + 1] = {}, title[17] = {};
  for (;;) {
    int64_t start = c->pos;
    DicomElement e;
    if (dicom_read_element_header(c, &e) < 0 || e.group != kMetaGroup) {
      c->pos = start;
      break;
    }
    if (want && e.tag() == want && found && hit) {
      *found = e;
      *hit = true;
      return 0;
    }
    uint8_t value[kUidRoom] = {};
    int n = dicom_read_value(c, e, value, kUidRoom);
    if (n < 0) return n;
    if (e.element == 0x0010) {
      std::memcpy(uid, value, size_t(n));
      uid[n] = '\0';
      trim(uid);
    } else if (e.element == 0x0016) {
      std::memcpy(title, value, size_t(n < 16 ? n : 16));
      trim(title);
    }
  }
  const SyntaxRow *row = syntax_of(uid);
  if (row) *enc = DicomEncoding{row->big_endian, row->explicit_vr, row->pixels, false};
  enc->gepacs = row && row->explicit_vr && !row->big_endian && row->pixels == DICOM_NATIVE &&
                std::strcmp(title, "GEPACS") == 0;
  c->big_endian = enc->big_endian;
  c->explicit_vr = enc->explicit_vr;
  return 0;
}

extern "C" int dicom_get_tag(StreamRecord *stream, int tag, int *value, uint8_t *buffer,
                             int length) {
  if (!stream) return IMG_ERR_READ;
  DicomCursor c;
  DicomEncoding enc;
  DicomElement e{};
  bool hit = false;
  if (dicom_open(stream, 0, &c, &enc, uint32_t(tag), &e, &hit) < 0) return IMG_ERR_NOT_FOUND;
  DicomWalk walk;
  while (!hit) {
    if (dicom_read_element_header(&c, &e) < 0) return IMG_ERR_NOT_FOUND;
    if (!walk.step(e)) continue;
    if (e.tag() == uint32_t(tag)) break;
    if (dicom_skip_value(&c, e) < 0) return IMG_ERR_NOT_FOUND;
  }
  if (e.undefined()) return IMG_ERR_NOT_FOUND;
  if (e.length == 2) {
    uint8_t two[2];
    if (dicom_read_value(&c, e, two, 2) != 2) return IMG_ERR_NOT_FOUND;
    if (value) *value = dicom_u16(c, two);
    return 0;
  }
  int room = buffer && length > 0 ? length : 0;
  int n = dicom_read_value(&c, e, buffer, room);
  if (n < 0) return IMG_ERR_NOT_FOUND;
  if (buffer) buffer[n] = '\0';
  return 1;
}
