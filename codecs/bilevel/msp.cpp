// MSP (Paint): content probe.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

// "DanM" (version 1) or "LinS" (version 2).
bool msp_detect(const ProbeInput &in) {
  return probe_begins_with(in, "DanM") || probe_begins_with(in, "LinS");
}
