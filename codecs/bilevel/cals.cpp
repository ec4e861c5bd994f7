// CALS raster: content probe.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

// A header record keyword at the start: "srcdocid" or "specversion".
bool cals_detect(const ProbeInput &in) {
  return probe_begins_with(in, "src") || probe_begins_with(in, "spec");
}
