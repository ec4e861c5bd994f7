// JEDMICS C4: content probe.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

bool jedmics_detect(const ProbeInput &in) {
  static const uint8_t kStart[4] = {0x80, 0x00, 0x00, 0x00};
  return probe_begins_with(in, kStart, sizeof kStart);
}
