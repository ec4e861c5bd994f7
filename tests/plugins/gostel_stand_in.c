/* A stand-in PCL plug-in. Partial: set_callbacks and the page count are
 * missing. */
#include "stand_in.h"

int decode_pcl(uint32_t first, line_sink line, void *user, header_sink header, void *stream) {
  return deliver_image("decode_pcl", first, line, user, header, stream);
}

int set_pcl_input(int resolution, int bits) {
  RECORD("set_pcl_input", resolution, bits);
  return 40;
}

int pcl_extract_text(void *stream, char **text, int page) {
  RECORD("pcl_extract_text", (intptr_t)stream, (intptr_t)text, page);
  if (text != NULL) *text = NULL;
  return 1000 + page;
}

#ifndef STAND_IN_PARTIAL
int pcl_get_pages(void *stream) {
  RECORD("pcl_get_pages", (intptr_t)stream);
  return 5;
}
STAND_IN_SET_CALLBACKS(8)
#endif
