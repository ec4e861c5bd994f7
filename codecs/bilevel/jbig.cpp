// JBIG (T.82): content probe.
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"

// BIE header start: DL 0, D 0, one plane, reserved 0, width below 2^24.
bool jbig_detect(const ProbeInput &in) {
  static const uint8_t kStart[5] = {0x00, 0x00, 0x01, 0x00, 0x00};
  return in.length >= 5 && std::memcmp(in.bytes, kStart, 5) == 0;
}
