// T.6 (Group 4) decoding into run rows.
#include <cstdint>

#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/slot.h"

namespace {

// Run-row records of the coding list: the list keeps two spare words in
// front, for the length word and an element 0 that inverts the row. Rows
// for a slot's run area go straight there when the sink allows it.
class RunRowOut {
 public:
  RunRowOut(int32_t width, int32_t packed_length, LineSink line, void *user)
      : packed_(packed_length) {
    // The empty row: the width three times (and once more when the record
    // would be as long as a packed row).
    empty_[0] = 16;
    for (int k = 1; k < 6; ++k) empty_[k] = width;
    if (empty_[0] == packed_) empty_[0] += 4;
    direct_ = decode_run_target(line, user, width, &target_);
  }
  int send(int32_t *elements, int32_t count, bool invert, LineSink line, void *user, int r) {
    if (direct_) {
      // Inverted, a row that starts black loses that element, one that
      // starts white gains a black run from 0.
      const bool drop = invert && count > 0 && elements[0] == 0;
      int rc = decode_run_target_store(&target_, r, invert && !drop, elements + (drop ? 1 : 0),
                                       count - (drop ? 1 : 0));
      if (rc <= 0) return rc;
    }
    int32_t *record = elements - 1;
    bool restore = false;
    if (invert && count > 0 && elements[0] == 0) {
      // The row starts black: dropping that element inverts it. Its word
      // holds the length while the sink has the record.
      record = elements;
      --count;
      restore = true;
    } else if (invert) {
      elements[-1] = 0;  // a white start becomes a black run from 0
      record = elements - 2;
      ++count;
    }
    // Length word, elements and the three closing widths, all in place.
    int32_t bytes = (count + 4) * 4;
    if (bytes == packed_) bytes += 4;  // the list holds a fourth width
    record[0] = bytes;
    int rc = line(reinterpret_cast<const uint8_t *>(record), user, r, bytes);
    if (restore) elements[0] = 0;
    return rc;
  }
  int send_empty(LineSink line, void *user, int r) {
    if (direct_) {
      int rc = decode_run_target_store(&target_, r, false, nullptr, 0);
      if (rc <= 0) return rc;
    }
    return line(reinterpret_cast<const uint8_t *>(empty_), user, r, empty_[0]);
  }

 private:
  int32_t packed_;
  int32_t empty_[6];
  RunRowTarget target_;
  bool direct_;
};

}  // namespace

int ccitt_run_g4(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                 StreamRecord *stream, LineSink line, void *user, int *rows_decoded,
                 int64_t *end_bit, bool *irregular) {
  if (rows_decoded) *rows_decoded = 0;
  if (irregular) *irregular = false;
  CcittCall call;
  int rc = call.begin(buffer, page, stream, line, CCITT_DECODER_G4);
  if (rc < 0) return rc;
  const bool byte_rows = page->compression == 2;
  const bool invert = page->photometric == 0;
  RunRowOut out(call.width, call.packed_length, line, user);
  bool ended = false;
  int decoded = 0;
  for (int i = 0; i < rows; ++i) {
    int64_t r = int64_t(first_row) + i;
    if (r >= int64_t(page->height) || r > INT32_MAX) break;
    if (!ended) {
      if (byte_rows && i > 0) call.bits.align_byte();
      CcittRow row{call.coding, 0, false};
      CcittRowStatus status =
          ccitt_decode_2d_row(&call.bits, call.tables, call.reference, &row, call.width);
      // EOFB, the end of the data or a damaged row end the page's data: a
      // row cut short keeps what it had, later rows are white. Only a row
      // whose code reached its width inside the data counts as the data's.
      const bool whole = status == CCITT_ROW_DONE && !call.bits.overran();
      if (!whole) ended = true;
      if (status == CCITT_ROW_DONE || row.coded) {
        if (whole && rows_decoded) *rows_decoded = ++decoded;
        if (whole && irregular && row.irregular) *irregular = true;
        rc = out.send(row.elements, row.count, invert, line, user, int(r));
        if (rc < 0) return rc;
        call.swap_lists();
        continue;
      }
    }
    rc = out.send_empty(line, user, int(r));
    if (rc < 0) return rc;
  }
  if (end_bit) *end_bit = call.bits.position();
  return 0;
}

int ccitt_decode_g4(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                    StreamRecord *stream, LineSink line, void *user) {
  return ccitt_run_g4(buffer, rows, first_row, page, stream, line, user, nullptr);
}
