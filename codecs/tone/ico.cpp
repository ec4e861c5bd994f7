// ICO and CLP: content probes.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

// Reserved 0, type 1 (icon), and a first directory entry of a width the
// reader handles.
bool ico_detect(const ProbeInput &in) {
  static const uint8_t kIconHeader[4] = {0x00, 0x00, 0x01, 0x00};
  if (probe_length(in) < 7 || !probe_begins_with(in, kIconHeader, sizeof kIconHeader)) return false;
  switch (in.bytes[6]) {
    case 16: case 19: case 32: case 48: case 64: return true;
    default: return false;
  }
}

// The clipboard file identifier 0xC350, little-endian.
bool clp_detect(const ProbeInput &in) {
  static const uint8_t kClipId[2] = {0x50, 0xC3};
  return probe_begins_with(in, kClipId, sizeof kClipId);
}
