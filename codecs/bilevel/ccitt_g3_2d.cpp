// T.4 two-dimensional decoding into packed rows.
#include <cstdint>

#include "codecs/bilevel/ccitt_decode_internal.h"

int ccitt_run_g3_2d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                    StreamRecord *stream, LineSink line, void *user, int *rows_decoded) {
  if (rows_decoded) *rows_decoded = 0;
  CcittCall call;
  int rc = call.begin(buffer, page, stream, line, CCITT_DECODER_G3_2D);
  if (rc < 0) return rc;
  // 45 and 129: every row has its EOL and tag bit. Otherwise only rows 0
  // and 1 do; row 0 is one-dimensional and every later row two-dimensional.
  const bool every_row_tagged = page->compression == TIFF_COMPRESSION_T4_2D || page->compression == 129;
  const bool invert = page->photometric == 0;
  CcittBits &bits = call.bits;
  int decoded = 0;
  for (int i = 0; i < rows; ++i) {
    int64_t r = int64_t(first_row) + i;
    if (r >= int64_t(page->height) || r > INT32_MAX) break;
    const bool tagged = every_row_tagged || i < 2;
    bool one_dimensional = false;
    if (tagged) {
      if (!ccitt_take_eol(&bits) && !ccitt_find_eol(&bits)) {
        // Data that ends after some rows ends the page; data without the
        // EOL it must have is refused.
        if (bits.at_end() && decoded > 0) break;
        return IMG_ERR_BAD_DATA;
      }
      bits.fill();
      if (bits.count <= 0) break;
      bool tag = bits.peek(1) != 0;
      bits.skip(1);
      if (ccitt_eol_ahead(&bits)) break;  // RTC: the page ends
      one_dimensional = every_row_tagged ? tag : i == 0;
    }
    CcittRow row{call.coding, 0, false};
    CcittRowStatus status =
        one_dimensional ? ccitt_decode_1d_row(&bits, call.tables, &row, call.width)
                        : ccitt_decode_2d_row(&bits, call.tables, call.reference, &row, call.width);
    // An EOL where an untagged row should start ends the page too.
    if (!row.coded && status != CCITT_ROW_DONE) break;
    if (status != CCITT_ROW_END) ++decoded;  // a row the data's end cut short is not whole
    if (rows_decoded) *rows_decoded = decoded;
    rc = call.deliver_packed(row, invert, line, user, int(r));
    if (rc < 0) return rc;
    call.swap_lists();
    // A row cut short is resynchronised by the next EOL; without EOLs the
    // rest of the data cannot be placed.
    if (status != CCITT_ROW_DONE && !every_row_tagged && i >= 1) break;
    if (status == CCITT_ROW_END) break;
  }
  return 0;
}

int ccitt_decode_g3_2d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                       StreamRecord *stream, LineSink line, void *user) {
  return ccitt_run_g3_2d(buffer, rows, first_row, page, stream, line, user, nullptr);
}
