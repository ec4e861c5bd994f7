/* A stand-in second PDF reader. decode_apdf answers KORV_TEST_APDF_ANSWER
 * when it is set, else it delivers an image. Partial: set_callbacks and the
 * decoder are missing. */
#include "stand_in.h"

#ifndef STAND_IN_PARTIAL
int decode_apdf(uint32_t first, line_sink line, void *user, header_sink header, void *stream) {
  const char *answer = getenv("KORV_TEST_APDF_ANSWER");
  if (answer != NULL && *answer != '\0') {
    RECORD("decode_apdf", (intptr_t)first);
    return atoi(answer);
  }
  return deliver_image("decode_apdf", first, line, user, header, stream);
}
STAND_IN_SET_CALLBACKS(18)
#endif

int set_pdf_input(int resolution, int bits) {
  RECORD("apdf set_pdf_input", resolution, bits);
  return 62;
}

int apdf_get_pages(void *stream) {
  RECORD("apdf_get_pages", (intptr_t)stream);
  return 14;
}

int apdf_extract_text(void *stream, char **text, int page, int format) {
  RECORD("apdf_extract_text", (intptr_t)stream, (intptr_t)text, page, format);
  return 2000 + page;
}
