// The font of a text layout on a memory device context: the line height,
// the baseline and the advances the layout measures with; optionally a
// 1-bit page that lines are drawn on.
#pragma once

#include <cstdint>

#include "documents/text/text_attributes.h"
#include "documents/text/text_layout.h"
#include "korvex.h"

struct PlatDc;
struct PlatFont;
struct PlatBitmap;

class TextFace {
 public:
  explicit TextFace(const TextFontRequest &request);
  ~TextFace();
  TextFace(const TextFace &) = delete;
  TextFace &operator=(const TextFace &) = delete;

  // False when the context or the advance table could not be made; a font
  // that cannot be made measures and draws nothing.
  bool ready() const { return dc_ != nullptr && advances_ != nullptr; }
  // A white 1-bit page of the header's size to draw on. False on failure.
  bool attach_page(const BitmapHeaderBlock &header);
  // The height of "a" as the tabbed extent reports it (at least 1).
  int line_height();
  int ascent();
  // The em height in pixels (the cell height less the internal leading), 0
  // when the font reports nothing.
  int em_height();
  TextMeasure measure() { return TextMeasure{advance_of, this}; }
  // Extra space after every character (only for lines that are not broken).
  void set_character_extra(int extra);
  // Draws a line with its cell's top-left corner at (x, y), clipped to the
  // rectangle; no prefix or tab processing.
  void draw_line(const uint16_t *units, int count, int x, int y, int right, int bottom);
  // Row `row` from the top of the attached page into `out` (packed, bottom-up
  // header). False on failure.
  bool page_row(BitmapHeaderBlock *header, int row, uint8_t *out);

 private:
  static int advance_of(void *context, const uint16_t *units, int count);

  PlatDc *dc_ = nullptr;
  PlatFont *font_ = nullptr;
  PlatFont *old_font_ = nullptr;
  PlatBitmap *page_ = nullptr;
  PlatBitmap *old_bitmap_ = nullptr;
  int16_t *advances_ = nullptr;  // per UTF-16 unit, -1 until measured
  bool direct_rows_ = false;     // the page's rows are DIB rows already
};

// A bottom-up 1-bit header of the geometry's page: palette entry 0 black
// (text), 1 white (paper).
void text_page_header(BitmapHeaderBlock *header, const TextGeometry &g);
