// JBIG2 (T.88): content probe. The decoder is jbig2_*.cpp.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

// The file header identifier, or a headerless stream that opens with
// segment 1 of type 48 (page information).
bool jbig2_detect(const ProbeInput &in) {
  static const uint8_t kIdentifier[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  static const uint8_t kPageInfoSegment[5] = {0x00, 0x00, 0x00, 0x01, 0x30};
  return probe_begins_with(in, kIdentifier, sizeof kIdentifier) ||
         probe_begins_with(in, kPageInfoSegment, sizeof kPageInfoSegment);
}
