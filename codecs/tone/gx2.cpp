// GX2: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

bool gx2_detect(const ProbeInput &in) { return probe_begins_with(in, "GX2"); }
