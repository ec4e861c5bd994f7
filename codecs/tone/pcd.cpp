// Photo CD: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// An image pack opens with a sector of FF bytes; the first four decide.
bool pcd_detect(const ProbeInput &in) {
  static const uint8_t kLead[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return probe_begins_with(in, kLead, sizeof kLead);
}
