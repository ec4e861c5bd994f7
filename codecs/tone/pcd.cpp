// Photo CD: content probe.
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// An image pack opens with a sector of FF bytes and names itself in the
// sector after it.
bool pcd_detect(const ProbeInput &in) {
  static const uint8_t kLead[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  static const int64_t kNameAt = 0x800;
  uint8_t name[7];
  return probe_begins_with(in, kLead, sizeof kLead) && probe_read_at(in, kNameAt, name, 7) &&
         std::memcmp(name, "PCD_IPI", 7) == 0;
}
