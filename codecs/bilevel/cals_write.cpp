// CALS raster writing (save code 18): the sixteen header records and the
// page as a T.6 stream from byte 2048.
#include <cstring>

#include "codecs/bilevel/cals.h"
#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/bilevel/doc_raster.h"
#include "core/helpers.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

constexpr int kTemplateChars = 22;
constexpr int kPelCountRecord = 8;
constexpr int kDensityRecord = 9;
constexpr int kTextRecords = 11;

const char *const kTemplates[kTextRecords] = {
    "srcdocid: NONE        ", "dstdocid: NONE        ", "txtfilid: NONE        ",
    "figid: NONE           ", "srcgph: NONE          ", "doccls: NONE          ",
    "rtype: 1              ", "rorient: 000,270      ", "rpelcnt: xxxxxx,xxxxxx",
    "rdensty: 0200         ", "notes: NONE           ",
};

// Record i's text over the blanks of `record`.
void fill_record(char *record, int i, const BitmapHeaderBlock *h) {
  std::memcpy(record, kTemplates[i], kTemplateChars);
  if (i == kPelCountRecord) {
    text_format(record + 9, CALS_RECORD_BYTES - 9, "%06d,%06d", int(h->width), int(h->height));
    record[kTemplateChars] = ' ';
  } else if (i == kDensityRecord && h->x_resolution != 0) {
    text_format(record, CALS_RECORD_BYTES, "rdensty: %04d", int(h->x_resolution));
    record[kTemplateChars] = ' ';
  }
  // The formatter ends its text with a NUL; short texts get their blank back.
  for (int k = 0; k < kTemplateChars; ++k)
    if (record[k] == '\0') record[k] = ' ';
}

bool write_record(StreamRecord *s, const char *record) {
  return stream_write(s, record, CALS_RECORD_BYTES) == CALS_RECORD_BYTES;
}

}  // namespace

extern "C" KORV_WRITER(cals_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  if (header->bits != 1) return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0) return IMG_ERR_BAD_DATA;
  ZeroedBlock block;
  if (!block.allocate(CALS_RECORD_BYTES)) return IMG_ERR_NO_MEMORY;
  char *record = reinterpret_cast<char *>(block.data());
  std::memset(record, ' ', CALS_RECORD_BYTES);
  for (int i = 0; i < kTextRecords; ++i) {
    fill_record(record, i, header);
    if (!write_record(stream, record)) return IMG_ERR_WRITE;
  }
  std::memset(record, ' ', CALS_RECORD_BYTES);
  for (int i = kTextRecords; i < CALS_RECORDS; ++i)
    if (!write_record(stream, record)) return IMG_ERR_WRITE;
  const int rc = ccitt_encode_g4(stream, header, source, frame, 0, CCITT_OUTPUT_G4);
  return rc < 0 ? rc : 0;
}
