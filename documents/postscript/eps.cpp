// EPS and PostScript files.
#include <cstring>

#include "documents/document_probes.h"

namespace {

const uint8_t kDosEpsMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

}  // namespace

// A DOS EPS binary header, or PostScript text starting "%!PS".
bool eps_detect(const ProbeInput &in) {
  if (in.bytes == nullptr || in.length < 4) return false;
  return std::memcmp(in.bytes, kDosEpsMagic, 4) == 0 || std::memcmp(in.bytes, "%!PS", 4) == 0;
}
