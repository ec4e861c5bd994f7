// The embedded images of a page as redaction rewrites them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "korvex.h"

// The data of an image block and what its lines declare.
struct PageImage {
  const char *data;
  size_t length;
  int width, height, bits;
  std::string compression;  // the "/Compression" name
};

// Decodes the image data (rows for "NONE", Group 4 for "CCITT_G4", else an
// image file the core reads), brings it to the size it is drawn at (`drawn`, in
// pixels of the page), paints the part of every rectangle of `rects` that
// lies on it in `colour` (0x00BBGGRR) and appends the image block lines and
// the PNG data, "/Image" to the "%%EOI" line, to `out`; `keep` lines (such
// as "/Mask") follow the size lines. An image is decoded only when the rows
// it declares fit what its data can hold and the bytes of rows left in
// *budget (which they are taken from). False, with `out` unchanged, when the
// data cannot be decoded, resized, painted or saved.
bool redact_image_block(const PageImage &image, const SearchRect &drawn,
                        const std::vector<SearchRect> &rects, int colour, const std::string &keep,
                        double *budget, std::string *out);

// The bytes of rows redaction may decode on a page of `length` bytes.
double redact_image_budget(size_t length);
