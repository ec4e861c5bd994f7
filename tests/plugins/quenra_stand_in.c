/* A stand-in OOXML/ODF plug-in with the nine exports the core binds.
 * detectFormatInt answers the number in KORV_TEST_OOXML_ANSWER (93 when
 * unset), or -7 for a null stream. Partial: set_callbacks is missing (the
 * core must refuse the library). */
#include "stand_in.h"

static int g_last_dpi[3];
static float g_page_size[2];

int detectFormatInt(void *stream) {
  const char *answer = getenv("KORV_TEST_OOXML_ANSWER");
  if (stream == NULL) return -7;
  return answer != NULL && *answer != '\0' ? atoi(answer) : 93;
}

int open_ooxml(uint32_t first, line_sink line, void *user, header_sink header, void *stream) {
  if (stream != NULL && line != NULL && header != NULL)
    return deliver_image("open_ooxml", first, line, user, header, stream);
  return user != NULL ? -(int)(first & 0xFF) : (int)(first & 0xFF);
}

int get_ooxml_pages(void *stream) { return stream != NULL ? 7 : -3; }

int ooxml_extract_text(void *stream, char **text, int page) {
  RECORD("ooxml_extract_text", (intptr_t)stream, (intptr_t)text, page);
  if (text != NULL) *text = NULL;
  return 1000 + page;
}

int set_dpi_pptx(int dpi) { g_last_dpi[0] = dpi; return 11; }
int set_dpi_docx(int dpi) { g_last_dpi[1] = dpi; return 12; }
int set_dpi_xlsx(int dpi) { g_last_dpi[2] = dpi; return 13; }

int set_pagesize_xlsx(float width, float height) {
  g_page_size[0] = width;
  g_page_size[1] = height;
  return 14;
}

#ifndef STAND_IN_PARTIAL
STAND_IN_SET_CALLBACKS(13)
#endif

int stand_in_last_dpi(int which) { return which >= 0 && which < 3 ? g_last_dpi[which] : -1; }
float stand_in_page_size(int which) { return which >= 0 && which < 2 ? g_page_size[which] : -1.0f; }
