// PCX and DCX: content probes.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/bilevel/pcx.h"
#include "codecs/tone/probe_read.h"

// Manufacturer byte 0x0A and run-length encoding 1.
bool pcx_detect(const ProbeInput &in) {
  return probe_length(in) >= 3 && in.bytes[0] == 0x0A && in.bytes[2] == 1;
}

// The little-endian magic 0x3ADE68B1.
bool dcx_detect(const ProbeInput &in) {
  return probe_length(in) >= 4 && probe_le32(in.bytes) == DCX_MAGIC;
}
