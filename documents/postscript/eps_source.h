// Row sources that the EPS and PCL writers put in front of the save road's.
#pragma once

#include <cstdint>

#include "korvex.h"

// 32-bit rows of C, M, Y, K (not blue, green, red and a fourth byte).
inline bool eps_rows_are_cmyk(const BitmapHeaderBlock *h) {
  return h->bits == 32 && h->compression != IMG_COMPRESSION_BGRX;
}

// The packed-row source in place of the run source, for a coder that needs
// the samples of a deeper image.
RowSource eps_packed_source(RowSource source);

// Rows as the coders of colour samples take them: 32-bit blue, green, red,
// x rows become 24-bit rows; other images pass through unchanged.
class EpsRgbRows {
 public:
  EpsRgbRows(const BitmapHeaderBlock *header, RowSource source, SaveFrame *frame);
  ~EpsRgbRows();
  EpsRgbRows(const EpsRgbRows &) = delete;
  EpsRgbRows &operator=(const EpsRgbRows &) = delete;
  const BitmapHeaderBlock *header() const { return narrowed_ ? &narrow_ : header_; }
  RowSource source() const { return narrowed_ ? fetch : source_; }
  SaveFrame *frame() { return narrowed_ ? &link_.frame : frame_; }

 private:
  // The frame handed to `fetch`: the caller's source behind it.
  struct Link {
    SaveFrame frame;
    RowSource inner;
    SaveFrame *inner_frame;
    uint8_t *wide;
    int32_t width;
  };
  static int fetch(SaveFrame *frame, uint8_t *buffer, int row, int length);

  const BitmapHeaderBlock *header_;
  RowSource source_;
  SaveFrame *frame_;
  bool narrowed_ = false;
  BitmapHeaderBlock narrow_{};
  Link link_{};
};
