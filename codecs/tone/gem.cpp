// GEM raster (IMG): content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// Version 1 and a header of 8 or 9 words, both big-endian.
bool gem_detect(const ProbeInput &in) {
  if (probe_length(in) < 4) return false;
  const uint8_t *b = in.bytes;
  return b[0] == 0x00 && b[1] == 0x01 && b[2] == 0x00 && (b[3] == 0x08 || b[3] == 0x09);
}
