// XBM: content probe.
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

namespace {
constexpr size_t kXbmLineWindow = 200;
}  // namespace

// A "#define" whose line ends within the first 200 bytes. The bytes from the
// start of the data are all in the probe buffer, so the stream is not read.
bool xbm_detect(const ProbeInput &in) {
  if (!probe_begins_with(in, "#define")) return false;
  size_t n = probe_length(in);
  if (n > kXbmLineWindow) n = kXbmLineWindow;
  return std::memchr(in.bytes, '\n', n) != nullptr;
}
