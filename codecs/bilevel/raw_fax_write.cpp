// Raw fax output: CCITT code without any header, T.4 one-dimensional with
// EOLs or T.6, least or most significant bit first.
#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/bilevel/docimaging_write.h"
#include "core/writers.h"

namespace {

enum class Depth { BilevelOnly, Any };

int raw_fax_write(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source,
                  SaveFrame *frame, Depth depth, int reverse_bits, int kind) {
  if (!header) return IMG_ERR_BAD_DATA;
  if (depth == Depth::BilevelOnly) {
    int rc = doc_bilevel_only(header);
    if (rc < 0) return rc;
  }
  int rc = kind == CCITT_OUTPUT_G4 ? ccitt_encode_g4(stream, header, source, frame, reverse_bits, kind)
                                   : ccitt_encode_g3(stream, header, source, frame, reverse_bits, kind);
  return rc < 0 ? rc : 0;
}

}  // namespace

extern "C" KORV_WRITER(raw_g3_write_lsb) {
  return raw_fax_write(stream, header, source, frame, Depth::BilevelOnly, 1, CCITT_OUTPUT_G3);
}

// Deeper images go through the save road's run source, which hands the
// encoder each row thresholded to 1 bit.
extern "C" KORV_WRITER(raw_g3_write_msb) {
  return raw_fax_write(stream, header, source, frame, Depth::Any, 0, CCITT_OUTPUT_G3);
}

extern "C" KORV_WRITER(raw_g4_write_lsb) {
  return raw_fax_write(stream, header, source, frame, Depth::BilevelOnly, 1, CCITT_OUTPUT_G4);
}

extern "C" KORV_WRITER(raw_g4_write_msb) {
  return raw_fax_write(stream, header, source, frame, Depth::BilevelOnly, 0, CCITT_OUTPUT_G4);
}
