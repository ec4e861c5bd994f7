// XWD: content probe.
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// The big-endian file version word (7) in the second header word.
bool xwd_detect(const ProbeInput &in) {
  static const uint8_t kVersion7[4] = {0x00, 0x00, 0x00, 0x07};
  return probe_length(in) >= 8 && std::memcmp(in.bytes + 4, kVersion7, 4) == 0;
}
