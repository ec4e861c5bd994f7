// MSP (Paint): content probe.
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"

// "DanM" (version 1) or "LinS" (version 2).
bool msp_detect(const ProbeInput &in) {
  if (in.length < 4) return false;
  return std::memcmp(in.bytes, "DanM", 4) == 0 || std::memcmp(in.bytes, "LinS", 4) == 0;
}
