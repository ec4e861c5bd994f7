// The process-wide text-import settings and the page geometry they give.
#pragma once

#include <cstdint>

#include "korvex.h"

// The defaults: 200 dpi, a letter page with one-inch side margins and
// 0.75-inch top and bottom margins, 60 lines of "Courier New".
AsciiAttributes ascii_default_attributes();
// A consistent copy of every setting.
AsciiAttributes ascii_attributes_snapshot();
// 0 when the settings can lay out a page, else IMG_ERR_BAD_DATA.
int ascii_attributes_check(const AsciiAttributes &a);

// Pixel geometry of a page.
struct TextGeometry {
  int x_dpi, y_dpi;
  int page_width, page_height;  // pixels
  int left, top, right, bottom; // margins in pixels
  int usable_width;             // page width - right - left (may be 0 or less)
};
TextGeometry text_geometry(const AsciiAttributes &a);

// The font of a layout: its height as a font request takes it (positive: a
// cell height, negative: a character height, 0: the face's default).
struct TextFontRequest {
  int height;
  int weight;  // 400 or 700
  bool italic;
  char face[32];
};
TextFontRequest text_font_request(const AsciiAttributes &a, const TextGeometry &g);
