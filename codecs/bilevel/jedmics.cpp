// JEDMICS C4: content probe.
#include "codecs/bilevel/bilevel_probes.h"

bool jedmics_detect(const ProbeInput &in) {
  return in.length >= 4 && in.bytes[0] == 0x80 && in.bytes[1] == 0 && in.bytes[2] == 0 &&
         in.bytes[3] == 0;
}
