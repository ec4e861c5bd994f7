// PNG: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// Bytes 1-3 of the eight-byte signature spell "PNG"; byte 0 is not looked at.
bool png_detect(const ProbeInput &in) {
  return probe_length(in) >= 4 && std::memcmp(in.bytes + 1, "PNG", 3) == 0;
}
