/* A stand-in JPEG 2000 plug-in. Partial: set_callbacks and the decoder are
 * missing. */
#include "stand_in.h"

#ifndef STAND_IN_PARTIAL
int decode_jp2(uint32_t first, line_sink line, void *user, header_sink header, void *stream) {
  return deliver_image("decode_jp2", first, line, user, header, stream);
}
STAND_IN_SET_CALLBACKS(4)
#endif

int encode_jp2(void *stream, const void *header, void *source, void *frame) {
  RECORD("encode_jp2", (intptr_t)stream, (intptr_t)header, (intptr_t)source, (intptr_t)frame);
  return 70;
}

int set_jp2_parameters(int ratio) {
  RECORD("set_jp2_parameters", ratio);
  return 41;
}
