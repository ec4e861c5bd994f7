// CIF: IOCA image segments one after another from 2123 on, with 1803 bytes
// between each pair; every page is decoded by the IOCA reader.
#include "codecs/bilevel/docimaging.h"
#include "core/readers.h"
#include "core/stream.h"

#pragma weak ioca_read

namespace {

constexpr int64_t kFirstSegment = 2123;
constexpr int64_t kPairGap = 1803;

// Fields stepped over by their one-byte length.
bool sized_field(uint8_t id) {
  return id == 0x70 || id == 0x91 || (id >= 0x93 && id <= 0x98) || id == 0x9B || id == 0x9D ||
         id == 0x9F;
}

// The position after the End Segment field of the segment at `at`, or -1
// when its fields cannot be walked. Every field moves on by at least two
// bytes.
int64_t segment_end(DocReader &in, int64_t at) {
  for (;;) {
    uint8_t b[6] = {};
    if (!in.read(at, b, 2)) return -1;
    int64_t head = 2;  // identifier and length
    uint8_t id = b[0], length = b[1];
    if (id == 0x5A) {
      if (!in.read(at, b, 4)) return -1;
      head = 4;
      id = b[2];
      length = b[3];
    }
    if (id == 0x71) return at + head + length;  // End Segment
    if (sized_field(id)) {
      at += head + length;
    } else if (id == 0xD3 && length == 0xEE) {
      at += head + 4;  // a structured-field introducer inside the segment
    } else if (id == 0xFE) {
      if (!in.read(at, b, size_t(head) + 4)) return -1;
      at += head + 2 + doc_be16(b + head);
    } else {
      return -1;
    }
  }
}

bool segment_at(DocReader &in, int64_t at) {
  uint8_t b[4];
  return in.read(at, b, 4) && doc_is_ioca_segment(b);
}

// The segment after segment `index` (0 = the first) that starts at `at`.
int64_t next_segment(DocReader &in, int64_t at, int index) {
  const int64_t end = segment_end(in, at);
  if (end < 0) return -1;
  return index % 2 == 1 ? end + kPairGap : end;
}

}  // namespace

extern "C" KORV_READER(cif_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  const int wanted = doc_page_of(first);
  DocReader in(stream);
  int64_t at = kFirstSegment;
  for (int k = 0; k < wanted; ++k) {
    at = next_segment(in, at, k);
    if (at < 0) return IMG_ERR_PAGE;
  }
  if (!segment_at(in, at)) return wanted > 0 ? IMG_ERR_PAGE : IMG_ERR_BAD_DATA;
  if (at >= int64_t(READER_PAGE_FLAG)) return IMG_ERR_PAGE;  // no offset argument reaches it
  if (!ioca_read) return IMG_ERR_UNKNOWN;
  return ioca_read(uint32_t(at), line, user, header, stream);
}

extern "C" int cif_page_count(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  DocReader in(stream);
  int pages = 1;
  for (int64_t at = kFirstSegment; pages <= READER_PAGE_MAX; ++pages) {
    at = next_segment(in, at, pages - 1);
    if (at < 0 || !segment_at(in, at)) break;
  }
  return pages;
}
