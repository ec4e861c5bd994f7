// Header output of the document-imaging writers.
#include "codecs/bilevel/docimaging_write.h"

#include "core/stream.h"

int doc_write_header(StreamRecord *stream, const uint8_t *bytes, int n) {
  if (!stream) return IMG_ERR_WRITE;
  return stream_write(stream, bytes, n) == n ? 0 : IMG_ERR_WRITE;
}
