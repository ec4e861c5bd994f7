// Modified Huffman and T.4 one-dimensional decoding into packed rows.
#include <cstdint>

#include "codecs/bilevel/ccitt_decode_internal.h"

namespace {

// Delivers row r, twice (rows 2r and 2r + 1) when the page is doubled.
template <typename Deliver>
int deliver(bool doubled, int64_t r, Deliver &&send) {
  if (!doubled) return send(int(r));
  int rc = send(int(2 * r));
  return rc < 0 ? rc : send(int(2 * r + 1));
}

}  // namespace

int ccitt_run_g3_1d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                    StreamRecord *stream, LineSink line, void *user, int *rows_decoded) {
  if (rows_decoded) *rows_decoded = 0;
  CcittCall call;
  int rc = call.begin(buffer, page, stream, line, CCITT_DECODER_G3_1D);
  if (rc < 0) return rc;
  if (page->x_resolution == 0) page->x_resolution = 200;
  if (page->y_resolution == 0) page->y_resolution = 200;
  const bool doubled = uint64_t(page->x_resolution) >= 2 * uint64_t(page->y_resolution);
  const int compression = page->compression;
  const bool byte_rows = compression == 2;      // every row starts on a byte
  const bool counts_eols = compression != 2;    // three EOLs in a row end the page
  const bool eol_after_row = compression != 2 && page->predictor != 99;
  const bool invert = page->photometric == 0;
  CcittBits &bits = call.bits;
  int eols = 0;  // consecutive EOL codes
  bool ended = false;
  int decoded = 0;
  for (int i = 0; i < rows; ++i) {
    int64_t r = int64_t(first_row) + i;
    if (r >= int64_t(page->height) || r > (doubled ? INT32_MAX / 2 - 1 : INT32_MAX)) break;
    if (!ended && bits.at_end()) ended = true;
    CcittRow row{call.coding, 0, false};
    CcittRowStatus status = CCITT_ROW_END;
    while (!ended) {
      status = ccitt_decode_1d_row(&bits, call.tables, &row, call.width);
      if (bits.overran()) status = CCITT_ROW_END;  // the row ran past the data
      if (status != CCITT_ROW_EOL || row.coded) break;
      // An EOL before the row's first code.
      if (counts_eols) {
        if (eols >= 2) {
          ended = true;
          break;
        }
        ++eols;
      }
      ccitt_take_eol(&bits);
    }
    if (ended || (status == CCITT_ROW_END && !row.coded)) {
      ended = true;
      rc = deliver(doubled, r, [&](int at) { return call.deliver_white_packed(line, user, at); });
      if (rc < 0) return rc;
      continue;
    }
    eols = 0;
    // A row the end of the data cut short is not counted as the data's; a
    // damaged one is, since the next EOL starts the following row afresh.
    if (status != CCITT_ROW_END) ++decoded;
    if (rows_decoded) *rows_decoded = decoded;
    if (byte_rows) {
      bits.align_byte();
    } else if (status == CCITT_ROW_INVALID) {
      // A damaged row: find the next row's start.
      if (ccitt_find_eol(&bits)) eols = 1;
    } else if (eol_after_row && ccitt_take_eol(&bits)) {
      ++eols;
    }
    rc = deliver(doubled, r, [&](int at) { return call.deliver_packed(row, invert, line, user, at); });
    if (rc < 0) return rc;
  }
  return 0;
}

int ccitt_decode_g3_1d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                       StreamRecord *stream, LineSink line, void *user) {
  return ccitt_run_g3_1d(buffer, rows, first_row, page, stream, line, user, nullptr);
}
