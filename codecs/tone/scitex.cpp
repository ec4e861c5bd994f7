// Scitex CT: content probe.
#include "codecs/tone/probe_read_b.h"
#include "codecs/tone/tone_probes.h"

namespace {
constexpr int64_t kScitexTagOffset = 80;
}  // namespace

// "CT" and a zero byte after the 80-byte name field.
bool scitex_detect(const ProbeInput &in) {
  static const uint8_t kTag[3] = {'C', 'T', 0};
  return probe_matches_at(in, kScitexTagOffset, kTag, 3);
}
