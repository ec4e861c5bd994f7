// PICT: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

namespace {
// 512-byte preamble, picture size (2) and frame (8): the version opcode.
constexpr int64_t kPictVersionOffset = 522;
constexpr int kPictProbeBytes = 10;
constexpr uint8_t kPictVersionOp = 0x11;
}  // namespace

// Version 1 stores 11 01, version 2 the 16-bit opcode 00 11.
bool pict_detect(const ProbeInput &in) {
  uint8_t b[kPictProbeBytes];
  if (!probe_read_at(in, kPictVersionOffset, b, kPictProbeBytes)) return false;
  return b[0] == kPictVersionOp || b[1] == kPictVersionOp;
}
