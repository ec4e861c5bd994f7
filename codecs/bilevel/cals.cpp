// CALS raster: content probe.
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"

namespace {

bool starts_with(const ProbeInput &in, const char *text) {
  size_t n = std::strlen(text);
  return in.length >= n && std::memcmp(in.bytes, text, n) == 0;
}

}  // namespace

// A header record keyword at the start: "srcdocid" or "specversion".
bool cals_detect(const ProbeInput &in) { return starts_with(in, "src") || starts_with(in, "spec"); }
