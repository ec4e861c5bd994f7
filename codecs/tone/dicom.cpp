// DICOM: content probe.
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"

namespace {

constexpr int64_t kDicomPreamble = 128;
constexpr int kDicomProbeBytes = 10;
constexpr uint32_t kDicomMaxFirstLength = 100000;
constexpr uint16_t kDicomMaxGroup = 36000;
constexpr int kElementHeaderBytes = 8;

struct ImplicitElement {
  uint16_t group;
  uint32_t length;
};

// An implicit little-endian element header: group, element, 32-bit length.
bool read_implicit_element(const ProbeInput &in, int64_t at, ImplicitElement *out) {
  uint8_t h[kElementHeaderBytes];
  if (!probe_read_at(in, at, h, kElementHeaderBytes)) return false;
  out->group = probe_le16(h);
  out->length = probe_le32(h + 4);
  return true;
}

// A bare data set: two leading elements of the same plausible group.
bool looks_like_bare_data_set(const ProbeInput &in) {
  ImplicitElement first{}, second{};
  if (!read_implicit_element(in, 0, &first) || first.length > kDicomMaxFirstLength) return false;
  if (!read_implicit_element(in, kElementHeaderBytes + int64_t{first.length}, &second)) return false;
  return second.group == first.group && second.group != 0 && second.group < kDicomMaxGroup;
}

}  // namespace

bool dicom_detect(const ProbeInput &in) {
  uint8_t tag[kDicomProbeBytes];
  if (!probe_read_at(in, kDicomPreamble, tag, kDicomProbeBytes)) return false;
  if (std::memcmp(tag, "DICM", 4) == 0) return true;
  if (looks_like_bare_data_set(in)) return true;
  return probe_begins_with(in, "DICM");
}
