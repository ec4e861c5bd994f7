// PCL printer files.
#include <cstring>

#include "core/readers.h"
#include "documents/document_probes.h"

namespace {

constexpr uint8_t kEscape = 27;

}  // namespace

// An escape among the first four bytes, or a job starting "@PJL".
bool pcl_detect(const ProbeInput &in) {
  if (in.bytes == nullptr) return false;
  const size_t n = in.length < 4 ? in.length : 4;
  for (size_t i = 0; i < n; ++i)
    if (in.bytes[i] == kEscape) return true;
  return in.length >= 4 && std::memcmp(in.bytes, "@PJL", 4) == 0;
}

// PCL pages are rendered by the PCL plug-in.
extern "C" KORV_READER(pcl_read) { return plugin_decode_pcl(first, line, user, header, stream); }
