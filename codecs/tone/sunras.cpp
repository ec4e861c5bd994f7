// Sun raster: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

bool sunras_detect(const ProbeInput &in) {
  static const uint8_t kMagic[4] = {0x59, 0xA6, 0x6A, 0x95};
  return probe_begins_with(in, kMagic, sizeof kMagic);
}
