/* A stand-in OOXML plug-in: its format query answers the number in
 * KORV_TEST_OOXML_ANSWER (93 when unset), or -7 for a null stream. */
#include <stdlib.h>

int detectFormatInt(void *stream) {
  const char *answer = getenv("KORV_TEST_OOXML_ANSWER");
  if (stream == NULL) return -7;
  return answer != NULL && *answer != '\0' ? atoi(answer) : 93;
}
