// XPM: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// X pixmaps open with their own comment line.
bool xpm_detect(const ProbeInput &in) { return probe_begins_with(in, "/* XPM */"); }
