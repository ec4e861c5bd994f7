// MacPaint: content probe.
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"

namespace {

bool bytes_at(const ProbeInput &in, size_t offset, const void *pattern, size_t n) {
  return in.length >= offset + n && std::memcmp(in.bytes + offset, pattern, n) == 0;
}

}  // namespace

// A MacBinary header naming a picture file type, or, after the 512-byte
// application header, a first row that is an all-white PackBits run pair.
// Byte 512 lies inside the probe buffer, so the stream is not read.
bool macpaint_detect(const ProbeInput &in) {
  static const uint8_t kWhiteRows[4] = {0xB9, 0x00, 0xB9, 0x00};
  if (bytes_at(in, 65, "PNT", 3) || bytes_at(in, 65, "PICT", 4)) return true;
  return bytes_at(in, 512, kWhiteRows, 4);
}
