// Targa: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

namespace {
constexpr size_t kTgaHeaderBytes = 18;
}  // namespace

// Only the header's ID length, colour-map type and image type are judged;
// data shorter than the fixed header cannot be a Targa image.
bool tga_detect(const ProbeInput &in) {
  if (probe_length(in) < kTgaHeaderBytes) return false;
  uint8_t id_length = in.bytes[0];
  uint8_t map_type = in.bytes[1];
  switch (in.bytes[2]) {
    case 1:
    case 9:
      return map_type == 1;
    case 2:
    case 3:
    case 10:
    case 11:
      return map_type == 0;
    case 156:
      return id_length >= 24 && id_length <= 69;
    default:
      return false;
  }
}
