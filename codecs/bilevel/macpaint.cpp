// MacPaint: content probe.
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"

namespace {

// The n bytes of `pattern` stand at `offset` of the data.
bool bytes_at(const ProbeInput &in, int64_t offset, const void *pattern, int n) {
  uint8_t found[8];
  return n <= 8 && probe_read_at(in, offset, found, n) &&
         std::memcmp(found, pattern, static_cast<size_t>(n)) == 0;
}

}  // namespace

// A MacBinary header naming a picture file type, or, after the 512-byte
// application header, a first row that is an all-white PackBits run pair.
bool macpaint_detect(const ProbeInput &in) {
  static const uint8_t kWhiteRows[4] = {0xB9, 0x00, 0xB9, 0x00};
  if (bytes_at(in, 65, "PNT", 3) || bytes_at(in, 65, "PICT", 4)) return true;
  return bytes_at(in, 512, kWhiteRows, 4);
}
