/* A stand-in PDF plug-in with the fifteen exports the core binds. Partial:
 * set_callbacks and the redaction are missing. */
#include "stand_in.h"

int decode_pdf(uint32_t first, line_sink line, void *user, header_sink header, void *stream) {
  return deliver_image("decode_pdf", first, line, user, header, stream);
}

int set_pdf_input(int resolution, int bits) {
  RECORD("set_pdf_input", resolution, bits);
  return 61;
}

int set_pdf_flags(int flags) {
  RECORD("set_pdf_flags", flags);
  return 63;
}

int pdf_get_pages(void *stream) {
  RECORD("pdf_get_pages", (intptr_t)stream);
  return 4;
}

int pdf_extract_text(void *stream, char **text, int page, int format) {
  RECORD("pdf_extract_text", (intptr_t)stream, (intptr_t)text, page, format);
  if (text != NULL) *text = NULL;
  return 1000 + page;
}

int set_pdf_fontpath(const char *folder) {
  RECORD("set_pdf_fontpath", (intptr_t)folder);
  return 64;
}

int set_pdf_password(const char *password) {
  RECORD("set_pdf_password", (intptr_t)password);
  return 65;
}

/* Writes "%PDF-page" into the second stream through the core's write
 * callback, as a plug-in hands back its output. */
int pdf_extract_page(void *stream, void *second, int page) {
  typedef int (*write_fn)(void *stream, const void *buffer, int count);
  RECORD("pdf_extract_page", (intptr_t)stream, (intptr_t)second, page);
  write_fn write = (write_fn)g_callbacks[1];
  if (write != NULL && second != NULL && write(second, "%PDF-page", 9) != 9) return -9;
  return 66;
}

int pdf_append_page(void *stream, void *second) {
  RECORD("pdf_append_page", (intptr_t)stream, (intptr_t)second);
  return 67;
}

int pdf_add_content(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  RECORD("pdf_add_content", a, b, c, d, e, f);
  return 68;
}

int pdf_page_image_rect_intersects(intptr_t a, intptr_t b) {
  RECORD("pdf_page_image_rect_intersects", a, b);
  return 69;
}

int pdf_page_has_text(intptr_t a, intptr_t b) {
  RECORD("pdf_page_has_text", a, b);
  return 71;
}

int pdf_page_is_image(intptr_t a, intptr_t b) {
  RECORD("pdf_page_is_image", a, b);
  return 72;
}

#ifndef STAND_IN_PARTIAL
int pdf_redact_page(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                    intptr_t g, intptr_t h) {
  RECORD("pdf_redact_page", a, b, c, d, e, f, g, h);
  return 73;
}
STAND_IN_SET_CALLBACKS(18)
#endif
