// JBIG (T.82): content probe.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

// BIE header start: DL 0, D 0, one plane, reserved 0, width below 2^24.
bool jbig_detect(const ProbeInput &in) {
  static const uint8_t kStart[5] = {0x00, 0x00, 0x01, 0x00, 0x00};
  return probe_begins_with(in, kStart, sizeof kStart);
}
