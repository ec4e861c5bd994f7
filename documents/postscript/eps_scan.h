// What the EPS reader learns from the PostScript text before the samples.
#pragma once

#include <cstdint>

struct StreamRecord;

// Where the PostScript and the preview of an EPS file lie.
struct EpsSections {
  bool dos = false;          // a DOS EPS binary header is there
  int64_t postscript = 0, postscript_end = 0;
  int64_t tiff = 0;          // offset of the TIFF preview (0: none named)
};
// IMG_ERR_READ when nothing can be read at `first`.
int eps_locate(StreamRecord *s, int64_t first, EpsSections *out);

struct EpsImageScan {
  int64_t rows = 0, cols = 0, picstr1 = 0, bits = 0, components = 0;
  bool inverted = false, decode_seen = false;
  int64_t binary_count = 0;  // %%BeginBinary:
  bool ascii85 = false, dct = false, cie = false, hex = false;
  bool lzw = false, run_length = false, ascii_hex = false, ccitt = false, flate = false;
  // The editor layout: a DisplayImage call followed by its parameter lines;
  // its level 2 form reads binary samples through filters (pixel_stream).
  bool display = false, display_filtered = false;
  int64_t data = 0;          // where the samples (or parameter lines) begin
};

// Scans [from, end) for the image's parameters up to its operator. 0 with
// *scan filled, IMG_ERR_READ when the text ends first, IMG_ERR_NO_MEMORY.
int eps_scan_image(StreamRecord *s, int64_t from, int64_t end, EpsImageScan *scan);
