// Document-imaging raster family (BTR, CIF, COD, IMT, KFX, LSD, MAG, NCR):
// content probes.
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

namespace {

// The n bytes of `pattern` stand at `offset` among the bytes really read.
bool bytes_at(const ProbeInput &in, size_t offset, const void *pattern, size_t n) {
  return probe_length(in) >= offset + n && std::memcmp(in.bytes + offset, pattern, n) == 0;
}

const uint8_t kIocaSegmentStart[4] = {0x70, 0x00, 0x91, 0x01};
constexpr int64_t kCifFirstSegment = 2123;

}  // namespace

bool btr_detect(const ProbeInput &in) {
  return probe_length(in) >= 4 && in.bytes[0] == 0xBB && in.bytes[3] == 1;
}

// The first segment sits behind a 2123-byte header, beyond the probe buffer.
bool cif_detect(const ProbeInput &in) {
  uint8_t found[4];
  if (!probe_read_at(in, kCifFirstSegment, found, 4)) return false;
  return std::memcmp(found, kIocaSegmentStart, 4) == 0;
}

bool cod_detect(const ProbeInput &in) { return bytes_at(in, 0, "RSD", 3); }

bool imt_detect(const ProbeInput &in) {
  static const uint8_t kMagic[4] = {0x27, 0x43, 0x31, 0x00};
  return bytes_at(in, 0, kMagic, 4);
}

bool kfx_detect(const ProbeInput &in) {
  static const uint8_t kMagic[3] = {0x2E, 0x4B, 0x46};
  return bytes_at(in, 0, kMagic, 3);
}

bool lsd_detect(const ProbeInput &in) {
  static const uint8_t kMagic[2] = {0xDC, 0xDC};
  return bytes_at(in, 0, kMagic, 2);
}

bool mag_detect(const ProbeInput &in) {
  static const uint8_t kMagic[3] = {0x57, 0x54, 0x49};
  return bytes_at(in, 0, kMagic, 3);
}

bool ncr_detect(const ProbeInput &in) { return bytes_at(in, 0, "NN", 2) || bytes_at(in, 0, "nn", 2); }
