// PCX and DCX: content probes.
#include "codecs/bilevel/bilevel_probes.h"

// Manufacturer byte 0x0A and run-length encoding 1.
bool pcx_detect(const ProbeInput &in) {
  return in.length >= 3 && in.bytes[0] == 0x0A && in.bytes[2] == 1;
}

// The little-endian magic 0x3ADE68B1.
bool dcx_detect(const ProbeInput &in) {
  return in.length >= 4 && in.bytes[0] == 0xB1 && in.bytes[1] == 0x68 && in.bytes[2] == 0xDE &&
         in.bytes[3] == 0x3A;
}
