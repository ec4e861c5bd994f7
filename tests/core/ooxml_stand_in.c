/* A stand-in OOXML/ODF plug-in with the nine exports the core binds.
 * detectFormatInt answers the number in KORV_TEST_OOXML_ANSWER (93 when
 * unset), or -7 for a null stream. The other entries answer fixed values
 * that show which entry and which arguments were reached; the test queries
 * at the end read back what the core handed over. */
#include <stdint.h>
#include <stdlib.h>

typedef void (*any_fn)(void);

static any_fn g_callbacks[13];
static int g_callbacks_calls;
static int g_last_dpi[3];
static float g_page_size[2];

int detectFormatInt(void *stream) {
  const char *answer = getenv("KORV_TEST_OOXML_ANSWER");
  if (stream == NULL) return -7;
  return answer != NULL && *answer != '\0' ? atoi(answer) : 93;
}

int open_ooxml(int32_t first, void *line_sink, void *user, void *header_sink, void *stream) {
  (void)line_sink;
  (void)header_sink;
  (void)stream;
  return user != NULL ? -(int)(first & 0xFF) : (int)(first & 0xFF);
}

int get_ooxml_pages(void *stream) { return stream != NULL ? 7 : -3; }

int ooxml_extract_text(void *stream, char **text, int page) {
  (void)stream;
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

int set_callbacks(any_fn a0, any_fn a1, any_fn a2, any_fn a3, any_fn a4, any_fn a5, any_fn a6,
                  any_fn a7, any_fn a8, any_fn a9, any_fn a10, any_fn a11, any_fn a12) {
  any_fn all[13] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12};
  for (int i = 0; i < 13; ++i) g_callbacks[i] = all[i];
  ++g_callbacks_calls;
  return -5; /* the core must not take this as a failed load */
}

/* Test queries. */
any_fn stand_in_callback(int index) { return index >= 0 && index < 13 ? g_callbacks[index] : NULL; }
int stand_in_callbacks_calls(void) { return g_callbacks_calls; }
int stand_in_last_dpi(int which) { return which >= 0 && which < 3 ? g_last_dpi[which] : -1; }
float stand_in_page_size(int which) { return which >= 0 && which < 2 ? g_page_size[which] : -1.0f; }
