// WMF and EMF: content probe.
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

namespace {

// An EMF header record: type 1, then one of the four header sizes that
// the metafile versions write, or any size that holds the fixed part and
// carries the signature " EMF" at byte 40.
bool is_emf_header_record(const uint8_t *b, size_t length) {
  if (probe_le32(b) != 1) return false;
  uint32_t size = probe_le32(b + 4);
  if (size == 108 || size == 116 || size == 136 || size == 148) return true;
  return length >= 44 && size >= 88 && size % 4 == 0 && std::memcmp(b + 40, " EMF", 4) == 0;
}

}  // namespace

// A placeable metafile (key 9AC6CDD7), or an enhanced metafile. A plain
// metafile without the placeable header is not recognised.
bool wmf_detect(const ProbeInput &in) {
  static const uint8_t kPlaceableKey[4] = {0xD7, 0xCD, 0xC6, 0x9A};
  if (probe_begins_with(in, kPlaceableKey, sizeof kPlaceableKey)) return true;
  if (probe_begins_with(in, " EMF")) return true;
  return probe_length(in) >= 8 && is_emf_header_record(in.bytes, probe_length(in));
}
