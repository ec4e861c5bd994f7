/* A stand-in Office document plug-in with the eighteen exports the core
 * binds. Partial: set_callbacks and the Word decoder are missing. */
#include "stand_in.h"

#define DECODER(name) \
  int name(uint32_t first, line_sink line, void *user, header_sink header, void *stream) { \
    return deliver_image(#name, first, line, user, header, stream);                        \
  }
#define PAGES(name, answer)              \
  int name(void *stream) {               \
    RECORD(#name, (intptr_t)stream);     \
    return answer;                       \
  }
#define TEXT(name, base)                                          \
  int name(void *stream, char **text, int page) {                 \
    RECORD(#name, (intptr_t)stream, (intptr_t)text, page);        \
    if (text != NULL) *text = NULL;                               \
    return base + page;                                           \
  }

#ifndef STAND_IN_PARTIAL
DECODER(decode_word)
STAND_IN_SET_CALLBACKS(20)
#endif
DECODER(decode_xls)
DECODER(decode_ppt)
DECODER(decode_rtf)
DECODER(decode_msg)
PAGES(word_get_pages, 6)
PAGES(xls_get_pages, 7)
PAGES(ppt_get_pages, 8)
PAGES(rtf_get_pages, 9)
PAGES(msg_get_pages, 10)
TEXT(word_extract_text, 1100)
TEXT(xls_extract_text, 1200)
TEXT(ppt_extract_text, 1300)
TEXT(rtf_extract_text, 1400)
TEXT(msg_extract_text, 1500)

int set_word_input(int resolution, int bits, double width, double height) {
  RECORD("set_word_input", resolution, bits);
  g_doubles[0] = width;
  g_doubles[1] = height;
  return 43;
}

int msg_set_render_preference(int preference) {
  RECORD("msg_set_render_preference", preference);
  return 44;
}
