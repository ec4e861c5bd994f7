// DICOM data sets: element headers, the file meta group and the walk over
// the data set, shared by the reader and the tag query.
#pragma once

#include <cstdint>

struct StreamRecord;

// How the pixel data of a transfer syntax is held.
enum DicomPixels {
  DICOM_NATIVE,
  DICOM_RLE,
  DICOM_JPEG,           // DCT processes: the decoder scales 12-bit samples itself
  DICOM_JPEG_LOSSLESS,  // samples as stored
  DICOM_JPEG2000,
  DICOM_FALLBACK
};

struct DicomCursor {
  StreamRecord *stream;
  int64_t pos;     // where the next element header starts
  int64_t extent;  // bytes the data holds
  bool big_endian;
  bool explicit_vr;
};

struct DicomElement {
  uint16_t group, element;
  char vr[2];
  uint32_t length;  // 0xFFFFFFFF: undefined
  int64_t value_at;  // where the value starts
  bool undefined() const { return length == 0xFFFFFFFFu; }
  uint32_t tag() const { return uint32_t(group) << 16 | element; }
};

// What the meta group said.
struct DicomEncoding {
  bool big_endian;
  bool explicit_vr;
  DicomPixels pixels;
  bool gepacs;  // the first native pixel data element is to be skipped
};

constexpr uint32_t DICOM_TAG_PIXEL_DATA = 0x7FE00010u;
constexpr uint16_t DICOM_GROUP_ITEM = 0xFFFE;
constexpr uint16_t DICOM_ITEM = 0xE000;

// Reads the element header at the cursor and moves past it (not past the
// value). 0, or IMG_ERR_READ when the header is cut short.
int dicom_read_element_header(DicomCursor *c, DicomElement *e);
// Moves the cursor past the value of e: IMG_ERR_READ when the value runs
// past the end of the data.
int dicom_skip_value(DicomCursor *c, const DicomElement &e);
// Reads up to `room` bytes of the value of e into out (the rest of the
// value is skipped): the count read, or IMG_ERR_READ.
int dicom_read_value(DicomCursor *c, const DicomElement &e, uint8_t *out, int room);
uint16_t dicom_u16(const DicomCursor &c, const uint8_t *p);
uint32_t dicom_u32(const DicomCursor &c, const uint8_t *p);

// Finds the start of the data set from `offset` (preamble, DICM, meta
// group) and sets the cursor for it. When `want` names a meta element and
// the walk meets it, its value is left at *found (the cursor stands on its
// value). 0 or IMG_ERR_READ.
int dicom_open(StreamRecord *s, int64_t offset, DicomCursor *c, DicomEncoding *enc,
               uint32_t want = 0, DicomElement *found = nullptr, bool *hit = nullptr);

// The data-set walk: nesting of undefined-length sequences and items.
struct DicomWalk {
  int depth = 0;
  // Steps the walk over e, whose header has just been read: enters and
  // leaves undefined-length values. True when e is an element with a value
  // of its own at the cursor (the caller reads or skips it).
  bool step(const DicomElement &e);
};
