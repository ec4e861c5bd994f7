// WBMP (type 0): content probe.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

namespace {

// Every byte the probe looks at lies in the first ten.
constexpr size_t kProbeWindow = 10;
constexpr uint32_t kMinWidth = 3;
constexpr uint32_t kMaxWidth = 320;

}  // namespace

// Type byte 0, the fixed header (bytes with the top bit set, then one
// without), then a width of 3 to 320 as a multi-byte integer.
bool wbmp_detect(const ProbeInput &in) {
  const size_t length = probe_length(in);
  const size_t window = length < kProbeWindow ? length : kProbeWindow;
  if (window < 1 || in.bytes[0] != 0) return false;
  size_t i = 1;
  while (i < window && (in.bytes[i] & 0x80) != 0) ++i;
  if (i >= window) return false;
  ++i;  // the byte that ends the fixed header
  uint32_t width = 0;
  for (; i < window; ++i) {
    width = width * 128 + (in.bytes[i] & 0x7F);
    if (width > kMaxWidth) return false;
    if ((in.bytes[i] & 0x80) == 0) return width >= kMinWidth;
  }
  return false;  // the integer does not end within the window
}
