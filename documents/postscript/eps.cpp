// EPS and PostScript files.
#include <cstring>

#include "documents/document_probes.h"
#include "documents/postscript/dos_eps.h"

// A DOS EPS binary header, or PostScript text starting "%!PS".
bool eps_detect(const ProbeInput &in) {
  if (in.bytes == nullptr || in.length < 4) return false;
  return std::memcmp(in.bytes, DOS_EPS_MAGIC, 4) == 0 || std::memcmp(in.bytes, "%!PS", 4) == 0;
}
