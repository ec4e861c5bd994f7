/* A stand-in JBIG2 encoding plug-in. Partial: no exports but the encoder's
 * name is missing too, so the core finds nothing to call. */
#include "stand_in.h"

#ifndef STAND_IN_PARTIAL
int encode_jb2(void *stream, const void *header, void *source, void *frame) {
  RECORD("encode_jb2", (intptr_t)stream, (intptr_t)header, (intptr_t)source, (intptr_t)frame);
  return 77;
}
STAND_IN_SET_CALLBACKS(4)
#endif
