// The small probes of detection itself: compound files, RTF and WPG.
#include <cstring>

#include "core/plugin_probes.h"

namespace {

bool bytes_at(const ProbeInput &in, size_t at, const char *text, size_t n) {
  if (in.bytes == nullptr) return false;
  size_t length = in.length < PROBE_BUFFER_SIZE ? in.length : PROBE_BUFFER_SIZE;
  return at + n <= length && std::memcmp(in.bytes + at, text, n) == 0;
}

}  // namespace

// The first six bytes of the compound-file signature.
bool ole2_detect(const ProbeInput &in) {
  return bytes_at(in, 0, "\xD0\xCF\x11\xE0\xA1\xB1", 6);
}

bool rtf_detect(const ProbeInput &in) { return bytes_at(in, 0, "{\\rtf", 5); }

// The "WPC" of the 0xFF "WPC" file mark.
bool wpg_detect(const ProbeInput &in) { return bytes_at(in, 1, "WPC", 3); }
