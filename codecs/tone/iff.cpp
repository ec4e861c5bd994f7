// IFF: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// Every IFF file is one "FORM" chunk.
bool iff_detect(const ProbeInput &in) { return probe_begins_with(in, "FORM"); }
