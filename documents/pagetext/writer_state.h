// The working record of one page while a vector writer interprets page
// text, and the small helpers every such writer shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StreamRecord;

struct PdfFontRecord {
  std::string resource;  // "F<n>", without the '/'
  int number = 0;
  std::string name;      // after the base-14 mapping
  int height = 0, bold = 0, italic = 0, underline = 0, ascent = 0, descent = 0;
  std::string bbox, widths;
  int truetype = 0;
};

enum PdfImageCompression { PDF_IMAGE_ENCODED = -1, PDF_IMAGE_NONE = 0, PDF_IMAGE_JPEG = 1,
                           PDF_IMAGE_G4 = 2 };

struct PdfImageRecord {
  int width = 0, height = 0, bits = 0;
  int compression = PDF_IMAGE_NONE;
  int angle = 0;    // degrees, not negative
  int opacity = 0;  // percent, 0 opaque
  int length = 0;
  std::vector<uint8_t> data;
  std::string resource;  // "IM<n>", without the '/'
  int number = 0;
  int mask = 0;
  int object = 0;
};

struct VectorWriterState {
  const char *text = nullptr;
  size_t text_length = 0;  // readable bytes of the text
  size_t page_start = 0;   // offset of the page's "%%SOF"
  size_t page_length = 0;  // offset of the page's "%%EOF" (or text_length)

  char *run = nullptr;
  int run_length = 0;

  uint8_t *content = nullptr;
  size_t content_used = 0, content_capacity = 0;
  std::string path_ops;  // construction operators of the open path

  StreamRecord *out = nullptr;
  std::string *tail = nullptr;  // when set, output collects here instead
  int page_width = 0, page_height = 0;
  int pages_before = 0;

  // point block, page-text coordinates
  double x = 0, y = 0;    // current point, a curve's first control point
  double x2 = 0, y2 = 0;  // a curve's second control point
  double x3 = 0, y3 = 0;  // a curve's end point
  double w = 0, h = 0;
  double last_x = 0, last_y = 0;

  char scratch[1024] = {};
  int stroke[3] = {0, 0, 0};
  int fill[3] = {0, 0, 0};

  std::vector<PdfFontRecord> fonts;
  std::vector<PdfImageRecord> images;
  const char *line_end = "\r\n";

  int text_open = 0;
  int path_open = 0;
  int path_has_point = 0;
  int page_rotation = 0;
  int applied_rotation = -1;
  int rotation_pushed = 0;  // a "q" of a text rotation is open
  int font_selected = 0;
  int image_draws = 0;
};

// "/PageWidth" and "/PageHeight" in whole points into the state: 0, or
// IMG_ERR_NO_MEMORY when either is missing.
int pdf_read_page_size(VectorWriterState *state);
// The keyword's value from `from` on, within the state's page.
size_t pagetext_find_state_value(const VectorWriterState *state, const char *keyword,
                                 size_t from, char *value, size_t size, int *found);
// Output of the writers: into the tail when one is set, else the stream.
// The count written.
int vector_put(VectorWriterState *state, const void *bytes, size_t n);
// Writes text and the state's line end to its stream: the text's length.
int svg_write_line(const char *text, VectorWriterState *state);
void pdf_state_free(VectorWriterState *state);
