/* A stand-in OCR plug-in with the five exports the core binds. Partial:
 * which_OCR_engine is missing. */
#include "stand_in.h"

STAND_IN_SET_CALLBACKS(14)

int extract_text_OCR(int slot, char **text, int page, int zero) {
  RECORD("extract_text_OCR", slot, (intptr_t)text, page, zero);
  if (text != NULL) *text = NULL;
  return 3000 + page;
}

int extract_text_OCR_and_bitmap(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  RECORD("extract_text_OCR_and_bitmap", a, b, c, d, e);
  return 31;
}

int extract_text_and_save_document(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  RECORD("extract_text_and_save_document", a, b, c, d);
  return 32;
}

#ifndef STAND_IN_PARTIAL
int which_OCR_engine(void) { return 1; }
#endif
