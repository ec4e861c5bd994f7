// Shared parts of the document-imaging readers (BTR, COD, IMT, KFX, LSD,
// MAG, NCR, and the page walks of CIF and CIM): the header and CCITT decode
// of one page, little- and big-endian fields, cached reads at absolute
// positions and the reading of the first reader argument.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/decode_frame.h"

struct StreamRecord;

// One page of CCITT code behind a format's header, as the header tells it.
struct DocimagingPage {
  int64_t data_offset;  // absolute stream position of the code
  int64_t width;
  int64_t height;
  int32_t x_dpi;
  int32_t y_dpi;
  int compression;  // 3: T.4 one-dimensional with EOLs, 4: T.6
  int fill_order;   // 2: the bits of every byte are reversed
};

// The 1-bit header of a page (palette black, white) into *out.
void docimaging_header(const DocimagingPage &page, int32_t height, BitmapHeaderBlock *out);

// Announces the page and decodes it into the caller's sinks. The page is
// announced as high as the rows its code really holds: a cut file or code
// that ends early gives fewer rows than the header declared, never white
// filler. IMG_ERR_BAD_DATA for a size the decoders cannot take or code that
// gives no row, IMG_ERR_READ when no code follows the header at all,
// IMG_ERR_NO_MEMORY, or a sink's negative answer; else 0.
int docimaging_decode(const DocimagingPage &page, LineSink line, void *user, HeaderSink header,
                      StreamRecord *stream);
// Announces the page's full height and delivers no row (formats whose page
// kinds carry nothing this library decodes): the header sink's answer or 0;
// IMG_ERR_BAD_DATA for a size the decoders could not take, a page higher
// than 65535 rows or one of more than 2^24 pixels (an A4 page at 400 dpi).
int docimaging_announce_only(const DocimagingPage &page, void *user, HeaderSink header);

inline uint32_t doc_le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t doc_le32(const uint8_t *p) { return doc_le16(p) | doc_le16(p + 2) << 16; }
inline uint32_t doc_be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t doc_be32(const uint8_t *p) { return doc_be16(p) << 16 | doc_be16(p + 2); }

// Whether the four bytes 70 00 91 01 (Begin Segment, Begin Image Content)
// that open an IOCA image segment are at p.
bool doc_is_ioca_segment(const uint8_t *p);

// Reads at absolute positions through a cached window, so that walks over
// many small fields cost one stream read per window.
class DocReader {
 public:
  explicit DocReader(StreamRecord *stream) : stream_(stream) {}
  DocReader(const DocReader &) = delete;
  DocReader &operator=(const DocReader &) = delete;
  // Copies n bytes (at most kWindow) at `at` into out: false when the
  // stream holds fewer.
  bool read(int64_t at, void *out, size_t n);
  StreamRecord *stream() const { return stream_; }

  static constexpr size_t kWindow = 4096;

 private:
  StreamRecord *stream_;
  uint8_t window_[kWindow];
  int64_t base_ = -1;
  size_t valid_ = 0;
};

// Page number of a multi-page reader's first argument: the low 16 bits of a
// page argument, else 0.
inline int doc_page_of(uint32_t first) {
  return (first & READER_PAGE_FLAG) ? int(first & 0xFFFF) : 0;
}
