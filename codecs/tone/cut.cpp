// CUT: content probe.
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

namespace {
constexpr size_t kCutHeaderBytes = 8;  // 6-byte header and the first row count
constexpr uint16_t kCutMaxSide = 4999;
}  // namespace

// The format has no signature: a plausible header (width, height, zero
// reserved word) followed by a first row count whose two bytes are non-zero.
bool cut_detect(const ProbeInput &in) {
  static const uint8_t kExcluded[4] = {0x00, 0x05, 0xE1, 0x03};
  if (probe_length(in) < kCutHeaderBytes) return false;
  const uint8_t *b = in.bytes;
  if (std::memcmp(b, kExcluded, 4) == 0) return false;
  if (b[4] != 0 || b[5] != 0 || b[6] == 0 || b[7] == 0) return false;
  uint16_t width = probe_le16(b);
  uint16_t height = probe_le16(b + 2);
  return width != 0 && width <= kCutMaxSide && height <= kCutMaxSide;
}
