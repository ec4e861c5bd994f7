// T.6 (Group 4) decoding into run rows.
#include <cstdint>
#include <cstring>

#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/run_rows.h"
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
  bool direct() const { return direct_; }
  RunRowTarget *target() { return &target_; }
  // A list decoded at place + 1 (place + 2 when inverted) of the run area
  // becomes row r's record there, as decode_run_target_store would store
  // it. Returns the list's offset in the run area (words) for the next
  // row's reference, or -1 when it moved to `spare` (ccitt_list_words of
  // the width) as the record took its place.
  int64_t finish_in_place(int32_t *place, int32_t *list, int32_t count, bool invert,
                          int32_t *spare) {
    const int32_t width = target_.width;
    int64_t at = list - decode_run_target_area(&target_);
    int64_t words;
    if (!invert) {
      words = 1 + count;
    } else if (count == 0 || list[0] != 0) {
      place[1] = 0;  // a white start becomes a black run from 0
      words = 2 + count;
    } else {
      // The row starts black: dropping that element inverts it. The
      // record moves over the list, which the next row reads from a copy.
      std::memcpy(spare, list, size_t(count + CCITT_LIST_CLOSE) * 4);
      std::memmove(place + 1, list + 1, size_t(count - 1) * 4);
      words = count;
      at = -1;
    }
    place[words++] = width;
    decode_run_target_commit(&target_, run_row_close(place, words, width));
    return at;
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
  // Rows for a slot's run area are decoded where their records go, and
  // the next row reads its reference there: -1 while the reference is the
  // call's own list, else its offset in the run area (words).
  int64_t reference_at = -1;
  const int64_t room = ccitt_list_words(call.width) + 2;
  bool ended = false;
  int decoded = 0;
  for (int i = 0; i < rows; ++i) {
    int64_t r = int64_t(first_row) + i;
    if (r >= int64_t(page->height) || r > INT32_MAX) break;
    if (!ended) {
      if (byte_rows && i > 0) call.bits.align_byte();
      int32_t *place = nullptr;
      if (out.direct()) {
        place = decode_run_target_place(out.target(), int(r), room, &rc);
        if (!place && rc < 0) return rc;
      }
      CcittRow row{place ? place + (invert ? 2 : 1) : call.coding, 0, false};
      // The area may have moved as the place was made: the reference's
      // address comes after it.
      const int32_t *reference =
          reference_at >= 0 ? decode_run_target_area(out.target()) + reference_at : call.reference;
      CcittRowStatus status =
          ccitt_decode_2d_row(&call.bits, call.tables, reference, &row, call.width);
      // EOFB, the end of the data or a damaged row end the page's data: a
      // row cut short keeps what it had, later rows are white. Only a row
      // whose code reached its width inside the data counts as the data's.
      const bool whole = status == CCITT_ROW_DONE && !call.bits.overran();
      if (!whole) ended = true;
      if (status == CCITT_ROW_DONE || row.coded) {
        if (whole && rows_decoded) *rows_decoded = ++decoded;
        if (whole && irregular && row.irregular) *irregular = true;
        if (place) {
          reference_at = out.finish_in_place(place, row.elements, row.count, invert, call.coding);
          if (reference_at < 0) call.swap_lists();  // the copy in the coding list
          continue;
        }
        rc = out.send(row.elements, row.count, invert, line, user, int(r));
        if (rc < 0) return rc;
        call.swap_lists();
        reference_at = -1;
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
