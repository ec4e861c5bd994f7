// WinFax FXS: content probe.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

// Bytes 0, 1, 3 and 4 are fixed; byte 2 may hold anything.
bool fxs_detect(const ProbeInput &in) {
  return probe_length(in) >= 5 && in.bytes[0] == 0x0B && in.bytes[1] == 0x23 &&
         in.bytes[3] == 0xC0 && in.bytes[4] == 0x06;
}
