// IOCA and MO:DCA: content probes.
#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

namespace {

// Byte i of the data, or -1 when fewer bytes were read.
int byte_at(const ProbeInput &in, size_t i) { return i < probe_length(in) ? in.bytes[i] : -1; }

}  // namespace

// A structured-field introducer (with or without the 0x5A carriage-control
// byte in front) or a bare IOCA segment start.
bool modca_detect(const ProbeInput &in) {
  auto b = [&in](size_t i) { return byte_at(in, i); };
  if (b(2) == 0xD3 && b(3) == 0xA6 && b(4) == 0xFB) return true;
  if (b(2) == 0xD3 && b(3) == 0xA8) return true;  // a Begin field
  if (b(0) == 0x5A && b(3) == 0xD3) return true;
  if (b(2) == 0x5A && b(5) == 0xD3 && b(6) == 0xA8 && b(7) == 0xAD) return true;
  return b(0) == 0x70 && b(2) == 0x91;  // Begin Segment, then Begin Image Content
}

// A page-table file ("000") or any MO:DCA or IOCA start.
bool ica_detect(const ProbeInput &in) { return probe_begins_with(in, "000") || modca_detect(in); }
