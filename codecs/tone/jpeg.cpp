// JPEG: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// A JPEG stream starts with the start-of-image marker FF D8.
bool jpeg_detect(const ProbeInput &in) {
  static const uint8_t kSoi[2] = {0xFF, 0xD8};
  return probe_begins_with(in, kSoi, sizeof kSoi);
}
