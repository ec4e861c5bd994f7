/* A stand-in HTML plug-in. decode_html answers 3 (a positive answer) after
 * delivering its image. Partial: set_html_page_size is missing. */
#include "stand_in.h"

int decode_html(uint32_t first, line_sink line, void *user, header_sink header, void *stream) {
  int rc = deliver_image("decode_html", first, line, user, header, stream);
  return rc < 0 ? rc : 3;
}

int set_html_input(int resolution, int bits) {
  RECORD("set_html_input", resolution, bits);
  return 82;
}

int get_number_of_pages(void *stream) {
  RECORD("get_number_of_pages", (intptr_t)stream);
  return 11;
}

#ifndef STAND_IN_PARTIAL
int set_html_page_size(int width, int height) {
  RECORD("set_html_page_size", width, height);
  return 83;
}
#endif

STAND_IN_SET_CALLBACKS(2)
