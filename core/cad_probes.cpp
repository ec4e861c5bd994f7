// Content probes of the drawings handed to the DWG/DXF plug-in.
#include <cstring>

#include "core/plugin_probes.h"

namespace {

size_t bytes_read(const ProbeInput &in) {
  if (in.bytes == nullptr) return 0;
  return in.length < PROBE_BUFFER_SIZE ? in.length : PROBE_BUFFER_SIZE;
}

bool begins_with(const ProbeInput &in, const void *prefix, size_t n) {
  return bytes_read(in) >= n && std::memcmp(in.bytes, prefix, n) == 0;
}

bool begins_with(const ProbeInput &in, const char *prefix) {
  return begins_with(in, prefix, std::strlen(prefix));
}

// "AutoCAD" with letters 1, 5, 6 and 7 of either case and "uto" exact.
bool autocad_banner(const ProbeInput &in) {
  if (bytes_read(in) < 7) return false;
  const uint8_t *b = in.bytes;
  return (b[0] == 'A' || b[0] == 'a') && b[1] == 'u' && b[2] == 't' && b[3] == 'o' &&
         (b[4] == 'C' || b[4] == 'c') && (b[5] == 'A' || b[5] == 'a') &&
         (b[6] == 'D' || b[6] == 'd');
}

}  // namespace

// "AC" and a version digit 1 or 4 ("AC1015", "AC1032", "AC402" ...). An RTF
// document ("{\rtf") is not a drawing: it is left to the RTF and text probes
// even when RTF detection is switched off.
bool dwg_detect(const ProbeInput &in) {
  return bytes_read(in) >= 3 && begins_with(in, "AC") && (in.bytes[2] == '1' || in.bytes[2] == '4');
}

// The full compound-file signature.
bool dgn_detect(const ProbeInput &in) {
  static const uint8_t kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return begins_with(in, kCompound, 8);
}

// Group code 0 of a first "SECTION" in one of the usual layouts (writers
// that pad no codes and end lines with LF alone among them), or the banner
// of a binary DXF file.
bool dxf_detect(const ProbeInput &in) {
  static const char *const kOpenings[] = {"  0\r\nSE", "  0\nSE", " 0\r\nSE", "  0SE", "0\r\nSE",
                                          "0\nSE"};
  for (const char *opening : kOpenings)
    if (begins_with(in, opening)) return true;
  return autocad_banner(in);
}
